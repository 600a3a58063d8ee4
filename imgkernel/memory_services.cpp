// Memory services of the reference kernel, over the C heap. Both allocators
// hand out blocks that KernelFree releases; a block of 0 bytes is still a
// valid, unique block.
#include <atomic>
#include <cstdlib>

#include "imgkernel.h"
#include "imgkernel_extras.h"

namespace {

std::atomic<int32_t> liveBlocks{0};

void *Counted(void *block) {
    if (block != nullptr) liveBlocks.fetch_add(1);
    return block;
}

}  // namespace

extern "C" {

void *FLT_CALL KernelAllocate(uint32_t size) {
    return Counted(std::malloc(size == 0 ? 1 : size));
}

void *FLT_CALL KernelAllocateBlock(uint32_t size, uint32_t) {
    return Counted(std::calloc(size == 0 ? 1 : size, 1));
}

int32_t FLT_CALL KernelFree(void *block) {
    if (block == nullptr) return 0;
    liveBlocks.fetch_sub(1);
    std::free(block);
    return 0;
}

int32_t FLT_CALL KernelLiveBlockCount(void) {
    return liveBlocks.load();
}

}  // extern "C"
