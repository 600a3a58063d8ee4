// The operating system's file calls, as the reference kernel uses them.
// POSIX and Windows CRT implementations; flags and modes are the kernel's
// own (KERNEL_O_*, KERNEL_S_*), which are the Windows CRT's values.
#ifndef IMGKERNEL_PLATFORM_FILE_H
#define IMGKERNEL_PLATFORM_FILE_H

#include <cstdint>

// A descriptor of 0 or more, or -1. Directories are not opened. *regular
// tells whether the descriptor is an ordinary file: one whose reads fall
// short only at its end, and whose position moves only by its own reads,
// writes and seeks.
int PlatformOpen(const char *name, uint32_t openFlags, uint32_t mode, bool *regular);
// A read of an ordinary file shorter than this that comes back short has
// met the end; the system may cut larger ones short anywhere.
constexpr uint32_t LARGEST_WHOLE_READ = 1u << 30;

// Bytes read (fewer only at the end of the file), or -1. On an ordinary
// file a read shorter than LARGEST_WHOLE_READ that comes back short is taken
// as the end without asking again.
int32_t PlatformRead(int fd, void *buffer, uint32_t count, bool regular);
// True when all `count` bytes were written.
bool PlatformWriteAll(int fd, const void *buffer, uint32_t count);
// True when all of `first` and then all of `second` were written: one
// gathering call where the system has one.
bool PlatformWriteBoth(int fd, const void *first, uint32_t firstCount, const void *second, uint32_t secondCount);
// The new position, or -1 with the position unchanged; positions beyond
// 2^31 - 1 are -1.
int32_t PlatformSeek(int fd, int32_t offset, int32_t origin);
// Moves to `position` (0 or more, from the file start); false when the
// system refuses.
bool PlatformSeekTo(int fd, int64_t position);
// 0, or -1 when the close reported an error.
int PlatformClose(int fd);

#endif  // IMGKERNEL_PLATFORM_FILE_H
