/*
 * Serves file calls from POSIX descriptors, memory calls from the C heap and palette calls from
 * one static table. Both allocators pass their block through one counting step that records its
 * size in front of the bytes handed out, and the free reads that record to lower the live count,
 * so only blocks from these allocators may be freed here. A measurement restarts the peak, does
 * its work and then reads the peak. The counters and the palette are plain globals without a lock,
 * so calls must not overlap between threads.
 */
#include "counting_kernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "imgkernel.h"
#include "imgkernel_extras.h"

namespace {

// Each block carries its size in front of the bytes handed out; the front
// keeps the bytes aligned as malloc's own.
constexpr size_t BLOCK_FRONT = 16;
constexpr uint32_t ACCESS_MODE_BITS = 0x3u;
constexpr FltPalette PALETTE_HANDLE = 1;
constexpr int32_t MOST_PALETTE_ENTRIES = 256;
constexpr size_t PALETTE_ENTRY_BYTES = 4;

uint64_t liveBytes = 0;
uint64_t peakBytes = 0;
uint8_t paletteTable[MOST_PALETTE_ENTRIES * PALETTE_ENTRY_BYTES];
int32_t paletteCount = 0;

// Counts the bytes asked for and leaves out the front: a request for 1024 bytes takes 1040 from
// the heap and adds 1024, so a peak can be compared exactly with buffer sizes. A failed allocation
// leaves the counts as they were.
void *Counted(void *raw, uint32_t size) {
    if (raw == nullptr) return nullptr;
    *static_cast<uint32_t *>(raw) = size;
    liveBytes += size;
    if (liveBytes > peakBytes) peakBytes = liveBytes;
    return static_cast<uint8_t *>(raw) + BLOCK_FRONT;
}

// Create and truncate are looked at only when the access mode is nonzero, so a read-only open
// neither makes nor empties a file.
int OpenFlags(uint32_t openFlags) {
    if ((openFlags & ACCESS_MODE_BITS) == 0) return O_RDONLY | O_CLOEXEC;
    int flags = O_RDWR | O_CLOEXEC;
    if (openFlags & KERNEL_O_CREAT) flags |= O_CREAT;
    if (openFlags & KERNEL_O_TRUNC) flags |= O_TRUNC;
    return flags;
}

}  // namespace

uint64_t CountedLiveBytes() {
    return liveBytes;
}

uint64_t CountedPeakBytes() {
    return peakBytes;
}

// Blocks still held stay in the new peak, so a caller that wants one load's share subtracts the
// live count taken before it.
void RestartPeakCount() {
    peakBytes = liveBytes;
}

extern "C" {

int32_t FLT_CALL KernelOpenFile(const char *name, uint32_t openFlags, uint32_t) {
    return open(name, OpenFlags(openFlags), 0666);
}

int32_t FLT_CALL KernelReadFile(int32_t handle, void *buffer, uint32_t count) {
    uint8_t *target = static_cast<uint8_t *>(buffer);
    uint32_t total = 0;
    while (total < count) {
        ssize_t got = read(handle, target + total, count - total);
        // An error after some bytes have arrived gives the short count; -1 means that nothing was
        // read.
        if (got < 0) return total > 0 ? static_cast<int32_t>(total) : -1;
        if (got == 0) break;
        total += static_cast<uint32_t>(got);
    }
    return static_cast<int32_t>(total);
}

int32_t FLT_CALL KernelSeekFile(int32_t handle, int32_t offset, int32_t origin) {
    return static_cast<int32_t>(lseek(handle, offset, origin == KERNEL_SEEK_SET ? SEEK_SET : SEEK_CUR));
}

int32_t FLT_CALL KernelCloseFile(int32_t handle) {
    return close(handle);
}

int32_t FLT_CALL KernelWriteFile(int32_t handle, const void *buffer, uint32_t count) {
    const uint8_t *source = static_cast<const uint8_t *>(buffer);
    uint32_t total = 0;
    while (total < count) {
        ssize_t put = write(handle, source + total, count - total);
        // Zero bytes written counts as failure too, as the loop would otherwise never end.
        if (put <= 0) return -1;
        total += static_cast<uint32_t>(put);
    }
    return static_cast<int32_t>(total);
}

void *FLT_CALL KernelAllocate(uint32_t size) {
    return Counted(std::malloc(BLOCK_FRONT + size), size);
}

void *FLT_CALL KernelAllocateBlock(uint32_t size, uint32_t) {
    return Counted(std::calloc(BLOCK_FRONT + size, 1), size);
}

int32_t FLT_CALL KernelFree(void *block) {
    if (block == nullptr) return 0;
    uint8_t *raw = static_cast<uint8_t *>(block) - BLOCK_FRONT;
    liveBytes -= *reinterpret_cast<uint32_t *>(raw);
    std::free(raw);
    return 0;
}

int32_t FLT_CALL KernelInitBitmap(FltBitmap *bitmap, int32_t width, int32_t height, int32_t bitsPerPixel) {
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = bitsPerPixel;
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
    // gives 4 words, so 16 bytes.
    const uint32_t bits = static_cast<uint32_t>(width) * static_cast<uint32_t>(bitsPerPixel);
    bitmap->bytesPerLine = static_cast<int32_t>((bits + 31) / 32 * 4);
    return 1;
}

// One palette at a time, as bench_memory loads one file at a time: every
// palette gets the same handle and replaces the table of the one before,
// which lives outside the counted blocks and the C heap.
FltPalette FLT_CALL KernelCreatePalette(const void *entries, int32_t count) {
    paletteCount = std::clamp(count, 0, MOST_PALETTE_ENTRIES);
    std::memcpy(paletteTable, entries, static_cast<size_t>(paletteCount) * PALETTE_ENTRY_BYTES);
    return PALETTE_HANDLE;
}

const uint8_t *FLT_CALL KernelPaletteEntries(FltPalette palette, int32_t *count) {
    *count = palette == PALETTE_HANDLE ? paletteCount : 0;
    return palette == PALETTE_HANDLE ? paletteTable : nullptr;
}

int32_t FLT_CALL KernelDestroyPalette(FltPalette palette) {
    return palette == PALETTE_HANDLE ? 0 : -1;
}

}  // extern "C"
