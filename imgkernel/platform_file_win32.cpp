#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "imgkernel.h"
#include "platform_file.h"

// The kernel's flags and modes are the CRT's own values.
int PlatformOpen(const char *name, uint32_t openFlags, uint32_t mode) {
    int fd = _open(name, static_cast<int>(openFlags) | _O_NOINHERIT, static_cast<int>(mode & (_S_IREAD | _S_IWRITE)));
    return fd < 0 ? -1 : fd;
}

int32_t PlatformRead(int fd, void *buffer, uint32_t count) {
    uint8_t *target = static_cast<uint8_t *>(buffer);
    uint32_t total = 0;
    while (total < count) {
        int got = _read(fd, target + total, count - total);
        if (got < 0) return total > 0 ? static_cast<int32_t>(total) : -1;
        if (got == 0) break;
        total += static_cast<uint32_t>(got);
    }
    return static_cast<int32_t>(total);
}

bool PlatformWriteAll(int fd, const void *buffer, uint32_t count) {
    const uint8_t *source = static_cast<const uint8_t *>(buffer);
    uint32_t total = 0;
    while (total < count) {
        int put = _write(fd, source + total, count - total);
        if (put <= 0) return false;
        total += static_cast<uint32_t>(put);
    }
    return true;
}

int32_t PlatformSeek(int fd, int32_t offset, int32_t origin) {
    int whence = origin == KERNEL_SEEK_SET ? SEEK_SET : origin == KERNEL_SEEK_CUR ? SEEK_CUR : SEEK_END;
    __int64 before = _lseeki64(fd, 0, SEEK_CUR);
    __int64 reached = _lseeki64(fd, offset, whence);
    if (reached >= 0 && reached <= INT32_MAX) return static_cast<int32_t>(reached);
    // A position past 2^31 - 1 is not reached: the file stays where it was.
    if (before >= 0) _lseeki64(fd, before, SEEK_SET);
    return -1;
}

int PlatformClose(int fd) {
    return _close(fd) == 0 ? 0 : -1;
}
