#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/output_file.h"
#include "platform/temporary_files.h"

namespace {

constexpr int MOST_LINKS_FOLLOWED = 40;
constexpr size_t COPY_BLOCK = 1u << 20;

std::string SystemReason(int error) {
    return std::strerror(error);
}

std::string FolderOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path a chain of symbolic links ends at, which may not exist yet.
bool FollowLinks(const std::string &named, std::string *path, struct stat *info, bool *exists, std::string *problem) {
    *path = named;
    for (int followed = 0; followed <= MOST_LINKS_FOLLOWED; ++followed) {
        if (lstat(path->c_str(), info) != 0) {
            *exists = false;
            if (errno == ENOENT) return true;
            *problem = "the file could not be examined: " + SystemReason(errno);
            return false;
        }
        *exists = true;
        if (!S_ISLNK(info->st_mode)) return true;
        std::vector<char> target(PATH_MAX + 1);
        ssize_t length = readlink(path->c_str(), target.data(), PATH_MAX);
        if (length < 0) {
            *problem = "the symbolic link could not be read: " + SystemReason(errno);
            return false;
        }
        std::string next(target.data(), static_cast<size_t>(length));
        *path = next.starts_with('/') ? next : FolderOf(*path) + "/" + next;
    }
    *problem = "the file could not be examined: " + SystemReason(ELOOP);
    return false;
}

mode_t ReadNewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// Read once, as the program starts: the umask is read by setting it, and
// conversions on other threads must not see it changed, nor change it back
// wrongly.
const mode_t newFileMode = ReadNewFileMode();

mode_t NewFileMode() {
    return newFileMode;
}

// Root may write anything; a file with no write permission for anyone is
// still refused, as the user plainly meant to keep it.
bool MayReplace(const std::string &path, const struct stat &info, std::string *problem) {
    if (access(path.c_str(), W_OK) != 0) {
        *problem = "the file is not replaced: " + SystemReason(errno);
        return false;
    }
    if ((info.st_mode & 0222) == 0) {
        *problem = "the file is read-only, and is not replaced";
        return false;
    }
    return true;
}

bool ExamineExisting(OutputFile *output, const struct stat &info, std::string *problem) {
    if (S_ISDIR(info.st_mode)) {
        *problem = "the file could not be created: it is a directory";
        return false;
    }
    output->existed = true;
    output->mode = info.st_mode & 07777;
    output->owner = info.st_uid;
    output->group = info.st_gid;
    if (!S_ISREG(info.st_mode)) {
        output->direct = true;
        if (access(output->path.c_str(), W_OK) == 0) return true;
        *problem = "the file could not be opened for writing: " + SystemReason(errno);
        return false;
    }
    output->inPlace = info.st_nlink > 1;
    return MayReplace(output->path, info, problem);
}

// Owner and group as the replaced file had them, where the user may set
// them; the set-user and set-group bits only when both are kept. Set
// through the temporary's descriptor, whether it has a name or not.
void TakeOwnerAndMode(const OutputFile &output) {
    const int fd = static_cast<int>(output.temporary.handle);
    mode_t mode = output.mode;
    if (output.existed) {
        bool kept = fchown(fd, output.owner, output.group) == 0;
        if (!kept) {
            if (fchown(fd, static_cast<uid_t>(-1), output.group) != 0) mode &= ~static_cast<mode_t>(S_ISGID);
            mode &= ~static_cast<mode_t>(S_ISUID);
        }
    }
    fchmod(fd, mode);
}

std::string ReadBackFailure(const OutputFile &output, int error) {
    return TemporaryFailure(TemporaryUse::OUTPUT, "read back", output.temporary.folder, SystemReason(error));
}

bool CopyContent(const OutputFile &output, int to, std::string *problem) {
    int source = open(output.temporary.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        *problem = ReadBackFailure(output, errno);
        return false;
    }
    std::vector<uint8_t> block(COPY_BLOCK);
    bool copied = true;
    for (;;) {
        ssize_t got = read(source, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            copied = got == 0;
            if (!copied) *problem = ReadBackFailure(output, errno);
            break;
        }
        for (ssize_t done = 0; copied && done < got;) {
            ssize_t put = write(to, block.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                copied = false;
                *problem = "the file could not be written in full: " + SystemReason(put < 0 ? errno : ENOSPC);
            }
            done += put > 0 ? put : 0;
        }
        if (!copied) break;
    }
    close(source);
    return copied;
}

bool CopyInPlace(const OutputFile &output, std::string *problem) {
    int target = open(output.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (target < 0) {
        *problem = "the file could not be opened for writing: " + SystemReason(errno);
        return false;
    }
    bool copied = CopyContent(output, target, problem);
    if (close(target) != 0 && copied) {
        *problem = "the file could not be written in full: " + SystemReason(errno);
        copied = false;
    }
    return copied;
}

}  // namespace

bool PrepareOutput(const std::string &named, OutputFile *output, std::string *problem) {
    *output = OutputFile{};
    if (named == "-") {
        output->toStandardOutput = true;
        output->path = named;
        return CreateTemporaryFile(ChosenTemporaryFolder(), "flthost-output-", TemporaryUse::OUTPUT, &output->temporary,
                                   problem);
    }
    struct stat info {};
    bool exists = false;
    if (!FollowLinks(named, &output->path, &info, &exists, problem)) return false;
    output->mode = NewFileMode();
    if (exists && !ExamineExisting(output, info, problem)) return false;
    if (output->direct) return true;
    return CreateTemporaryFile(TemporaryFolder{FolderOf(output->path), false}, "." + NameOf(output->path) + ".flthost-",
                               TemporaryUse::OUTPUT, &output->temporary, problem);
}

bool CommitOutput(OutputFile *output, std::string *problem) {
    if (output->direct) return true;
    bool committed;
    if (output->toStandardOutput) {
        committed = CopyContent(*output, STDOUT_FILENO, problem);
    } else if (output->inPlace) {
        committed = CopyInPlace(*output, problem);
    } else {
        TakeOwnerAndMode(*output);
        committed = PlaceTemporaryFile(&output->temporary, output->path);
        if (!committed) *problem = "the finished file could not take its name: " + SystemReason(errno);
    }
    AbandonOutput(output);
    return committed;
}

void AbandonOutput(OutputFile *output) {
    DiscardTemporaryFile(&output->temporary);
}

void DiscardOutput(const std::string &path) {
    unlink(path.c_str());
}
