#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bmp/file_layout.h"
#include "bmp/format_rules.h"
#include "bmp_builder.h"
#include "imgkernel.h"
#include "test_kernel.h"
#include "write/header_writer.h"

namespace {

using testkernel::Fault;
using testkernel::Service;

constexpr char FILE_NAME[] = "headers.bmp";

// A colour block as a host hands it over: 8 bytes the module does not use,
// then 256 entries whose reserved bytes are not 0.
std::vector<uint8_t> ColourBlock() {
    // The leading 0xEE bytes would show up in the file if the writer took the table from the start
    // of the block. Entry 3 comes out as 3, 252, 21, 0xA3, so a swapped or shifted byte changes
    // the result.
    std::vector<uint8_t> block(8, 0xEE);
    for (uint32_t i = 0; i < 256; ++i) {
        block.push_back(static_cast<uint8_t>(i));
        block.push_back(static_cast<uint8_t>(255 - i));
        block.push_back(static_cast<uint8_t>(i * 7));
        block.push_back(static_cast<uint8_t>(0xA0 | (i & 0x0F)));
    }
    return block;
}

// One input and the numbers its headers must hold, written as literals so that the test does not
// repeat the writer's arithmetic. For "windows 8-bit", offBits is 14 + 40 + 256 x 4 = 1078,
// imageSize is 3 rows x 8 bytes = 24 and fileSize is their sum, 1102. The resolutions are dots per
// inch x 39.37 rounded to the nearest whole number: 72 gives 2835 and 1 gives 39.
struct HeaderCase {
    const char *name;
    int32_t variant;
    int32_t depth;
    int32_t width;
    int32_t height;
    int32_t bytesPerLine;
    int32_t xDpi;
    int32_t yDpi;
    // What the file must say.
    uint32_t offBits;
    // Height times bytesPerLine modulo 2^32. A height of -2 with 8 bytes per line gives
    // 0xFFFFFFF0, and adding the offset 1078 wraps the file size to 0x426.
    uint32_t imageSize;
    uint32_t fileSize;
    uint32_t compression;
    uint32_t xPpm;
    uint32_t yPpm;
    uint32_t entries;  // colour-table entries written
};

FltBitmap RowInfo(const HeaderCase &c) {
    FltBitmap rowInfo{};
    rowInfo.width = c.width;
    rowInfo.height = c.height;
    rowInfo.bitsPerPixel = 99;  // the writer takes the depth from its argument
    rowInfo.bytesPerLine = c.bytesPerLine;
    rowInfo.xResolution = c.xDpi;
    rowInfo.yResolution = c.yDpi;
    return rowInfo;
}

// Assembles the expected file from the case's literals, little-endian field by field. The core
// layout returns early because it has no compression, size or resolution fields, which is why
// those cases list 0 for a resolution although they pass 72 and 96 dpi.
std::vector<uint8_t> ExpectedHeaders(const HeaderCase &c, const std::vector<uint8_t> &block) {
    ByteWriter w;
    w.u8('B').u8('M').u32(c.fileSize).u16(0).u16(0).u32(c.offBits);
    if (c.variant == FLT_HDR_OS2_CORE) {
        // The core header stores 16-bit dimensions, so only the low halves survive: 70000 becomes
        // 4464 and 65537 becomes 1. The image and file sizes of that case still count all 65537
        // rows.
        w.u32(12).u16(static_cast<uint32_t>(c.width) & 0xFFFFu).u16(static_cast<uint32_t>(c.height) & 0xFFFFu);
        w.u16(1).u16(static_cast<uint32_t>(c.depth));
        // Core entries are three bytes long. Index 8 skips the block's unused lead, and the fourth
        // byte of each host entry is dropped.
        for (uint32_t i = 0; i < c.entries; ++i) w.raw({block[8 + 4 * i], block[9 + 4 * i], block[10 + 4 * i]});
        return w.bytes;
    }
    // clang-format off
    w.u32(c.variant == FLT_HDR_OS2_LONG ? 64 : 40).s32(c.width).s32(c.height)
        .u16(1).u16(static_cast<uint32_t>(c.depth));
    // The two zeros at the end are the counts of used and of important colours; zero stands for
    // the full table of the depth.
    w.u32(c.compression).u32(c.imageSize).u32(c.xPpm).u32(c.yPpm).u32(0).u32(0);
    // clang-format on
    if (c.variant == FLT_HDR_OS2_LONG) w.zeros(24);
    // Here entries keep all four bytes, the reserved one included. With no entries the range is
    // empty and nothing is added.
    w.raw(std::vector<uint8_t>(block.begin() + 8, block.begin() + 8 + 4 * c.entries));
    return w.bytes;
}

// Gives the size of each write in order, so the test also pins how the output is divided. "windows
// 8-bit" gives 14, 40, 1024, while "core 4-bit" gives 14, 12 and then sixteen writes of 3.
std::vector<uint32_t> ExpectedWrites(const HeaderCase &c) {
    std::vector<uint32_t> writes = {14, c.variant == FLT_HDR_OS2_CORE   ? 12u
                                        : c.variant == FLT_HDR_OS2_LONG ? 64u
                                                                        : 40u};
    // A direct-colour file must show no third write at all, not even one of zero bytes.
    if (c.entries == 0) return writes;
    if (c.variant == FLT_HDR_OS2_CORE) {
        writes.insert(writes.end(), c.entries, 3u);
    } else {
        writes.push_back(4 * c.entries);
    }
    return writes;
}

// clang-format off
const HeaderCase HEADER_CASES[] = {
    // name                  variant              depth width height bpl  xdpi ydpi  offBits imageSize fileSize  compr xppm  yppm  entries
    {"windows 8-bit",        FLT_HDR_WINDOWS,     8,    5,    3,     8,   72,  96,   1078,   24,       1102,     0,    2835, 3780, 256},
    {"windows 4-bit",        FLT_HDR_WINDOWS,     4,    9,    2,     8,   300, 1,    118,    16,       134,      0,    11811, 39,  16},
    {"windows 1-bit",        FLT_HDR_WINDOWS,     1,    33,   1,     8,   0,   0,    62,     8,        70,       0,    0,    0,    2},
    {"windows 24-bit",       FLT_HDR_WINDOWS,     24,   3,    4,     12,  72,  72,   54,     48,       102,      0,    2835, 2835, 0},
    {"windows 16-bit",       FLT_HDR_WINDOWS,     16,   3,    2,     8,   96,  0,    54,     16,       70,       0,    3780, 0,    0},
    {"windows 32-bit",       FLT_HDR_WINDOWS,     32,   1,    1,     4,   0,   300,  54,     4,        58,       0,    0,    11811, 0},
    {"rle 8-bit",            FLT_HDR_WINDOWS_RLE, 8,    5,    3,     8,   72,  96,   1078,   24,       1102,     1,    2835, 3780, 256},
    {"rle 4-bit",            FLT_HDR_WINDOWS_RLE, 4,    5,    3,     4,   72,  96,   118,    12,       130,      2,    2835, 3780, 16},
    {"core 1-bit",           FLT_HDR_OS2_CORE,    1,    7,    5,     4,   72,  96,   32,     20,       52,       0,    0,    0,    2},
    {"core 4-bit",           FLT_HDR_OS2_CORE,    4,    7,    5,     4,   72,  96,   74,     20,       94,       0,    0,    0,    16},
    {"core 8-bit",           FLT_HDR_OS2_CORE,    8,    7,    5,     8,   72,  96,   794,    40,       834,      0,    0,    0,    256},
    {"core 24-bit",          FLT_HDR_OS2_CORE,    24,   7,    5,     24,  72,  96,   26,     120,      146,      0,    0,    0,    0},
    {"core above 65535",     FLT_HDR_OS2_CORE,    24,   70000, 65537, 8,  0,   0,    26,     524296,   524322,   0,    0,    0,    0},
    {"long 8-bit",           FLT_HDR_OS2_LONG,    8,    5,    3,     8,   72,  96,   1102,   24,       1126,     0,    2835, 3780, 256},
    {"long 1-bit",           FLT_HDR_OS2_LONG,    1,    5,    3,     4,   72,  96,   86,     12,       98,       0,    2835, 3780, 2},
    {"long 24-bit",          FLT_HDR_OS2_LONG,    24,   5,    3,     16,  0,   0,    78,     48,       126,      0,    0,    0,    0},
    // The image size and the file size wrap modulo 2^32.
    {"image size wraps",     FLT_HDR_WINDOWS,     24,   5,    65537, 65536, 72, 72,  54,     65536,    65590,    0,    2835, 2835, 0},
    {"file size wraps",      FLT_HDR_WINDOWS,     24,   5,    4,  0x3FFFFFFC, 72, 72, 54,    0xFFFFFFF0, 0x26,   0,    2835, 2835, 0},
    {"negative height",      FLT_HDR_WINDOWS,     8,    5,    -2,    8,   72,  72,   1078,   0xFFFFFFF0, 0x426,  0,    2835, 2835, 256},
    {"long negative height", FLT_HDR_OS2_LONG,    24,   -3,   -2,    8,   72,  72,   78,     0xFFFFFFF0, 0x3E,   0,    2835, 2835, 0},
};
// clang-format on

const HeaderCase &Case(const std::string &name) {
    for (const HeaderCase &c : HEADER_CASES) {
        if (name == c.name) return c;
    }
    // A misspelt name ends the test here instead of quietly testing another case. The references
    // returned point into a constant table, so callers may keep their addresses.
    throw std::invalid_argument(name);
}

// Clears the simulated kernel before each test and checks afterwards that no handle is left open.
class HeaderWriter : public ::testing::Test {
protected:
    void SetUp() override { testkernel::Reset(); }
    void TearDown() override { EXPECT_EQ(testkernel::OpenHandles(), 0); }

    // Opens the file, runs the writer and closes the file whatever status came back, so a failed
    // write leaves no open handle. This puts exactly one call before and one after the writer's
    // own.
    int32_t Write(const HeaderCase &c, const std::vector<uint8_t> &block) {
        int32_t handle = KernelOpenFile(FILE_NAME, KERNEL_OPEN_WRITE, KERNEL_MODE_WRITE);
        FltBitmap rowInfo = RowInfo(c);
        int32_t status = WriteBitmapHeaders(handle, &rowInfo, c.depth, c.variant, block.data());
        KernelCloseFile(handle);
        return status;
    }

    // The writes the writer made, without the test's own open and close.
    static std::vector<testkernel::Call> WriterCalls() {
        // Needs a log that holds a single Write since the last Reset. On an empty log the two
        // iterator steps would leave the vector.
        std::vector<testkernel::Call> calls = testkernel::Calls();
        return std::vector<testkernel::Call>(calls.begin() + 1, calls.end() - 1);
    }
};

TEST_F(HeaderWriter, WritesEachVariantAndDepthFieldByField) {
    const std::vector<uint8_t> block = ColourBlock();
    for (const HeaderCase &c : HEADER_CASES) {
        SCOPED_TRACE(c.name);
        // Without this, the calls of the previous case would still be in the log and WriterCalls
        // would count them as the writer's.
        testkernel::Reset();
        ASSERT_EQ(Write(c, block), FLT_OK);
        EXPECT_EQ(testkernel::FileBytes(FILE_NAME), ExpectedHeaders(c, block));
        std::vector<uint32_t> writes;
        for (const testkernel::Call &call : WriterCalls()) {
            EXPECT_EQ(call.service, Service::Write) << "the writer uses no other service";
            writes.push_back(call.amount);
        }
        EXPECT_EQ(writes, ExpectedWrites(c));
    }
}

TEST_F(HeaderWriter, ColourEntriesKeepTheReservedByteTheHostLeft) {
    const std::vector<uint8_t> block = ColourBlock();
    const HeaderCase &windows8 = Case("windows 8-bit");
    ASSERT_EQ(Write(windows8, block), FLT_OK);
    std::vector<uint8_t> file = testkernel::FileBytes(FILE_NAME);
    // Must hold before the indexing below. The table starts at 14 + 40 = 54, so entry 255 starts
    // at 54 + 1020 and its reserved byte is the last of the 1078.
    ASSERT_EQ(file.size(), 1078u);
    EXPECT_EQ(file[54 + 3], 0xA0);
    EXPECT_EQ(file[54 + 4 * 255 + 3], 0xAF);
    EXPECT_EQ(file[54 + 4 * 255], 255);
}

TEST_F(HeaderWriter, ShortWriteAnywhereStopsAtOnce) {
    const std::vector<uint8_t> block = ColourBlock();
    // Three writes, eighteen (a core table entry by entry) and two.
    const HeaderCase *cases[] = {&Case("windows 8-bit"), &Case("core 4-bit"), &Case("long 24-bit")};
    for (const HeaderCase *c : cases) {
        // The fault-free write count bounds the loop, so each write position of the case gets its
        // turn, the last one included.
        const size_t writes = ExpectedWrites(*c).size();
        for (uint32_t failing = 0; failing < writes; ++failing) {
            for (Fault fault : {Fault::Short, Fault::Fail}) {
                SCOPED_TRACE(::testing::Message()
                             << c->name << ", write " << failing << (fault == Fault::Short ? " short" : " failing"));
                testkernel::Reset();
                testkernel::FailService(Service::Write, failing, fault);
                EXPECT_EQ(Write(*c, block), FLT_ERR_WRITE);
                // The write that fails is logged too: a fault at index 0 leaves one call, a fault
                // at index 2 leaves three.
                EXPECT_EQ(WriterCalls().size(), failing + 1u) << "nothing is attempted after the short write";
            }
        }
    }
}

TEST_F(HeaderWriter, BytesBeforeAShortWriteStayInTheFile) {
    const std::vector<uint8_t> block = ColourBlock();
    const HeaderCase &windows8 = Case("windows 8-bit");
    // Index 2 is the third write, the 1024-byte colour table. Both headers and 1023 table bytes
    // remain, 1077 bytes in all.
    testkernel::FailService(Service::Write, 2, Fault::Short);
    EXPECT_EQ(Write(windows8, block), FLT_ERR_WRITE);
    std::vector<uint8_t> expected = ExpectedHeaders(windows8, block);
    expected.pop_back();  // the short write accepted all but one byte
    EXPECT_EQ(testkernel::FileBytes(FILE_NAME), expected);
}

TEST_F(HeaderWriter, PixelDataStartsWhereTheHeadersEnd) {
    for (const HeaderCase &c : HEADER_CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SavedPixelDataOffset(c.variant, c.depth), c.offBits);
    }
}

// The true lengths of a compressed file go in after its codes: bfSize and
// biSizeImage, each by one seek from the start and one 4-byte write.
class TrueLengths : public HeaderWriter {
protected:
    static constexpr uint32_t PIXEL_OFFSET = 118;

    // A file of `length` bytes of 0xAA, written with one write, then the
    // lengths set in it.
    int32_t Patch(uint32_t length, uint64_t stated) {
        int32_t handle = KernelOpenFile(FILE_NAME, KERNEL_OPEN_WRITE, KERNEL_MODE_WRITE);
        const std::vector<uint8_t> bytes(length, 0xAA);
        KernelWriteFile(handle, bytes.data(), length);
        const uint64_t before = testkernel::CallCount();
        int32_t status = WriteTrueLengths(handle, PIXEL_OFFSET, stated);
        const std::vector<testkernel::Call> calls = testkernel::Calls();
        patchCalls.assign(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
        KernelCloseFile(handle);
        return status;
    }

    std::vector<testkernel::Call> patchCalls;
};

TEST_F(TrueLengths, SetsTheFileSizeThenTheImageSize) {
    ASSERT_EQ(Patch(200, 200), FLT_OK);
    const std::vector<uint8_t> file = testkernel::FileBytes(FILE_NAME);
    ASSERT_EQ(file.size(), 200u);
    std::vector<uint8_t> expected(200, 0xAA);
    ByteWriter fileSize, imageSize;
    fileSize.u32(200);
    imageSize.u32(200 - PIXEL_OFFSET);
    std::copy(fileSize.bytes.begin(), fileSize.bytes.end(), expected.begin() + 2);
    std::copy(imageSize.bytes.begin(), imageSize.bytes.end(), expected.begin() + 34);
    EXPECT_EQ(file, expected);
    ASSERT_EQ(patchCalls.size(), 4u);
    const Service order[] = {Service::Seek, Service::Write, Service::Seek, Service::Write};
    const uint32_t amounts[] = {2, 4, 34, 4};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(patchCalls[i].service, order[i]);
        EXPECT_EQ(patchCalls[i].amount, amounts[i]);
        if (order[i] == Service::Seek) {
            EXPECT_EQ(patchCalls[i].origin, KERNEL_SEEK_SET);
        }
    }
}

TEST_F(TrueLengths, FieldsStayAsFirstWrittenWhereTheOutputCannotSeek) {
    struct SeekCase {
        const char *name;
        uint32_t failingSeek;
        Fault fault;
        bool fileSizeSet;
    };
    const SeekCase cases[] = {
        {"first seek refused", 0, Fault::Fail, false},
        {"first seek lands elsewhere", 0, Fault::Elsewhere, false},
        {"second seek refused", 1, Fault::Fail, true},
    };
    for (const SeekCase &c : cases) {
        SCOPED_TRACE(c.name);
        testkernel::Reset();
        testkernel::FailService(Service::Seek, c.failingSeek, c.fault);
        ASSERT_EQ(Patch(200, 200), FLT_OK);
        const std::vector<uint8_t> file = testkernel::FileBytes(FILE_NAME);
        ASSERT_EQ(file.size(), 200u);
        EXPECT_EQ(file[2], c.fileSizeSet ? 200 : 0xAA);
        EXPECT_EQ(file[34], 0xAA) << "biSizeImage as first written";
        size_t writes = 0;
        for (const testkernel::Call &call : patchCalls) writes += call.service == Service::Write;
        EXPECT_EQ(writes, c.fileSizeSet ? 1u : 0u) << "nothing is written where no seek landed";
    }
}

TEST_F(TrueLengths, ShortWriteIsAFailure) {
    for (uint32_t failing : {0u, 1u}) {
        for (Fault fault : {Fault::Short, Fault::Fail}) {
            SCOPED_TRACE(::testing::Message()
                         << "write " << failing << (fault == Fault::Short ? " short" : " failing"));
            testkernel::Reset();
            testkernel::FailService(Service::Write, failing + 1, fault);  // after the test's own write
            EXPECT_EQ(Patch(200, 200), FLT_ERR_WRITE);
            EXPECT_EQ(patchCalls.size(), 2u * failing + 2u) << "nothing is attempted after the short write";
        }
    }
}

TEST_F(TrueLengths, FileOf4GiBOrMoreKeepsTheFieldsAsFirstWritten) {
    ASSERT_EQ(Patch(200, uint64_t{1} << 32), FLT_OK);
    EXPECT_TRUE(patchCalls.empty());
    EXPECT_EQ(testkernel::FileBytes(FILE_NAME), std::vector<uint8_t>(200, 0xAA));
}

}  // namespace
