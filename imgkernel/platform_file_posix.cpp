#include <cerrno>
#include <climits>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "imgkernel.h"
#include "platform_file.h"

// Positions are the system's own 64-bit ones (CMakeLists.txt builds the
// kernel with _FILE_OFFSET_BITS=64): files beyond 2 GiB open, and no
// position is cut to 32 bits on its way to or from the system.
static_assert(sizeof(off_t) == 8, "the kernel is built with 64-bit file positions");

namespace {

// KERNEL_O_BINARY is dropped because POSIX has no text translation. For example, 0x8302 has low
// bits 2, giving O_RDWR, and then gains O_CREAT and O_TRUNC.
int TranslateFlags(uint32_t openFlags) {
    int flags = O_CLOEXEC;
    switch (openFlags & 0x3u) {
        case 0: flags |= O_RDONLY; break;
        case 1: flags |= O_WRONLY; break;
        default: flags |= O_RDWR; break;
    }
    if (openFlags & KERNEL_O_CREAT) flags |= O_CREAT;
    if (openFlags & KERNEL_O_TRUNC) flags |= O_TRUNC;
    return flags;
}

// Write permission gives the usual read-write file, subject to the umask;
// read permission alone a read-only one.
mode_t TranslateMode(uint32_t mode) {
    return (mode & KERNEL_S_IWRITE) ? 0666 : 0444;
}

}  // namespace

int PlatformOpen(const char *name, uint32_t openFlags, uint32_t mode, bool *regular) {
    int fd = open(name, TranslateFlags(openFlags), TranslateMode(mode));
    if (fd < 0) return -1;
    struct stat info;
    // A read-only open of a directory succeeds on POSIX, so directories are turned away here, and
    // the descriptor is closed to avoid leaking it.
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return -1;
    }
    *regular = S_ISREG(info.st_mode);
    return fd;
}

int32_t PlatformRead(int fd, void *buffer, uint32_t count, bool regular) {
    uint8_t *target = static_cast<uint8_t *>(buffer);
    uint32_t total = 0;
    while (total < count) {
        uint32_t asked = count - total;
        ssize_t got = read(fd, target + total, asked);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Bytes already delivered take precedence over the error, so -1 means that nothing was
            // read.
            return total > 0 ? static_cast<int32_t>(total) : -1;
        }
        if (got == 0) break;
        total += static_cast<uint32_t>(got);
        // Saves the extra call that would return 0: asking a regular file for 100 bytes and
        // getting 40 ends the loop. Pipes and the like go on until 0.
        if (regular && static_cast<uint32_t>(got) < asked && asked < LARGEST_WHOLE_READ) break;
    }
    return static_cast<int32_t>(total);
}

bool PlatformWriteAll(int fd, const void *buffer, uint32_t count) {
    const uint8_t *source = static_cast<const uint8_t *>(buffer);
    uint32_t total = 0;
    while (total < count) {
        ssize_t put = write(fd, source + total, count - total);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (put == 0) return false;
        total += static_cast<uint32_t>(put);
    }
    return true;
}

bool PlatformWriteBoth(int fd, const void *first, uint32_t firstCount, const void *second, uint32_t secondCount) {
    // Together they may exceed what one call takes: the second part then
    // goes out by itself.
    if (secondCount > static_cast<uint32_t>(SSIZE_MAX) - firstCount) {
        return PlatformWriteAll(fd, first, firstCount) && PlatformWriteAll(fd, second, secondCount);
    }
    struct iovec parts[2] = {{const_cast<void *>(first), firstCount}, {const_cast<void *>(second), secondCount}};
    ssize_t put;
    do {
        put = writev(fd, parts, 2);
    } while (put < 0 && errno == EINTR);
    if (put <= 0) return false;
    // What a short gathering write left: the rest of each part in turn.
    uint32_t done = static_cast<uint32_t>(put);
    if (done < firstCount) {
        return PlatformWriteAll(fd, static_cast<const uint8_t *>(first) + done, firstCount - done) &&
               PlatformWriteAll(fd, second, secondCount);
    }
    done -= firstCount;
    return PlatformWriteAll(fd, static_cast<const uint8_t *>(second) + done, secondCount - done);
}

int32_t PlatformSeek(int fd, int32_t offset, int32_t origin) {
    int whence = origin == KERNEL_SEEK_SET ? SEEK_SET : origin == KERNEL_SEEK_CUR ? SEEK_CUR : SEEK_END;
    off_t before = lseek(fd, 0, SEEK_CUR);
    off_t reached = lseek(fd, offset, whence);
    if (reached >= 0 && reached <= static_cast<off_t>(INT32_MAX)) return static_cast<int32_t>(reached);
    // A failed seek can still have moved the file, past 2^31 - 1: put it back.
    if (before >= 0) lseek(fd, before, SEEK_SET);
    return -1;
}

bool PlatformSeekTo(int fd, int64_t position) {
    return lseek(fd, position, SEEK_SET) == position;
}

int PlatformClose(int fd) {
    // Not repeated after EINTR: Linux has released the descriptor by then, and its number may
    // already belong to another file.
    return close(fd) == 0 ? 0 : -1;
}
