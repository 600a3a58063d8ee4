// The operating system's file calls, as the reference kernel uses them.
// POSIX and Windows CRT implementations; flags and modes are the kernel's
// own (KERNEL_O_*, KERNEL_S_*), which are the Windows CRT's values.
#ifndef IMGKERNEL_PLATFORM_FILE_H
#define IMGKERNEL_PLATFORM_FILE_H

#include <cstdint>

// A descriptor of 0 or more, or -1. Directories are not opened.
int PlatformOpen(const char *name, uint32_t openFlags, uint32_t mode);
// Bytes read (fewer only at the end of the file), or -1.
int32_t PlatformRead(int fd, void *buffer, uint32_t count);
// True when all `count` bytes were written.
bool PlatformWriteAll(int fd, const void *buffer, uint32_t count);
// The new position, or -1 with the position unchanged; positions beyond
// 2^31 - 1 are -1.
int32_t PlatformSeek(int fd, int32_t offset, int32_t origin);
// 0, or -1 when the close reported an error.
int PlatformClose(int fd);

#endif  // IMGKERNEL_PLATFORM_FILE_H
