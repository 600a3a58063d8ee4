/*
 * Checks that gathering writes in a block before they go to the file changes neither the bytes
 * stored nor the errors reported. The first tests write patterns in chosen sizes, with seeks
 * between some of them, and compare the file with the expected bytes. The KernelWriteErrors tests
 * use a device that opens but refuses data, to see which call first reports the loss. There the
 * error must stay with the handle: later writes fail, and so does the close. Sizes are chosen
 * around BUFFER_SIZE, since the path a write takes depends on how much room the block has left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "imgkernel.h"
#include "imgkernel_extras.h"
#include "kernel_test_support.h"

namespace {

// Has to match the size of the kernel's own block; the schedules and error cases aim at its exact
// edge and would miss it otherwise.
constexpr size_t BUFFER_SIZE = 64 * 1024;
// A Linux device that can be opened for writing but answers writes with "no space left".
const char *const FULL_DEVICE = "/dev/full";

struct WriteSchedule {
    const char *name;
    std::vector<size_t> sizes;
};

// Goes round the cycle until the sizes add up to at least total. The last size is not trimmed, so
// the sum may overshoot: {1, 3, 7} with total 5 gives 1, 3, 7, which is 11. The cycle needs at
// least one nonzero size, or the loop could not finish.
std::vector<size_t> Repeated(std::vector<size_t> cycle, size_t total) {
    std::vector<size_t> sizes;
    for (size_t done = 0, i = 0; done < total; ++i) {
        sizes.push_back(cycle[i % cycle.size()]);
        done += sizes.back();
    }
    return sizes;
}

std::vector<size_t> Join(std::vector<size_t> first, const std::vector<size_t> &second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

size_t Sum(const std::vector<size_t> &sizes) {
    size_t total = 0;
    for (size_t size : sizes) total += size;
    return total;
}

TEST(KernelBufferedWrites, DataWrittenInManyWritesReadsBackExactly) {
    // The sums decide which edge is met. BUFFER_SIZE - 16 bytes of 2-byte codes and then 16 fill
    // the block exactly, and the next 2 start a new one. In "codes across a filling row" the codes
    // come to 64639 bytes, which leaves 897 free, so the row of 2000 runs 1103 bytes past the
    // block.
    const WriteSchedule schedules[] = {
        {"single bytes", Repeated({1}, BUFFER_SIZE + 5000)},
        {"odd sizes", Repeated({1, 3, 7, 250, 999, 4093}, 5 * BUFFER_SIZE)},
        {"around the buffer size", {BUFFER_SIZE - 1, 1, BUFFER_SIZE, 2, BUFFER_SIZE + 1, 10, 2 * BUFFER_SIZE, 5}},
        {"exact halves", {BUFFER_SIZE / 2, BUFFER_SIZE / 2, BUFFER_SIZE / 2, BUFFER_SIZE / 2, 1}},
        // Writes that fill the block go out with what it holds, uncopied.
        {"rows filling the block", Repeated({54, 12288, 12288, 12288, 12288, 12288, 12288}, 6 * BUFFER_SIZE)},
        {"codes up to the brim and over it", Repeated({2}, BUFFER_SIZE + 4)},
        {"codes, then one that fills the block", Join(Repeated({2}, BUFFER_SIZE - 16), {16, 2, 2})},
        {"codes across a filling row", Join(Repeated({2, 1, 16, 17}, BUFFER_SIZE - 900), {2000, 2, 1, 16})},
        {"larger than the block behind gathered bytes", {3, BUFFER_SIZE + 7, 3, 2 * BUFFER_SIZE + 1, 1}},
        // The codes and absolute runs of compressed rows, up to the largest a
        // row writes (254 bytes) and past the short path's 256, across blocks.
        {"codes and runs of every size the short path takes",
         Repeated({2, 17, 2, 1, 31, 2, 2, 254, 1, 256, 2, 128, 257, 16, 2, 3, 100}, 3 * BUFFER_SIZE)},
    };
    ScratchDir dir;
    uint32_t seed = 20;
    for (const WriteSchedule &schedule : schedules) {
        std::string name = dir.File(schedule.name);
        // A new seed for each schedule gives it different data, so bytes left from an earlier one
        // would not match.
        std::vector<uint8_t> data = Pattern(Sum(schedule.sizes), ++seed);
        int32_t out = OpenForWriting(name);
        ASSERT_GE(out, 0) << schedule.name;
        size_t done = 0;
        for (size_t size : schedule.sizes) {
            ASSERT_EQ(KernelWriteFile(out, data.data() + done, static_cast<uint32_t>(size)), static_cast<int32_t>(size))
                << schedule.name << " at " << done;
            done += size;
        }
        // The close comes before the comparison because the last bytes may still be in the block
        // until then.
        EXPECT_EQ(KernelCloseFile(out), 0) << schedule.name;
        EXPECT_EQ(ReadWholeFile(name), data) << schedule.name;

        // Read once more through the kernel, in pieces that do not divide the block size evenly,
        // so some reads straddle its edge.
        int32_t in = OpenForReading(name);
        ASSERT_GE(in, 0) << schedule.name;
        EXPECT_EQ(ReadInPieces(in, 4000), data) << schedule.name;
        EXPECT_EQ(KernelCloseFile(in), 0) << schedule.name;
    }
}

struct Step {
    enum Kind { Write, SeekTo, SeekBy } kind;
    int32_t amount;  // bytes to write, or the seek offset
    size_t piece;    // the size of each write
};

// No write of any size reaches a file through a handle that is closed, out
// of range or given no bytes, also where the handle's block had room: the
// short path finds no room in a closed handle's record, whose block is gone.
TEST(KernelBufferedWrites, ClosedHandleOrMissingBytesTakeNoWriteOfAnySize) {
    // The sizes lie on both sides of the short path's limit of 256, so both ways into the write
    // are refused.
    const uint32_t sizes[] = {1, 2, 3, 16, 17, 200, 256, 257, 5000};
    ScratchDir dir;
    std::string name = dir.File("closed.bin");
    std::vector<uint8_t> data = Pattern(6000, 60);
    std::vector<uint8_t> kept(data.begin(), data.begin() + 100);
    int32_t out = OpenForWriting(name);
    ASSERT_GE(out, 0);
    ASSERT_EQ(WriteBytes(out, kept), 100);  // the block is made and holds bytes
    // Tried while the handle is open and has room, so only the null pointer can be the reason for
    // the refusal.
    for (uint32_t size : sizes) EXPECT_LT(KernelWriteFile(out, nullptr, size), 0) << "no bytes, " << size;
    EXPECT_EQ(KernelCloseFile(out), 0);
    for (uint32_t size : sizes) {
        EXPECT_LT(KernelWriteFile(out, data.data(), size), 0) << "closed, " << size;
        for (int32_t handle : {-1, -2, 1024, 1025, INT32_MIN, INT32_MAX})
            EXPECT_LT(KernelWriteFile(handle, data.data(), size), 0) << "handle " << handle << ", " << size;
    }
    // The first 100 bytes alone must be there: no refused write added a byte or disturbed those
    // already gathered.
    EXPECT_EQ(ReadWholeFile(name), kept);
}

TEST(KernelBufferedWrites, SeeksBetweenWritesPutEveryByteInItsPlace) {
    // The path goes back into written data and past the end. After 70000 bytes it returns to 1000,
    // writes up to 6000, moves on to 66000 and writes to 86000. Bytes at 200000 then make the file
    // 200010 long, and the step of -100010 lands at 100000, inside the gap. Seeks leave piece at
    // 0, since it is not used for them.
    const Step steps[] = {
        {Step::Write, 70000, 100},   {Step::SeekTo, 1000, 0},   {Step::Write, 5000, 7}, {Step::SeekBy, 60000, 0},
        {Step::Write, 20000, 3000},  {Step::SeekTo, 200000, 0}, {Step::Write, 10, 10},  {Step::SeekBy, -100010, 0},
        {Step::Write, 70000, 70000}, {Step::SeekTo, 0, 0},      {Step::Write, 3, 1},
    };
    ScratchDir dir;
    std::string name = dir.File("patched.bin");
    int32_t out = OpenForWriting(name);
    ASSERT_GE(out, 0);
    // Applies the same steps in memory and so supplies both the expected positions and the
    // expected bytes.
    FileModel model;
    uint32_t seed = 30;
    for (const Step &step : steps) {
        if (step.kind == Step::Write) {
            std::vector<uint8_t> data = Pattern(static_cast<size_t>(step.amount), ++seed);
            EXPECT_TRUE(WriteInPieces(out, data.data(), data.size(), step.piece))
                << step.amount << " at " << model.position;
            model.Write(data);
        } else {
            if (step.kind == Step::SeekTo) model.position = step.amount;
            if (step.kind == Step::SeekBy) model.position += step.amount;
            int32_t origin = step.kind == Step::SeekTo ? KERNEL_SEEK_SET : KERNEL_SEEK_CUR;
            // A relative seek has to count bytes still in the block: after 5000 bytes written from
            // 1000, moving by 60000 must return 66000.
            EXPECT_EQ(KernelSeekFile(out, step.amount, origin), static_cast<int32_t>(model.position));
        }
    }
    // The handle reads as well: what is still buffered goes out first.
    EXPECT_EQ(KernelSeekFile(out, 0, KERNEL_SEEK_SET), 0);
    EXPECT_EQ(ReadInPieces(out, 9000), model.bytes);
    EXPECT_EQ(KernelCloseFile(out), 0);
    EXPECT_EQ(ReadWholeFile(name), model.bytes);
}

// Systems without the device skip the error tests instead of failing them.
bool HaveFullDevice() {
    return std::filesystem::exists(FULL_DEVICE);
}

// Ten writes of 100 bytes fit the block with room to spare, so nothing reaches the device before
// the close. The close is then the only call that can tell of the loss, and a caller that ignores
// its result would not learn of it.
TEST(KernelWriteErrors, SmallWritesAreTakenAndTheCloseReportsTheLoss) {
    if (!HaveFullDevice()) GTEST_SKIP() << "no " << FULL_DEVICE;
    int32_t openBefore = KernelOpenFileCount();
    int32_t out = OpenForWriting(FULL_DEVICE);
    ASSERT_GE(out, 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(WriteBytes(out, Pattern(100, 40)), 100);
    EXPECT_LT(KernelCloseFile(out), 0);
    // A close that fails must still give the handle back, or each failed save would use one up.
    EXPECT_EQ(KernelOpenFileCount(), openBefore);
}

// One byte more than the block holds cannot be gathered whole, so the device is met within the
// call itself.
TEST(KernelWriteErrors, WriteLargerThanTheBufferFailsAtOnceAndSoDoEveryLaterWrite) {
    if (!HaveFullDevice()) GTEST_SKIP() << "no " << FULL_DEVICE;
    int32_t out = OpenForWriting(FULL_DEVICE);
    ASSERT_GE(out, 0);
    EXPECT_LT(WriteBytes(out, Pattern(BUFFER_SIZE + 1, 41)), 0);
    // 1 and 100 bytes would fit an empty block, yet they must fail: the file already has a hole in
    // its data.
    for (size_t size : {1u, 100u, 70000u}) EXPECT_LT(WriteBytes(out, Pattern(size, 42)), 0) << size;
    EXPECT_LT(KernelCloseFile(out), 0);
}

TEST(KernelWriteErrors, SmallWritesFailFromTheOneThatMeetsTheError) {
    if (!HaveFullDevice()) GTEST_SKIP() << "no " << FULL_DEVICE;
    int32_t out = OpenForWriting(FULL_DEVICE);
    ASSERT_GE(out, 0);
    std::vector<uint8_t> piece = Pattern(1000, 43);
    // After 65 pieces the block holds 65000 bytes, and the next piece no longer fits. The test
    // does not demand failure at that very write, only before four blocks' worth is accepted; that
    // bound also ends the loop if no error is ever reported.
    size_t accepted = 0;
    while (accepted < 4 * BUFFER_SIZE && WriteBytes(out, piece) == 1000) accepted += 1000;
    EXPECT_LT(accepted, 4 * BUFFER_SIZE) << "no write reported the full device";
    for (size_t size : {1u, 1000u, 70000u}) EXPECT_LT(WriteBytes(out, Pattern(size, 44)), 0) << size;
    EXPECT_LT(KernelCloseFile(out), 0);
}

// Each way a write reaches the device: the writes before it are taken, it
// fails, and so does every write after it and the close.
TEST(KernelWriteErrors, TheWriteThatReachesTheDeviceFailsOnEveryPath) {
    if (!HaveFullDevice()) GTEST_SKIP() << "no " << FULL_DEVICE;
    struct PathCase {
        const char *name;
        std::vector<size_t> taken;  // gathered, accepted
        size_t failing;             // the write that goes out
    };
    // In the first case 65534 gathered bytes and 2 more make exactly 65536, so a block must go out
    // as soon as it is full and not wait for the next write. In the second, 61440 bytes are held
    // and 12288 more pass the end.
    const PathCase cases[] = {
        {"a code that fills the block", Repeated({2}, BUFFER_SIZE - 2), 2},
        {"a row that fills the block", Repeated({12288}, 5 * 12288), 12288},
        {"a row past the block's end", {BUFFER_SIZE - 10}, 100},
        {"larger than the block, behind gathered bytes", {10}, BUFFER_SIZE + 1},
        {"larger than the block, nothing gathered", {}, 2 * BUFFER_SIZE},
    };
    for (const PathCase &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t out = OpenForWriting(FULL_DEVICE);
        ASSERT_GE(out, 0);
        // Asserted, since a failure here would mean the device was met earlier than the case
        // intends.
        for (size_t size : c.taken) ASSERT_EQ(WriteBytes(out, Pattern(size, 50)), static_cast<int32_t>(size));
        EXPECT_LT(WriteBytes(out, Pattern(c.failing, 51)), 0);
        for (size_t size : {1u, 2u, 16u, 100u, 70000u}) EXPECT_LT(WriteBytes(out, Pattern(size, 52)), 0) << size;
        EXPECT_LT(KernelCloseFile(out), 0);
    }
}

// A read or a seek must first put out the 100 gathered bytes, and that is where the device refuses
// them. Their own results are left unchecked; what counts is that the error is remembered, so the
// next write and the close still report it.
TEST(KernelWriteErrors, ReadOrSeekThatPutsOutTheBufferKeepsTheLoss) {
    if (!HaveFullDevice()) GTEST_SKIP() << "no " << FULL_DEVICE;
    for (const char *service : {"read", "seek"}) {
        int32_t out = OpenForWriting(FULL_DEVICE);
        ASSERT_GE(out, 0);
        EXPECT_EQ(WriteBytes(out, Pattern(100, 45)), 100) << service;
        uint8_t byte = 0;
        if (std::strcmp(service, "read") == 0) KernelReadFile(out, &byte, 1);
        else KernelSeekFile(out, 0, KERNEL_SEEK_SET);
        EXPECT_LT(WriteBytes(out, Pattern(10, 46)), 0) << "after a " << service;
        EXPECT_LT(KernelCloseFile(out), 0) << "after a " << service;
    }
}

// The new handle may get the place of the failed one, so the remembered error must not pass on to
// it. More than one block is written, which makes the data go out during the writes as well as at
// the close.
TEST(KernelWriteErrors, HandleOpenedAfterAFailedOneWritesNormally) {
    if (!HaveFullDevice()) GTEST_SKIP() << "no " << FULL_DEVICE;
    int32_t failed = OpenForWriting(FULL_DEVICE);
    ASSERT_GE(failed, 0);
    EXPECT_LT(WriteBytes(failed, Pattern(BUFFER_SIZE + 1, 47)), 0);
    EXPECT_LT(KernelCloseFile(failed), 0);

    ScratchDir dir;
    std::string name = dir.File("after.bin");
    std::vector<uint8_t> data = Pattern(BUFFER_SIZE + 100, 48);
    int32_t out = OpenForWriting(name);
    ASSERT_GE(out, 0);
    EXPECT_TRUE(WriteInPieces(out, data.data(), data.size(), 1000));
    EXPECT_EQ(KernelCloseFile(out), 0);
    EXPECT_EQ(ReadWholeFile(name), data);
}

}  // namespace
