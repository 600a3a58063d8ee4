/* The counters of the host's own imaging kernel (own_kernel.c). */
#ifndef OWN_KERNEL_H
#define OWN_KERNEL_H

#include "bmpfilter.h"
#include "imgkernel.h"

typedef struct OwnKernelCounts {
    int opens, closes, reads, writes;
    int blocks, liveBlocks; /* blocks handed out, and not yet freed */
    int initialisedBitmaps, palettes, paletteEntries;
} OwnKernelCounts;

#if defined(_WIN32)
#define OWN_KERNEL_API __cdecl
#else
#define OWN_KERNEL_API
#endif

/* Looked up by name in imgkernel.dll on Windows. */
typedef const OwnKernelCounts *(OWN_KERNEL_API *OwnKernelCountsEntry)(void);
const OwnKernelCounts *OWN_KERNEL_API OwnKernelCountsNow(void);

#endif /* OWN_KERNEL_H */
