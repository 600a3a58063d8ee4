// Temporaries on POSIX systems. On Linux a temporary is an unnamed file
// (O_TMPFILE) opened by the name /proc gives its descriptor, and a complete
// output is linked into place from there; where either is missing, a named
// file made by mkostemp takes its place.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "platform/temporary_files.h"

namespace {

constexpr int MOST_NAME_ATTEMPTS = 100;
constexpr size_t ENDING_LENGTH = 6;

sigset_t EndingSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signalNumber);
    return signals;
}

void Unlink(const char *name) {
    unlink(name);
}

// The one thread that takes the signals: it removes the temporaries, then
// lets the signal end the program as it would have.
void AwaitEndingSignal(sigset_t signals) {
    int signalNumber = 0;
    while (sigwait(&signals, &signalNumber) != 0) {}
    RemoveNotedTemporaries(Unlink);
    std::signal(signalNumber, SIG_DFL);
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
    raise(signalNumber);
}

// The name /proc gives descriptor `fd`, when it opens that very file.
bool NameByDescriptor(int fd, std::string *name) {
    std::string candidate = "/proc/self/fd/" + std::to_string(fd);
    struct stat byName {};
    struct stat byDescriptor {};
    if (stat(candidate.c_str(), &byName) != 0 || fstat(fd, &byDescriptor) != 0) return false;
    if (byName.st_dev != byDescriptor.st_dev || byName.st_ino != byDescriptor.st_ino) return false;
    *name = candidate;
    return true;
}

// An unnamed file in `folder`, given a name that opens it where the use
// needs one; false where the system offers none.
bool CreateUnnamed(const TemporaryFolder &folder, TemporaryUse use, TemporaryFile *file) {
    int fd = open(folder.path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (use != TemporaryUse::ROW_SPOOL && !NameByDescriptor(fd, &file->path)) {
        close(fd);
        return false;
    }
    file->handle = fd;
    return true;
}

// A new file under the name prefix and a unique ending, made and noted
// where no removal comes between; a spool's name goes at once.
bool CreateNamed(const TemporaryFolder &folder, TemporaryUse use, TemporaryFile *file, std::string *problem) {
    int fd = -1;
    TemporaryMaker make = [&](std::string *made, std::string *why) {
        std::string pattern = file->namePrefix + "XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            *why = TemporaryFailure(use, "made", folder, std::strerror(errno));
            return false;
        }
        *made = name.data();
        return true;
    };
    std::string path;
    if (!MakeNotedTemporary(make, &path, problem)) {
        if (fd >= 0) close(fd);
        return false;
    }
    if (use == TemporaryUse::ROW_SPOOL) {
        unlink(path.c_str());
        ForgetTemporary(path);
    } else {
        file->path = path;
        file->named = true;
    }
    file->handle = fd;
    return true;
}

constexpr char NAME_LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// A name no file has yet, with luck: the prefix and random letters and
// digits. False with errno set when the system gives no random bytes.
bool RandomName(const std::string &prefix, std::string *name) {
    uint8_t random[ENDING_LENGTH];
    if (getentropy(random, sizeof random) != 0) return false;
    *name = prefix;
    for (uint8_t value : random) *name += NAME_LETTERS[value % (sizeof NAME_LETTERS - 1)];
    return true;
}

// An unnamed file that must replace `target`: linked beside it under a
// unique name, then renamed over it, where no removal comes between to
// leave that name behind.
bool LinkBesideAndReplace(const TemporaryFile &file, const std::string &target) {
    for (int attempt = 0; attempt < MOST_NAME_ATTEMPTS; ++attempt) {
        std::string name;
        if (!RandomName(file.namePrefix, &name)) return false;
        if (linkat(AT_FDCWD, file.path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (rename(name.c_str(), target.c_str()) == 0) return true;
        int error = errno;
        unlink(name.c_str());
        errno = error;
        return false;
    }
    errno = EEXIST;
    return false;
}

}  // namespace

TemporaryFolder ChosenTemporaryFolder() {
    const char *folder = std::getenv("TMPDIR");
    if (folder != nullptr && *folder != '\0') return TemporaryFolder{folder, true};
    return TemporaryFolder{"/tmp", false};
}

void InstallTemporaryRemoval() {
    // Every thread started after this one blocks the signals too.
    const sigset_t signals = EndingSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(AwaitEndingSignal, signals).detach();
}

bool CreateTemporaryFile(const TemporaryFolder &folder, const std::string &prefix, TemporaryUse use,
                         TemporaryFile *file, std::string *problem) {
    *file = TemporaryFile{};
    file->folder = folder;
    file->namePrefix = folder.path + "/" + prefix;
    return CreateUnnamed(folder, use, file) || CreateNamed(folder, use, file, problem);
}

bool PlaceTemporaryFile(TemporaryFile *file, const std::string &target) {
    if (file->named) {
        if (rename(file->path.c_str(), target.c_str()) != 0) return false;
        ForgetTemporary(file->path);
        file->named = false;
        return true;
    }
    // Where nothing has the name, the link itself puts the file in place.
    if (linkat(AT_FDCWD, file->path.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) return false;
    const bool placed = WithoutRemoval([&] { return LinkBesideAndReplace(*file, target); });
    if (!placed && errno == 0) errno = EINTR;  // the program is ending
    return placed;
}

void DiscardTemporaryFile(TemporaryFile *file) {
    if (file->named) {
        unlink(file->path.c_str());
        ForgetTemporary(file->path);
    }
    if (file->handle >= 0) close(static_cast<int>(file->handle));
    file->path.clear();
    file->handle = -1;
    file->named = false;
}
