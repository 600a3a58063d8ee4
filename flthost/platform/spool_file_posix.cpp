#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "platform/spool_file.h"
#include "platform/temporary_files.h"

namespace {

std::string Failure(const char *what, int error) {
    return TemporaryFailure(TemporaryUse::ROW_SPOOL, what, ChosenTemporaryFolder(), std::strerror(error));
}

}  // namespace

bool OpenSpoolFile(SpoolFile *spool, std::string *problem) {
    TemporaryFile file;
    if (!CreateTemporaryFile(ChosenTemporaryFolder(), "flthost-rows-", TemporaryUse::ROW_SPOOL, &file, problem))
        return false;
    spool->handle = file.handle;  // the spool's whole hold on the file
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
