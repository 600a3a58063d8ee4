/*
 * Releases eight threads at once with a latch and sends them through the kernel's file, palette
 * and block services, each on files named after its own number, so that they meet only in what the
 * kernel shares. A thread runs RunRounds first and, if that finds no fault, ReopenMany, which
 * needs the last file the rounds left behind. Faults come back as strings, one slot per thread,
 * and the main thread judges them and the kernel's counts after the joins.
 */
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>

#include "imgkernel.h"
#include "imgkernel_extras.h"
#include "kernel_test_support.h"

namespace {

constexpr int THREADS = 8;
constexpr int ROUNDS = 20;

// One thread's rounds of write, read back and close on files of its own,
// with a palette and a block on the side; the first fault met, or "".
std::string RunRounds(const ScratchDir &dir, int thread) {
    for (int round = 0; round < ROUNDS; ++round) {
        std::string where = "thread " + std::to_string(thread) + " round " + std::to_string(round);
        std::string name = dir.File("t" + std::to_string(thread) + "r" + std::to_string(round));
        // Size and seed depend on both numbers: thread 3 in round 5 writes 93005 bytes from seed
        // 305. With fewer than 100 rounds no two files share a seed, so bytes that strayed in from
        // another file show up.
        std::vector<uint8_t> data =
            Pattern(90000 + static_cast<size_t>(thread * 1000 + round), static_cast<uint32_t>(thread * 100 + round));
        int32_t out = OpenForWriting(name);
        if (out < 0) return where + ": create failed";
        // From 37 bytes a piece in thread 0 to 296 in thread 7, so the threads split similar
        // amounts of data into very different numbers of calls.
        if (!WriteInPieces(out, data.data(), data.size(), 37 * static_cast<size_t>(thread + 1)))
            return where + ": write failed";
        if (KernelCloseFile(out) != 0) return where + ": close after writing failed";

        FltPalette palette = KernelCreatePalette(data.data(), 256);
        void *block = KernelAllocateBlock(12, 1);

        int32_t in = OpenForReading(name);
        if (in < 0) return where + ": open failed";
        if (ReadInPieces(in, 5000) != data) return where + ": read back differs";
        if (KernelCloseFile(in) != 0) return where + ": close after reading failed";

        // 256 entries of 4 bytes take the first 1024 bytes of data. The comparison waits until the
        // file has been read back, so the palette has lived through the other threads' work.
        if (PaletteBytes(palette) != std::vector<uint8_t>(data.begin(), data.begin() + 1024))
            return where + ": palette differs";
        if (KernelDestroyPalette(palette) != 0) return where + ": palette not destroyed";
        KernelFree(block);
    }
    return "";
}

// Quick opens and closes of the thread's last file, each checked by a read,
// so that threads keep meeting in the handle table.
std::string ReopenMany(const ScratchDir &dir, int thread) {
    // Name and seed must repeat those of the last round: thread 2 reads t2r19 and expects the
    // first 16 bytes of seed 219.
    std::string name = dir.File("t" + std::to_string(thread) + "r" + std::to_string(ROUNDS - 1));
    std::vector<uint8_t> start = Pattern(16, static_cast<uint32_t>(thread * 100 + ROUNDS - 1));
    for (int cycle = 0; cycle < 2000; ++cycle) {
        std::string where = "thread " + std::to_string(thread) + " cycle " + std::to_string(cycle);
        int32_t in = OpenForReading(name);
        if (in < 0) return where + ": open failed";
        std::vector<uint8_t> got(16);
        if (KernelReadFile(in, got.data(), 16) != 16 || got != start) return where + ": read differs";
        if (KernelCloseFile(in) != 0) return where + ": close failed";
    }
    return "";
}

TEST(KernelConcurrency, ThreadsOpenWriteReadAndCloseTheirOwnFilesAtOnce) {
    ScratchDir dir;
    int32_t openBefore = KernelOpenFileCount();
    int32_t blocksBefore = KernelLiveBlockCount();
    // Sized before the threads start and not resized while they run; each worker writes only its
    // own element.
    std::vector<std::string> faults(THREADS);
    std::latch start(THREADS);
    std::vector<std::thread> workers;
    for (int thread = 0; thread < THREADS; ++thread) {
        workers.emplace_back([&, thread] {
            start.arrive_and_wait();
            std::string fault = RunRounds(dir, thread);
            faults[static_cast<size_t>(thread)] = fault.empty() ? ReopenMany(dir, thread) : fault;
        });
    }
    // Until a worker is joined it may still be filling its slot or holding a handle or block, so
    // the checks come after.
    for (std::thread &worker : workers) worker.join();
    for (const std::string &fault : faults) EXPECT_EQ(fault, "");
    EXPECT_EQ(KernelOpenFileCount(), openBefore);
    EXPECT_EQ(KernelLiveBlockCount(), blocksBefore);
}

}  // namespace
