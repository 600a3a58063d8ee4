/* An imaging kernel of a host's own: the ten services over the C library's
 * file functions and heap, counting what the module asks of them. Linked
 * into the host program on Linux; on Windows it is a DLL named imgkernel.dll
 * that exports the services at their numbers (own_kernel.def). */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "own_kernel.h"

static OwnKernelCounts counts;

const OwnKernelCounts *OWN_KERNEL_API OwnKernelCountsNow(void) {
    return &counts;
}

int32_t FLT_CALL KernelOpenFile(const char *name, uint32_t openFlags, uint32_t mode) {
    int flags = (openFlags & 0x3u) != 0 ? O_RDWR : O_RDONLY;
    if (openFlags & KERNEL_O_CREAT) flags |= O_CREAT;
    if (openFlags & KERNEL_O_TRUNC) flags |= O_TRUNC;
#if defined(_WIN32)
    flags |= O_BINARY;
    int permission = (mode & KERNEL_S_IWRITE) ? (S_IREAD | S_IWRITE) : S_IREAD;
#else
    int permission = (mode & KERNEL_S_IWRITE) ? 0666 : 0444;
#endif
    ++counts.opens;
    return open(name, flags, permission);
}

int32_t FLT_CALL KernelReadFile(int32_t handle, void *buffer, uint32_t count) {
    ++counts.reads;
    return (int32_t)read(handle, buffer, count);
}

int32_t FLT_CALL KernelSeekFile(int32_t handle, int32_t offset, int32_t origin) {
    return (int32_t)lseek(handle, offset, origin == KERNEL_SEEK_CUR ? SEEK_CUR : SEEK_SET);
}

int32_t FLT_CALL KernelCloseFile(int32_t handle) {
    ++counts.closes;
    return close(handle);
}

int32_t FLT_CALL KernelWriteFile(int32_t handle, const void *buffer, uint32_t count) {
    ++counts.writes;
    return (int32_t)write(handle, buffer, count);
}

void *FLT_CALL KernelAllocate(uint32_t size) {
    ++counts.blocks, ++counts.liveBlocks;
    return malloc(size ? size : 1);
}

void *FLT_CALL KernelAllocateBlock(uint32_t size, uint32_t secondWord) {
    (void)secondWord;
    ++counts.blocks, ++counts.liveBlocks;
    return calloc(size ? size : 1, 1);
}

int32_t FLT_CALL KernelFree(void *block) {
    if (block != NULL) --counts.liveBlocks;
    free(block);
    return 0;
}

int32_t FLT_CALL KernelInitBitmap(FltBitmap *bitmap, int32_t width, int32_t height, int32_t bitsPerPixel) {
    ++counts.initialisedBitmaps;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = bitsPerPixel;
    bitmap->bytesPerLine = (width * bitsPerPixel + 31) / 32 * 4;
    return 1;
}

FltPalette FLT_CALL KernelCreatePalette(const void *table, int32_t count) {
    (void)table;
    counts.paletteEntries = count;
    return (FltPalette)++counts.palettes;
}
