/*
 * imgkernel_extras.h - what the reference imaging kernel offers a host beyond
 * the ten services the module calls: reading and releasing the palettes that
 * KernelCreatePalette made, and counters a host or a test can check for leaks.
 *
 * Threads. The table of file handles and the table of palettes are shared by
 * all threads: opening and closing a file and the palette calls take one
 * lock. The services on an open handle (read, write, seek) take none, so a
 * handle is used by one thread at a time; a host that passes one to another
 * thread orders the two with synchronisation of its own (a thread's start or
 * join, a mutex). A write of up to 256 bytes into a handle's block reads two
 * pointers of that handle's own record, moves one and touches nothing else,
 * without an atomic operation and without looking whether the handle is open
 * (a closed handle's pointers leave it no room); a write that races with the
 * close of its handle, or with a write on it from another thread, is such an
 * unordered use. The memory services may be called from any thread at once.
 */
#ifndef IMGKERNEL_EXTRAS_H
#define IMGKERNEL_EXTRAS_H

#include "imgkernel.h"

#if defined(__cplusplus)
extern "C" {
#endif

/* The entries of a palette (4 bytes each: blue, green, red, 0) and their
 * number in *count; null, with *count 0, for a handle that names none. */
FLT_KERNEL_API const uint8_t *FLT_CALL KernelPaletteEntries(FltPalette palette, int32_t *count);
/* Releases a palette; 0 on success, negative for a handle that names none. */
FLT_KERNEL_API int32_t FLT_CALL KernelDestroyPalette(FltPalette palette);
/* Blocks from KernelAllocate and KernelAllocateBlock not yet freed. */
FLT_KERNEL_API int32_t FLT_CALL KernelLiveBlockCount(void);
/* File handles open at the time of the call. */
FLT_KERNEL_API int32_t FLT_CALL KernelOpenFileCount(void);

#if defined(__cplusplus)
}
#endif

#endif /* IMGKERNEL_EXTRAS_H */
