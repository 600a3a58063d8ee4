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
#include <sys/stat.h>
#include <unistd.h>

#include "platform/temporary_files.h"

namespace {

constexpr int MOST_NAME_ATTEMPTS = 100;
constexpr size_t ENDING_LENGTH = 6;

void Unlink(const char *name) {
    unlink(name);
}

void RemoveAllAndEnd(int signalNumber) {
    RemoveNotedTemporaries(Unlink);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// SIGINT, SIGTERM and SIGHUP wait while one lives, so that none comes
// between making a name and noting or replacing it.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&blocked, signalNumber);
        pthread_sigmask(SIG_BLOCK, &blocked, &before_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
    sigset_t before_;
};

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

// A new file under the name prefix and a unique ending; a spool's name goes
// at once, any other is noted for removal.
bool CreateNamed(const TemporaryFolder &folder, TemporaryUse use, TemporaryFile *file, std::string *problem) {
    std::string pattern = file->namePrefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    SignalsHeld held;
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        *problem = TemporaryFailure(use, "made", folder, std::strerror(errno));
        return false;
    }
    if (use == TemporaryUse::ROW_SPOOL) {
        unlink(name.data());
    } else if (NoteTemporary(name.data())) {
        file->path = name.data();
        file->named = true;
    } else {
        unlink(name.data());
        close(fd);
        *problem = "too many temporary files at once";
        return false;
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
// unique name, then renamed over it, with signals held so that none leaves
// that name behind.
bool LinkBesideAndReplace(const TemporaryFile &file, const std::string &target) {
    SignalsHeld held;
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
    struct sigaction action {};
    action.sa_handler = RemoveAllAndEnd;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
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
    return errno == EEXIST && LinkBesideAndReplace(*file, target);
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
