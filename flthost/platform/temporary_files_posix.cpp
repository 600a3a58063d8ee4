#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/temporary_files.h"

namespace {

void Unlink(const char *name) {
    unlink(name);
}

void RemoveAllAndEnd(int signalNumber) {
    RemoveNotedTemporaries(Unlink);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

}  // namespace

void InstallTemporaryRemoval() {
    struct sigaction action {};
    action.sa_handler = RemoveAllAndEnd;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
}

void RemoveTemporary(const std::string &path) {
    unlink(path.c_str());
    ForgetTemporary(path);
}

bool CreateTemporary(const std::string &prefix, std::string *path, std::string *problem) {
    std::string pattern = prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // Signals wait until the name is noted, so that none can leave it behind.
    sigset_t blocked, before;
    sigemptyset(&blocked);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&blocked, signalNumber);
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    int fd = mkostemp(name.data(), O_CLOEXEC);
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
