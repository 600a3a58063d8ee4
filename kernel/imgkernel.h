/*
 * imgkernel.h - the ten imaging-kernel services the bitmap filter module
 * calls. The module reaches files, memory, bitmap set-up and palettes only
 * through these. On Windows they are imported from imgkernel.dll by export
 * number (given beside each); on Linux they are resolved by name, so a host
 * that defines them itself takes precedence over the reference kernel.
 *
 * A public header: installed beside bmpfilter.h (include/bmpfilter/) for
 * hosts and for kernels that provide the services. exact_io.h, beside it in
 * the sources, is the module's own and is not installed.
 *
 * Arguments and results are 32 bits wide; handles are signed.
 */
#ifndef IMGKERNEL_H
#define IMGKERNEL_H

#include "bmpfilter.h"

#if defined(BMPFILTER_BUILDING_KERNEL)
#if defined(_WIN32)
#define FLT_KERNEL_API __declspec(dllexport)
#else
#define FLT_KERNEL_API __attribute__((visibility("default")))
#endif
#else
#define FLT_KERNEL_API
#endif

#if defined(__cplusplus)
extern "C" {
#endif

/* Open flags and permission modes the module passes to KernelOpenFile. */
#define KERNEL_O_RDWR 0x0002u
#define KERNEL_O_CREAT 0x0100u
#define KERNEL_O_TRUNC 0x0200u
#define KERNEL_O_BINARY 0x8000u
#define KERNEL_S_IWRITE 0x0080u
#define KERNEL_S_IREAD 0x0100u

/* clang-format off */
#define KERNEL_OPEN_READ KERNEL_O_BINARY /* 0x8000: read only, no text translation */
#define KERNEL_MODE_READ KERNEL_S_IREAD  /* 0x100 */
#define KERNEL_OPEN_WRITE (KERNEL_O_BINARY | KERNEL_O_TRUNC | KERNEL_O_CREAT | KERNEL_O_RDWR) /* 0x8302 */
#define KERNEL_MODE_WRITE KERNEL_S_IWRITE /* 0x80 */
/* clang-format on */

/* Seek origins. */
#define KERNEL_SEEK_SET 0
#define KERNEL_SEEK_CUR 1

/* 218: a handle of 0 or more, negative on failure. */
FLT_KERNEL_API int32_t FLT_CALL KernelOpenFile(const char *name, uint32_t openFlags, uint32_t mode);
/* 219: bytes read: the count, fewer near the end, 0 at the end, negative on failure. */
FLT_KERNEL_API int32_t FLT_CALL KernelReadFile(int32_t handle, void *buffer, uint32_t count);
/* 220: the new position from the file start; negative on failure. */
FLT_KERNEL_API int32_t FLT_CALL KernelSeekFile(int32_t handle, int32_t offset, int32_t origin);
/* 217: negative when data could not be written or the handle is not open. */
FLT_KERNEL_API int32_t FLT_CALL KernelCloseFile(int32_t handle);
/* 221: bytes written; anything but the count is a failure. */
FLT_KERNEL_API int32_t FLT_CALL KernelWriteFile(int32_t handle, const void *buffer, uint32_t count);
/* 203: a block of `size` bytes, content undefined; null on failure. */
FLT_KERNEL_API void *FLT_CALL KernelAllocate(uint32_t size);
/* 204: a block of `size` bytes, zeroed; null on failure. */
FLT_KERNEL_API void *FLT_CALL KernelAllocateBlock(uint32_t size, uint32_t secondWord);
/* 208: releases a block of either allocator. */
FLT_KERNEL_API int32_t FLT_CALL KernelFree(void *block);
/* 146: sets the bitmap up for the given dimensions and depth. */
FLT_KERNEL_API int32_t FLT_CALL KernelInitBitmap(FltBitmap *bitmap, int32_t width, int32_t height,
                                                 int32_t bitsPerPixel);
/* 186: a palette made from `count` 4-byte entries (blue, green, red, 0); the
 * table may be gone once the call returns. */
FLT_KERNEL_API FltPalette FLT_CALL KernelCreatePalette(const void *table, int32_t count);

#if defined(__cplusplus)
}
#endif

#endif /* IMGKERNEL_H */
