/*
 * Holds the kernel's allocator to its rules: a request for 0 bytes still gets a block of its own,
 * KernelAllocateBlock hands out zeroed memory, and the live count follows successful allocations
 * and frees. Counts are compared with the value at the start of a test, since other live blocks
 * may exist.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "imgkernel.h"
#include "imgkernel_extras.h"

namespace {

TEST(KernelMemory, ZeroByteAllocationsAreDistinctBlocks) {
    int32_t before = KernelLiveBlockCount();
    std::vector<void *> blocks;
    for (int i = 0; i < 16; ++i) {
        blocks.push_back(KernelAllocate(0));
        blocks.push_back(KernelAllocateBlock(0, 1));
    }
    for (void *block : blocks) EXPECT_NE(block, nullptr);
    // All 32 blocks are live at this point, so equal sizes mean that no two share an address.
    EXPECT_EQ(std::set<void *>(blocks.begin(), blocks.end()).size(), blocks.size());
    EXPECT_EQ(KernelLiveBlockCount(), before + 32);
    for (void *block : blocks) KernelFree(block);
    EXPECT_EQ(KernelLiveBlockCount(), before);
}

TEST(KernelMemory, AllocateBlockHandsOutZeroedMemoryEvenWhereDirtyBlocksWere) {
    for (uint32_t size : {1u, 12u, 100u, 4096u, 65536u, 300000u}) {
        for (uint32_t secondWord : {0u, 1u, 0xFFFFFFFFu}) {
            // A block freed just before is the likeliest to come back.
            void *dirty = KernelAllocate(size);
            ASSERT_NE(dirty, nullptr);
            std::memset(dirty, 0xA5, size);
            KernelFree(dirty);

            auto *block = static_cast<uint8_t *>(KernelAllocateBlock(size, secondWord));
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(std::all_of(block, block + size, [](uint8_t byte) { return byte == 0; }))
                << size << " bytes, second word " << secondWord;
            // Dirtied again before the free, so that a later round may meet this memory as well.
            std::memset(block, 0xA5, size);
            KernelFree(block);
        }
    }
}

TEST(KernelMemory, LiveBlockCountFollowsAllocationsAndFrees) {
    int32_t before = KernelLiveBlockCount();
    std::vector<void *> blocks;
    for (uint32_t size : {1u, 12u, 1000u}) {
        blocks.push_back(KernelAllocate(size));
        EXPECT_EQ(KernelLiveBlockCount(), before + static_cast<int32_t>(blocks.size()));
        blocks.push_back(KernelAllocateBlock(size, 1));
        EXPECT_EQ(KernelLiveBlockCount(), before + static_cast<int32_t>(blocks.size()));
    }
    // One byte short of 4 GiB: a few bytes of bookkeeping added in 32 bits would wrap round, 16
    // more giving 15, and a tiny block would pass for a huge one.
    EXPECT_EQ(KernelAllocate(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(KernelAllocateBlock(0xFFFFFFFFu, 1), nullptr);
    KernelFree(nullptr);
    EXPECT_EQ(KernelLiveBlockCount(), before + 6) << "a failed allocation or a free of null counted";
    while (!blocks.empty()) {
        KernelFree(blocks.back());
        // Popped before the comparison, so the vector's size is the number of blocks still live.
        blocks.pop_back();
        EXPECT_EQ(KernelLiveBlockCount(), before + static_cast<int32_t>(blocks.size()));
    }
}

}  // namespace
