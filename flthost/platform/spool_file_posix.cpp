#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/spool_file.h"

namespace {

std::string Failure(const char *what, int error) {
    return std::string("the temporary file in ") + TemporaryFolder() + " could not be " + what + ": " +
           std::strerror(error);
}

}  // namespace

std::string TemporaryFolder() {
    const char *folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

bool OpenSpoolFile(SpoolFile *spool, std::string *problem) {
    std::string pattern = TemporaryFolder() + "/flthost-rows-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        *problem = Failure("made", errno);
        return false;
    }
    unlink(name.data());
    spool->handle = fd;
    return true;
}

bool WriteSpoolAt(SpoolFile *spool, uint64_t offset, const void *data, size_t count, std::string *problem) {
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    while (count > 0) {
        ssize_t put = pwrite(static_cast<int>(spool->handle), bytes, count, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            *problem = Failure("written", put < 0 ? errno : ENOSPC);
            return false;
        }
        bytes += put;
        offset += static_cast<uint64_t>(put);
        count -= static_cast<size_t>(put);
    }
    return true;
}

bool ReadSpoolAt(SpoolFile *spool, uint64_t offset, void *data, size_t count, std::string *problem) {
    uint8_t *bytes = static_cast<uint8_t *>(data);
    while (count > 0) {
        ssize_t got = pread(static_cast<int>(spool->handle), bytes, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *problem = Failure("read", errno);
            return false;
        }
        if (got == 0) {
            std::memset(bytes, 0, count);
            return true;
        }
        bytes += got;
        offset += static_cast<uint64_t>(got);
        count -= static_cast<size_t>(got);
    }
    return true;
}

void CloseSpoolFile(SpoolFile *spool) {
    if (spool->handle >= 0) close(static_cast<int>(spool->handle));
    spool->handle = -1;
}
