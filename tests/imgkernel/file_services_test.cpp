/*
 * Checks the kernel's file services against what the standard library and the system see of the
 * same files: content, permissions, positions, handle numbers and refusals. Each test works in a
 * ScratchDir of its own and compares the open file count with the value at its start, not with
 * zero, so handles already open in the process do not matter. The small read helpers turn a failed
 * read into an empty vector or -1, which then differs from the expected bytes.
 */
#include <gtest/gtest.h>

#include <set>

#include <sys/stat.h>

#include "imgkernel.h"
#include "imgkernel_extras.h"
#include "kernel_test_support.h"

namespace {

// Copies from `from` up to but not including `to`; both must lie within `bytes`, as nothing checks
// them here.
std::vector<uint8_t> Slice(const std::vector<uint8_t> &bytes, size_t from, size_t to) {
    return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// The result is cut to the count the kernel reported, so one comparison covers length and content:
// a short read gives a shorter vector, a failed one an empty vector.
std::vector<uint8_t> ReadExactly(int32_t handle, uint32_t count) {
    std::vector<uint8_t> bytes(count);
    int32_t got = KernelReadFile(handle, bytes.data(), count);
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}

// The byte at the current position, which stays where it was; -1 at the end.
int ByteHere(int32_t handle) {
    uint8_t byte = 0;
    if (KernelReadFile(handle, &byte, 1) != 1) return -1;
    // Only a read that delivered its byte has moved the position, so the step back comes after the
    // early return; at the end it would leave the handle one byte too early.
    KernelSeekFile(handle, -1, KERNEL_SEEK_CUR);
    return byte;
}

// On Linux this directory has one entry for each descriptor the process has open. Listing it takes
// a descriptor too, which is counted alike in each call, so only the difference between two calls
// has a meaning.
size_t OpenDescriptorCount() {
    auto entries = std::filesystem::directory_iterator("/proc/self/fd");
    return static_cast<size_t>(std::distance(begin(entries), end(entries)));
}

TEST(KernelFiles, WrittenFileReadsBackThroughTheModulesOpens) {
    ScratchDir dir;
    std::string name = dir.File("round.bmp");
    std::vector<uint8_t> header = Pattern(54, 1);
    std::vector<uint8_t> pixels = Pattern(3000, 2);
    int32_t openBefore = KernelOpenFileCount();

    int32_t out = OpenForWriting(name);
    ASSERT_GE(out, 0);
    EXPECT_EQ(WriteBytes(out, header), 54);
    EXPECT_EQ(WriteBytes(out, pixels), 3000);
    EXPECT_EQ(KernelCloseFile(out), 0);
    std::vector<uint8_t> whole = header;
    whole.insert(whole.end(), pixels.begin(), pixels.end());
    EXPECT_EQ(ReadWholeFile(name), whole);

    int32_t in = OpenForReading(name);
    ASSERT_GE(in, 0);
    EXPECT_EQ(ReadExactly(in, 54), header);
    // Passes over the 54 header bytes and the first 1000 pixel bytes, which leaves exactly 2000 to
    // read. The seek to 0 after that goes back over bytes already read.
    EXPECT_EQ(KernelSeekFile(in, 54 + 1000, KERNEL_SEEK_SET), 1054);
    EXPECT_EQ(ReadExactly(in, 2000), Slice(pixels, 1000, 3000));
    EXPECT_EQ(KernelSeekFile(in, 0, KERNEL_SEEK_SET), 0);
    EXPECT_EQ(ReadExactly(in, 54), header);
    EXPECT_EQ(KernelCloseFile(in), 0);
    EXPECT_EQ(KernelOpenFileCount(), openBefore);
}

TEST(KernelFiles, CreatingAnExistingFileReplacesItsContent) {
    ScratchDir dir;
    std::string name = dir.File("old.bmp");
    // The old content is longer than the new one: a create that only wrote over the start would
    // leave 4990 old bytes behind and fail the last comparison.
    WriteWholeFile(name, Pattern(5000, 3));
    std::vector<uint8_t> fresh = Pattern(10, 4);

    int32_t out = OpenForWriting(name);
    ASSERT_GE(out, 0);
    EXPECT_EQ(WriteBytes(out, fresh), 10);
    EXPECT_EQ(KernelCloseFile(out), 0);
    EXPECT_EQ(ReadWholeFile(name), fresh);
}

TEST(KernelFiles, CreatedFileIsAnOrdinaryWritableFileUnderTheUmask) {
    struct UmaskCase {
        mode_t umask;
        mode_t permissions;
    };
    // The expected permissions are 0666 without the umask's bits: 0666 and 027 give 0640.
    const UmaskCase cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}};
    ScratchDir dir;
    for (const UmaskCase &c : cases) {
        // Each case needs a name not used before, because the umask matters only when a file is
        // created. The number is printed in decimal, so 022 makes made-under-18.
        std::string name = dir.File("made-under-" + std::to_string(c.umask));
        mode_t previous = umask(c.umask);
        int32_t out = OpenForWriting(name);
        // The umask belongs to the whole process, so it is put back before the assertion, which
        // may leave the test.
        umask(previous);
        ASSERT_GE(out, 0);
        EXPECT_EQ(KernelCloseFile(out), 0);
        struct stat info {};
        ASSERT_EQ(stat(name.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        // The mask 07777 keeps the set-user-ID, set-group-ID and sticky bits beside the nine
        // permission bits, so one of those being set fails the case too.
        EXPECT_EQ(info.st_mode & 07777, c.permissions) << "umask " << std::oct << c.umask;
    }
}

TEST(KernelFiles, OpeningWhatIsNoOrdinaryFileFails) {
    ScratchDir dir;
    int32_t openBefore = KernelOpenFileCount();
    struct OpenCase {
        std::string name;
        uint32_t flags;
        uint32_t mode;
    };
    // POSIX lets a directory be opened for reading, so refusing the third case takes more than a
    // plain open; for writing, the system refuses a directory itself.
    const OpenCase cases[] = {
        {dir.File("missing.bmp"), KERNEL_OPEN_READ, KERNEL_MODE_READ},
        {dir.File("no-such-dir/new.bmp"), KERNEL_OPEN_WRITE, KERNEL_MODE_WRITE},
        {dir.path.string(), KERNEL_OPEN_READ, KERNEL_MODE_READ},
        {dir.path.string(), KERNEL_OPEN_WRITE, KERNEL_MODE_WRITE},
        {"", KERNEL_OPEN_READ, KERNEL_MODE_READ},
    };
    for (const OpenCase &c : cases) {
        EXPECT_LT(KernelOpenFile(c.name.c_str(), c.flags, c.mode), 0) << c.name << " flags " << std::hex << c.flags;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing.bmp"))) << "a read open created the file";
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
    EXPECT_EQ(KernelOpenFileCount(), openBefore);
}

TEST(KernelFiles, ReadOnlyHandleRefusesWritesAndStillReads) {
    ScratchDir dir;
    std::string name = dir.File("input.bmp");
    std::vector<uint8_t> content = Pattern(100, 5);
    WriteWholeFile(name, content);

    // One byte, the file's own length, and more than the 64 KiB write block that
    // read_ahead_test.cpp names. The write itself has to report the refusal in each case, and the
    // close must not fail afterwards over bytes that were held back.
    for (size_t size : {1u, 100u, 70000u}) {
        int32_t in = OpenForReading(name);
        ASSERT_GE(in, 0);
        EXPECT_LT(WriteBytes(in, Pattern(size, 6)), 0) << size << " bytes";
        // Reading all 100 bytes also shows that the refused write left the position at 0.
        EXPECT_EQ(ReadExactly(in, 100), content) << "after a write of " << size;
        EXPECT_EQ(KernelCloseFile(in), 0) << "after a write of " << size;
        EXPECT_EQ(ReadWholeFile(name), content) << "after a write of " << size;
    }
}

TEST(KernelFiles, ReadAtTheEndIsShortThenZero) {
    ScratchDir dir;
    std::string name = dir.File("ten.bin");
    std::vector<uint8_t> content = Pattern(10, 7);
    WriteWholeFile(name, content);

    int32_t in = OpenForReading(name);
    ASSERT_GE(in, 0);
    EXPECT_EQ(ReadExactly(in, 4), Slice(content, 0, 4));
    std::vector<uint8_t> tail(8, 0xEE);
    // Four of the ten bytes are gone, so a request for 8 is answered with 6. From then on the
    // answer is 0, which tells the end of the file from a failure, which is negative.
    EXPECT_EQ(KernelReadFile(in, tail.data(), 8), 6);
    EXPECT_EQ(Slice(tail, 0, 6), Slice(content, 4, 10));
    EXPECT_EQ(KernelReadFile(in, tail.data(), 8), 0);
    EXPECT_EQ(KernelReadFile(in, tail.data(), 1), 0);
    EXPECT_EQ(KernelCloseFile(in), 0);
}

TEST(KernelFiles, SeekAnswersTheNewPositionAndAFailedSeekStaysPut) {
    struct SeekStep {
        int32_t offset;
        int32_t origin;
        int32_t result;  // -1: the seek fails
    };
    // Each step starts where the last successful one ended. From 1000, -990 leads to 10; the next
    // three would land below 0 and fail, so 5 from the unchanged 10 gives 15. Positions past the
    // file's 100 bytes are accepted up to INT32_MAX, from where one step more fails.
    const SeekStep steps[] = {
        {40, KERNEL_SEEK_SET, 40},   {10, KERNEL_SEEK_CUR, 50},        {-20, KERNEL_SEEK_CUR, 30},
        {0, KERNEL_SEEK_CUR, 30},    {0, KERNEL_SEEK_SET, 0},          {99, KERNEL_SEEK_SET, 99},
        {100, KERNEL_SEEK_SET, 100}, {1000, KERNEL_SEEK_SET, 1000},    {-990, KERNEL_SEEK_CUR, 10},
        {-1, KERNEL_SEEK_SET, -1},   {-11, KERNEL_SEEK_CUR, -1},       {INT32_MIN, KERNEL_SEEK_SET, -1},
        {5, KERNEL_SEEK_CUR, 15},    {INT32_MAX, KERNEL_SEEK_CUR, -1}, {INT32_MAX, KERNEL_SEEK_SET, INT32_MAX},
        {1, KERNEL_SEEK_CUR, -1},    {20, KERNEL_SEEK_SET, 20},
    };
    ScratchDir dir;
    std::string name = dir.File("hundred.bin");
    std::vector<uint8_t> content = Pattern(100, 8);
    WriteWholeFile(name, content);

    int32_t in = OpenForReading(name);
    ASSERT_GE(in, 0);
    int32_t position = 0;
    for (const SeekStep &step : steps) {
        int32_t result = KernelSeekFile(in, step.offset, step.origin);
        if (step.result < 0) {
            EXPECT_LT(result, 0) << "seek " << step.offset << " from " << step.origin;
        } else {
            EXPECT_EQ(result, step.result) << "seek " << step.offset << " from " << step.origin;
            position = step.result;
        }
        // A relative seek of 0 asks for the position without changing it, after a failed step as
        // well. The byte read there shows that reads go on from the same place: at 99 it is the
        // last of the content, from 100 on there is none.
        EXPECT_EQ(KernelSeekFile(in, 0, KERNEL_SEEK_CUR), position) << "after seek " << step.offset;
        EXPECT_EQ(ByteHere(in), position < 100 ? content[static_cast<size_t>(position)] : -1) << "at " << position;
    }
    EXPECT_EQ(KernelCloseFile(in), 0);
}

TEST(KernelFiles, HandlesAreSmallAndComeBackAfterClose) {
    ScratchDir dir;
    // With n handles open already, the next eight all fit below n + 8.
    int32_t openBefore = KernelOpenFileCount();
    std::string name = dir.File("shared.bin");
    WriteWholeFile(name, Pattern(16, 9));

    std::vector<int32_t> handles;
    for (int i = 0; i < 8; ++i) handles.push_back(OpenForReading(name));
    // The set keeps one copy of each value, so a size of 8 means that the eight opens of one file
    // gave eight different handles.
    EXPECT_EQ(std::set<int32_t>(handles.begin(), handles.end()).size(), 8u);
    for (int32_t handle : handles) {
        EXPECT_GE(handle, 0);
        EXPECT_LT(handle, openBefore + 8) << "eight open files";
    }
    EXPECT_EQ(KernelOpenFileCount(), openBefore + 8);

    EXPECT_EQ(KernelCloseFile(handles[3]), 0);
    EXPECT_EQ(KernelCloseFile(handles[5]), 0);
    // Both freed numbers have to come back, but in either order, hence the sets. A failed open or
    // a new number would make them differ.
    std::set<int32_t> reopened = {OpenForReading(name), OpenForReading(name)};
    EXPECT_EQ(reopened, (std::set<int32_t>{handles[3], handles[5]}));
    for (int32_t handle : reopened) EXPECT_EQ(KernelCloseFile(handle), 0);
    // Handles 3 and 5 are left out, as they were closed again through `reopened`.
    for (size_t i : {0u, 1u, 2u, 4u, 6u, 7u}) EXPECT_EQ(KernelCloseFile(handles[i]), 0);
    EXPECT_EQ(KernelOpenFileCount(), openBefore);

    for (int cycle = 0; cycle < 3000; ++cycle) {
        int32_t handle = OpenForReading(name);
        ASSERT_GE(handle, 0) << "cycle " << cycle;
        // With n handles open the next number may be n at most, so a number lost at a close shows
        // soon and not only when the table has run full.
        ASSERT_LT(handle, openBefore + 1) << "cycle " << cycle;
        ASSERT_EQ(KernelCloseFile(handle), 0) << "cycle " << cycle;
    }
}

TEST(KernelFiles, FullHandleTableRefusesWithoutKeepingTheDescriptor) {
    ScratchDir dir;
    std::string name = dir.File("many.bin");
    WriteWholeFile(name, Pattern(4, 10));
    size_t descriptorsBefore = OpenDescriptorCount();
    int32_t openBefore = KernelOpenFileCount();

    std::vector<int32_t> handles;
    // The loop is meant to end at the kernel's refusal; 4096 only keeps it finite, and a run that
    // gets that far fails the assertion below.
    for (int attempt = 0; attempt < 4096; ++attempt) {
        int32_t handle = OpenForReading(name);
        if (handle < 0) break;
        handles.push_back(handle);
    }
    ASSERT_LT(handles.size(), 4096u) << "the handle table never filled";
    // One descriptor for each handle kept and none for the open that was refused, even if that
    // open had reached the file before the table proved full.
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore + handles.size());
    EXPECT_EQ(KernelOpenFileCount(), openBefore + static_cast<int32_t>(handles.size()));
    for (int32_t handle : handles) EXPECT_EQ(KernelCloseFile(handle), 0);
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);
    EXPECT_EQ(KernelOpenFileCount(), openBefore);
}

TEST(KernelFiles, InvalidOrClosedHandleFailsInEveryService) {
    ScratchDir dir;
    std::string name = dir.File("closed.bin");
    WriteWholeFile(name, Pattern(50, 11));
    int32_t openBefore = KernelOpenFileCount();
    int32_t closed = OpenForReading(name);
    ASSERT_GE(closed, 0);
    EXPECT_EQ(KernelCloseFile(closed), 0);
    EXPECT_LT(KernelCloseFile(closed), 0) << "double close";

    uint8_t buffer[8] = {};
    // No file may be opened between the close above and this loop: the number in `closed` could be
    // given out again, and the calls would then reach a live file.
    for (int32_t handle : {closed, -1, INT32_MIN, 1024, 4096, INT32_MAX}) {
        EXPECT_LT(KernelReadFile(handle, buffer, sizeof buffer), 0) << handle;
        EXPECT_LT(KernelWriteFile(handle, buffer, sizeof buffer), 0) << handle;
        EXPECT_LT(KernelSeekFile(handle, 0, KERNEL_SEEK_SET), 0) << handle;
        EXPECT_LT(KernelCloseFile(handle), 0) << handle;
    }
    EXPECT_EQ(KernelOpenFileCount(), openBefore);
}

}  // namespace
