/*
 * Carries out the kernel's file calls through the CRT's descriptor functions, looping over partial
 * reads and writes and seeking in 64 bits, while keeping no state between calls beyond the
 * descriptor itself.
 */
#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "imgkernel.h"
#include "platform_file.h"

// The kernel's flags and modes are the CRT's own values.
int PlatformOpen(const char *name, uint32_t openFlags, uint32_t mode, bool *regular) {
    int fd = _open(name, static_cast<int>(openFlags) | _O_NOINHERIT, static_cast<int>(mode & (_S_IREAD | _S_IWRITE)));
    if (fd < 0) return -1;
    struct _stati64 info;  // a 32-bit size would fail or wrap beyond 2 GiB
    *regular = _fstati64(fd, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
    return fd;
}

int32_t PlatformRead(int fd, void *buffer, uint32_t count, bool regular) {
    uint8_t *target = static_cast<uint8_t *>(buffer);
    uint32_t total = 0;
    while (total < count) {
        uint32_t asked = count - total;
        int got = _read(fd, target + total, asked);
        // Bytes already read win over the error; -1 is returned only when nothing was read.
        if (got < 0) return total > 0 ? static_cast<int32_t>(total) : -1;
        if (got == 0) break;
        total += static_cast<uint32_t>(got);
        // For example, 1000 bytes got of 4096 asked end the loop here, sparing a second _read that
        // would return 0.
        if (regular && static_cast<uint32_t>(got) < asked && asked < LARGEST_WHOLE_READ) break;
    }
    return static_cast<int32_t>(total);
}

bool PlatformWriteAll(int fd, const void *buffer, uint32_t count) {
    const uint8_t *source = static_cast<const uint8_t *>(buffer);
    uint32_t total = 0;
    while (total < count) {
        int put = _write(fd, source + total, count - total);
        // A result of 0 counts as failure too, since retrying it could loop forever; bytes from
        // earlier rounds stay written.
        if (put <= 0) return false;
        total += static_cast<uint32_t>(put);
    }
    return true;
}

// The CRT has no gathering write: two writes, neither part copied.
bool PlatformWriteBoth(int fd, const void *first, uint32_t firstCount, const void *second, uint32_t secondCount) {
    return PlatformWriteAll(fd, first, firstCount) && PlatformWriteAll(fd, second, secondCount);
}

int32_t PlatformSeek(int fd, int32_t offset, int32_t origin) {
    int whence = origin == KERNEL_SEEK_SET ? SEEK_SET : origin == KERNEL_SEEK_CUR ? SEEK_CUR : SEEK_END;
    // Remembered because a seek beyond 2^31 - 1 succeeds in the system and has to be undone.
    __int64 before = _lseeki64(fd, 0, SEEK_CUR);
    __int64 reached = _lseeki64(fd, offset, whence);
    if (reached >= 0 && reached <= INT32_MAX) return static_cast<int32_t>(reached);
    // A position past 2^31 - 1 is not reached: the file stays where it was.
    if (before >= 0) _lseeki64(fd, before, SEEK_SET);
    return -1;
}

bool PlatformSeekTo(int fd, int64_t position) {
    return _lseeki64(fd, position, SEEK_SET) == position;
}

int PlatformClose(int fd) {
    return _close(fd) == 0 ? 0 : -1;
}
