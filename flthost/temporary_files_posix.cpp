/*
 * Creates uniquely named empty files and keeps their names in a small fixed table, so that an
 * interrupting signal can remove them before it ends the program. CreateTemporary enters a name;
 * ForgetTemporary and RemoveTemporary free its slot. The table is plain arrays with atomic flags
 * because a signal handler reads it, where locking or allocating is not allowed.
 * InstallTemporaryRemoval has to run before signals have this effect.
 */
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "temporary_files.h"

namespace {

constexpr int SLOTS = 4;
constexpr size_t NAME_ROOM = 4096;

// Filled before a slot is marked used, read by the signal handler.
char names[SLOTS][NAME_ROOM];
std::atomic<bool> used[SLOTS];

void RemoveAllAndEnd(int signalNumber) {
    for (int i = 0; i < SLOTS; ++i) {
        if (used[i].load()) unlink(names[i]);
    }
    // The signal stays blocked while its handler runs, so the raised one takes effect on return
    // and the parent sees a death by that signal.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

int SlotOf(const std::string &path) {
    for (int i = 0; i < SLOTS; ++i) {
        if (used[i].load() && path == names[i]) return i;
    }
    return -1;
}

}  // namespace

void InstallTemporaryRemoval() {
    struct sigaction action {};
    action.sa_handler = RemoveAllAndEnd;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
}

bool NoteTemporary(const std::string &path) {
    // The longest name is 4095 bytes, which leaves room for the terminating zero.
    if (path.size() >= NAME_ROOM) return false;
    for (int i = 0; i < SLOTS; ++i) {
        if (used[i].load()) continue;
        std::memcpy(names[i], path.c_str(), path.size() + 1);
        used[i].store(true);
        return true;
    }
    return false;
}

void ForgetTemporary(const std::string &path) {
    int slot = SlotOf(path);
    if (slot >= 0) used[slot].store(false);
}

void RemoveTemporary(const std::string &path) {
    // Unlinking first keeps the name noted until the file is gone; the other order could leave it
    // behind.
    unlink(path.c_str());
    ForgetTemporary(path);
}

bool CreateTemporary(const std::string &prefix, std::string *path, std::string *problem) {
    std::string pattern = prefix + "XXXXXX";
    // mkostemp writes the chosen letters over the X's, so it needs a writable, zero-terminated
    // copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // Signals wait until the name is noted, so that none can leave it behind.
    sigset_t blocked, before;
    sigemptyset(&blocked);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&blocked, signalNumber);
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    int fd = mkostemp(name.data(), O_CLOEXEC);
    // Saved at once, because the calls before the message may change errno.
    int error = errno;
    bool noted = fd >= 0 && NoteTemporary(name.data());
    if (fd >= 0 && !noted) unlink(name.data());
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) {
        *problem = std::string("the file could not be created: ") + std::strerror(error);
        return false;
    }
    close(fd);
    if (!noted) {
        *problem = "too many temporary files at once";
        return false;
    }
    *path = name.data();
    return true;
}
