/*
 * Replaces the malloc family for the process and keeps atomic totals of live and peak bytes. Each
 * function passes the request to the C library's allocator, then books the block through Added or
 * Removed.
 */
#include "heap_count.h"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

// The C library's own allocator, which the functions below pass on to.
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *block);
}

namespace {

// Constant-initialised, so the counters are ready for allocations made before other static objects
// are constructed.
std::atomic<uint64_t> liveBytes{0};
std::atomic<uint64_t> peakBytes{0};

void *Added(void *block) {
    if (block == nullptr) return nullptr;
    // fetch_add returns the total before the addition, so the size is added again to get the new
    // one.
    const uint64_t live = liveBytes.fetch_add(malloc_usable_size(block)) + malloc_usable_size(block);
    uint64_t peak = peakBytes.load();
    // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
    // has recorded one at least as high.
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {}
    return block;
}

void Removed(void *block) {
    if (block != nullptr) liveBytes.fetch_sub(malloc_usable_size(block));
}

}  // namespace

uint64_t HeapLiveBytes() {
    return liveBytes.load();
}

uint64_t HeapPeakBytes() {
    return peakBytes.load();
}

void RestartHeapPeak() {
    peakBytes.store(liveBytes.load());
}

extern "C" {

void *malloc(size_t size) {
    return Added(__libc_malloc(size));
}

void *calloc(size_t count, size_t size) {
    return Added(__libc_calloc(count, size));
}

void *realloc(void *block, size_t size) {
    // Has to be read before the call, which may free the old block.
    const size_t before = block != nullptr ? malloc_usable_size(block) : 0;
    void *moved = __libc_realloc(block, size);
    if (moved == nullptr && size != 0) return nullptr;  // the old block stays
    liveBytes.fetch_sub(before);
    return Added(moved);
}

void free(void *block) {
    // Must come first, since the size can't be asked for once the block is freed.
    Removed(block);
    __libc_free(block);
}

void *memalign(size_t alignment, size_t size) {
    return Added(__libc_memalign(alignment, size));
}

void *aligned_alloc(size_t alignment, size_t size) {
    // Goes through memalign above, which does the counting, so the block is counted once.
    return memalign(alignment, size);
}

void *valloc(size_t size) {
    return memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size);
}

int posix_memalign(void **block, size_t alignment, size_t size) {
    void *aligned = memalign(alignment, size);
    if (aligned == nullptr) return ENOMEM;
    *block = aligned;
    return 0;
}

}  // extern "C"
