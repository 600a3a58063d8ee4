// The kernel's files beyond 2 and 4 GiB, made sparse so that they cost next
// to no disk: reads go on through both limits, seeks answer only positions a
// signed 32-bit value holds and leave the handle where it was otherwise, and
// writes go on past 2 GiB. The files are made and checked with the system's
// 64-bit calls, not through the kernel.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "imgkernel.h"
#include "kernel_test_support.h"

namespace {

constexpr int64_t TWO_GIB = int64_t{1} << 31;
constexpr int64_t FOUR_GIB = int64_t{1} << 32;
constexpr uint32_t PIECE = 8u << 20;
constexpr int32_t SEEK_FROM_END = 2;  // the kernel's origin after SET and CUR, which the module never uses

struct Mark {
    int64_t at;
    std::vector<uint8_t> bytes;
};

// A sparse file of `size` bytes holding `marks`; empty, or why the file
// system cannot hold it as a sparse file.
std::string MakeSparseFile(const std::string &name, int64_t size, const std::vector<Mark> &marks) {
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_LARGEFILE | O_CLOEXEC, 0644);
    if (fd < 0) return std::string("the file cannot be made: ") + std::strerror(errno);
    std::string why;
    if (ftruncate64(fd, size) != 0) why = "the file system holds no file of " + std::to_string(size) + " bytes";
    for (const Mark &mark : marks) {
        if (why.empty() && pwrite64(fd, mark.bytes.data(), mark.bytes.size(), mark.at) != ssize_t(mark.bytes.size()))
            why = std::string("the file cannot be written: ") + std::strerror(errno);
    }
    struct stat64 info {};
    if (why.empty() && (fstat64(fd, &info) != 0 || info.st_blocks * 512 > size / 16))
        why = "the file system holds no sparse files";
    close(fd);
    return why;
}

std::vector<uint8_t> BytesAt(const std::string &name, int64_t at, size_t count) {
    std::vector<uint8_t> bytes(count);
    int fd = open(name.c_str(), O_RDONLY | O_LARGEFILE | O_CLOEXEC);
    ssize_t got = fd >= 0 ? pread64(fd, bytes.data(), count, at) : -1;
    if (fd >= 0) close(fd);
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}

int64_t SizeOf(const std::string &name) {
    struct stat64 info {};
    return stat64(name.c_str(), &info) == 0 ? info.st_size : -1;
}

std::vector<uint8_t> Read(int32_t handle, uint32_t count) {
    std::vector<uint8_t> bytes(count);
    int32_t got = KernelReadFile(handle, bytes.data(), count);
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}

// Reads and drops `count` bytes in large pieces, as the module reads rows;
// false at a read that falls short.
bool Pass(int32_t handle, int64_t count) {
    std::vector<uint8_t> piece(PIECE);
    while (count > 0) {
        uint32_t asked = count < PIECE ? static_cast<uint32_t>(count) : PIECE;
        if (KernelReadFile(handle, piece.data(), asked) != static_cast<int32_t>(asked)) return false;
        count -= asked;
    }
    return true;
}

TEST(KernelLargeFiles, ReadsGoOnThroughTwoAndFourGibAndSeeksAnswerOnlySignedPositions) {
    ScratchDir dir;
    const std::string name = dir.File("sparse.bin");
    const Mark acrossTwo{TWO_GIB - 3, Pattern(6, 1)};
    const Mark acrossFour{FOUR_GIB - 3, Pattern(6, 2)};
    const Mark last{FOUR_GIB + 4093, Pattern(3, 3)};
    const std::string why = MakeSparseFile(name, FOUR_GIB + 4096, {acrossTwo, acrossFour, last});
    if (!why.empty()) GTEST_SKIP() << why;

    int32_t in = OpenForReading(name);
    ASSERT_GE(in, 0);
    EXPECT_EQ(KernelSeekFile(in, INT32_MAX - 9, KERNEL_SEEK_SET), INT32_MAX - 9);
    EXPECT_EQ(Read(in, 10),
              std::vector<uint8_t>({0, 0, 0, 0, 0, 0, 0, acrossTwo.bytes[0], acrossTwo.bytes[1], acrossTwo.bytes[2]}));
    // At 2^31 the position has no answer: asked for, or by a seek past it,
    // it fails and the reads go on where they were.
    EXPECT_LT(KernelSeekFile(in, 0, KERNEL_SEEK_CUR), 0);
    EXPECT_LT(KernelSeekFile(in, 1, KERNEL_SEEK_CUR), 0);
    EXPECT_LT(KernelSeekFile(in, 0, SEEK_FROM_END), 0);
    EXPECT_EQ(Read(in, 3), std::vector<uint8_t>(acrossTwo.bytes.begin() + 3, acrossTwo.bytes.end()));
    EXPECT_EQ(KernelSeekFile(in, -6, KERNEL_SEEK_CUR), INT32_MAX - 2);
    EXPECT_EQ(Read(in, 6), acrossTwo.bytes);

    ASSERT_TRUE(Pass(in, acrossFour.at - (TWO_GIB + 3)));
    EXPECT_EQ(Read(in, 6), acrossFour.bytes);
    EXPECT_LT(KernelSeekFile(in, -1, KERNEL_SEEK_CUR), 0);
    ASSERT_TRUE(Pass(in, last.at - (FOUR_GIB + 3)));
    std::vector<uint8_t> tail(8, 0xEE);
    EXPECT_EQ(KernelReadFile(in, tail.data(), 8), 3);
    EXPECT_EQ(std::vector<uint8_t>(tail.begin(), tail.begin() + 3), last.bytes);
    EXPECT_EQ(KernelReadFile(in, tail.data(), 8), 0);
    EXPECT_EQ(KernelCloseFile(in), 0);
}

TEST(KernelLargeFiles, WritesGoOnPastTwoGibAndTheFileKeepsEveryByte) {
    ScratchDir dir;
    const std::string name = dir.File("written.bin");
    const std::string why = MakeSparseFile(name, TWO_GIB + 4096, {});
    if (!why.empty()) GTEST_SKIP() << why;

    const int64_t start = INT32_MAX - 99;
    const std::vector<uint8_t> codes = Pattern(2, 4);
    const std::vector<uint8_t> large = Pattern(256 * 1024, 5);  // past 2^31, written with what is gathered
    int32_t out = KernelOpenFile(name.c_str(), KERNEL_OPEN_WRITE, KERNEL_MODE_WRITE);
    ASSERT_GE(out, 0);
    ASSERT_EQ(KernelSeekFile(out, static_cast<int32_t>(start), KERNEL_SEEK_SET), start);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(WriteBytes(out, codes), 2);
    ASSERT_EQ(WriteBytes(out, large), static_cast<int32_t>(large.size()));
    EXPECT_LT(KernelSeekFile(out, 0, KERNEL_SEEK_CUR), 0);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(WriteBytes(out, codes), 2);
    EXPECT_EQ(KernelCloseFile(out), 0);

    const int64_t end = start + 60 + static_cast<int64_t>(large.size()) + 60;
    EXPECT_EQ(SizeOf(name), end);
    EXPECT_EQ(BytesAt(name, start + 58, 2), codes);
    EXPECT_EQ(BytesAt(name, start + 60, large.size()), large);
    EXPECT_EQ(BytesAt(name, end - 2, 2), codes);
}

}  // namespace
