/*
 * Sends long random runs of reads, seeks and writes through one handle and repeats each on a
 * FileModel, so that whatever the kernel buffers must not show in results, positions or the final
 * content. Step does one such operation and keeps the two sides level. The generators have fixed
 * seeds, so a failing step comes back in the next run, as long as the order of the draws is
 * unchanged. The last test lets a file grow under a handle that has already read its end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "imgkernel.h"
#include "imgkernel_extras.h"
#include "kernel_test_support.h"

namespace {

// Sizes on both sides of the kernel's read-ahead (4 KiB) and write block
// (64 KiB), and the few bytes of codes and headers.
const size_t SIZES[] = {1, 2, 3, 12, 14, 16, 17, 40, 64, 1024, 4095, 4096, 4097, 20000, 65535, 65536, 70000};

size_t SomeSize(std::mt19937 &random) {
    // Small sizes most of the time, as a load's header reads and a save's codes.
    size_t pick = random() % (sizeof(SIZES) / sizeof(SIZES[0]));
    // One draw in four uses the whole table, the others only its first nine entries, 1 to 64, so
    // the small sizes must stay in front. With pick 15 that is 65536 in the first case and
    // SIZES[6], 17, in the second.
    return random() % 4 == 0 ? SIZES[pick] : SIZES[pick % 9];
}

// One random read, write or seek on `handle`, checked against the model.
void Step(int32_t handle, bool writable, FileModel *model, std::mt19937 &random, uint32_t seed) {
    int64_t size = static_cast<int64_t>(model->bytes.size());
    // Writing is the last case, so a read-only handle, drawing from three, cannot reach it.
    switch (random() % (writable ? 4 : 3)) {
        case 0: {
            size_t count = SomeSize(random);
            std::vector<uint8_t> got(count);
            int32_t read = KernelReadFile(handle, got.data(), static_cast<uint32_t>(count));
            std::vector<uint8_t> expected = model->Read(count);
            // The model's answer sets the expected length: short near the end of the file, 0 at or
            // past it.
            ASSERT_EQ(read, static_cast<int32_t>(expected.size())) << "read of " << count;
            got.resize(expected.size());
            ASSERT_EQ(got, expected) << "read of " << count;
            break;
        }
        case 1: {
            // Targets reach up to 199 bytes past the end, where a read finds nothing and a write
            // leaves a gap; the model's resize fills that gap with zeros, and the file must match.
            int32_t target = static_cast<int32_t>(random() % static_cast<uint32_t>(size + 200));
            ASSERT_EQ(KernelSeekFile(handle, target, KERNEL_SEEK_SET), target);
            model->position = target;
            break;
        }
        case 2: {
            int32_t offset = static_cast<int32_t>(random() % 10001) - 5000;
            int64_t target = model->position + offset;
            int32_t reached = KernelSeekFile(handle, offset, KERNEL_SEEK_CUR);
            // A target below 0 has to fail, and the model stays where it is. If the handle moved
            // all the same, later steps disagree with the model.
            if (target < 0) {
                ASSERT_LT(reached, 0) << "seek by " << offset << " from " << model->position;
            } else {
                ASSERT_EQ(reached, target) << "seek by " << offset;
                model->position = target;
            }
            break;
        }
        default: {
            // The seed is the step's number, so older bytes left at the same place differ from the
            // new ones.
            std::vector<uint8_t> data = Pattern(SomeSize(random), seed);
            ASSERT_EQ(WriteBytes(handle, data), static_cast<int32_t>(data.size())) << "write at " << model->position;
            model->Write(data);
            break;
        }
    }
}

TEST(KernelReadAhead, ReadsWritesAndSeeksOnOneHandleAgreeWithAPlainModel) {
    ScratchDir dir;
    std::string name = dir.File("mixed.bin");
    std::mt19937 random(4096);
    FileModel model;
    int32_t handle = OpenForWriting(name);
    ASSERT_GE(handle, 0);
    model.Write(Pattern(30000, 60));
    ASSERT_EQ(WriteBytes(handle, model.bytes), 30000);
    for (uint32_t step = 0; step < 3000; ++step) {
        // An ASSERT in Step leaves only Step. This macro ends the test as well; otherwise handle
        // and model would drift apart and later steps would report faults that follow from the
        // first.
        ASSERT_NO_FATAL_FAILURE(Step(handle, true, &model, random, step)) << "step " << step;
    }
    EXPECT_EQ(KernelCloseFile(handle), 0);
    // Compared after the close, by which time writes the kernel had gathered must be in the file.
    EXPECT_EQ(ReadWholeFile(name), model.bytes);
}

TEST(KernelReadAhead, ReadsAndSeeksOnAReadOnlyHandleAgreeWithAPlainModel) {
    ScratchDir dir;
    std::string name = dir.File("input.bin");
    FileModel model;
    // Set directly and not through Write, so the model's position stays at 0, where the new handle
    // starts.
    model.bytes = Pattern(200000, 61);
    WriteWholeFile(name, model.bytes);
    std::mt19937 random(1078);
    int32_t handle = OpenForReading(name);
    ASSERT_GE(handle, 0);
    for (uint32_t step = 0; step < 3000; ++step) {
        ASSERT_NO_FATAL_FAILURE(Step(handle, false, &model, random, step)) << "step " << step;
    }
    EXPECT_EQ(KernelCloseFile(handle), 0);
}

// The end of a file met by a read is the end as it was then: what is added
// to the file later is read on.
TEST(KernelReadAhead, FileThatGrowsAfterItsEndWasReadIsReadOn) {
    ScratchDir dir;
    std::string name = dir.File("growing.bin");
    std::vector<uint8_t> first = Pattern(100, 62), added = Pattern(50, 63);
    WriteWholeFile(name, first);
    int32_t handle = OpenForReading(name);
    ASSERT_GE(handle, 0);
    std::vector<uint8_t> got(200);
    EXPECT_EQ(KernelReadFile(handle, got.data(), 10), 10);
    EXPECT_EQ(KernelReadFile(handle, got.data(), 200), 90);
    EXPECT_EQ(KernelReadFile(handle, got.data(), 200), 0);
    {
        // The inner scope closes the stream and so flushes the 50 bytes before the handle reads
        // again.
        std::ofstream out(name, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char *>(added.data()), static_cast<std::streamsize>(added.size()));
    }
    ASSERT_EQ(KernelReadFile(handle, got.data(), 200), 50);
    got.resize(50);
    EXPECT_EQ(got, added);
    // 100 bytes and then 50; the read that answered 0 in between moved nothing.
    EXPECT_EQ(KernelSeekFile(handle, 0, KERNEL_SEEK_CUR), 150);
    EXPECT_EQ(KernelCloseFile(handle), 0);
}

}  // namespace
