/*
 * Calls fltInfo on bitmap files built in memory and checks the status, the record it fills in and
 * the kernel calls it makes. Records start out filled with 0x5A bytes, so a field that fltInfo
 * leaves alone can be told from one it sets to 0. Most cases go through Query, which resets the
 * test kernel, adds the file, opens it, calls fltInfo and closes the handle again. Tests that need
 * a guard area, a moved file position or a planned fault make the same calls themselves, because
 * Query gives no chance to step in between the open and the call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bmp_builder.h"
#include "imgkernel.h"
#include "test_kernel.h"

namespace {

using testkernel::Service;

// Four bytes of 0x5A read as an int32_t. It has to match the fill byte in UntouchedInfo, or fields
// that were left alone will fail their checks.
constexpr int32_t UNTOUCHED = 0x5A5A5A5A;

struct QueryResult {
    int32_t status;
    FltFileInfo info;
};

// The text starts as "h" and a terminator, so that EXPECT_STREQ can read it even when fltInfo
// wrote no text. An expected text of "h" therefore means "not written".
FltFileInfo UntouchedInfo() {
    FltFileInfo info;
    std::memset(&info, 0x5A, sizeof(info));
    info.compressionText[0] = 'h';
    info.compressionText[1] = '\0';
    return info;
}

// The record is returned by value with its 0x5A fill wherever fltInfo wrote nothing. Height, depth
// and the like are not checked here; a refused file comes back as a status beside the record.
QueryResult Query(const std::vector<uint8_t> &bytes) {
    testkernel::Reset();
    testkernel::AddFile("query.bmp", bytes);
    int32_t handle = KernelOpenFile("query.bmp", KERNEL_OPEN_READ, KERNEL_MODE_READ);
    QueryResult result{0, UntouchedInfo()};
    FltInfoQuery query{};
    query.fileHandle = handle;
    query.fileInfo = &result.info;
    result.status = fltInfo(&query);
    KernelCloseFile(handle);
    return result;
}

// 2835 pixels per metre x 0.0254 is 72.009, reported as 72 per inch. A row of 100 one-byte pixels
// needs no padding, so the uncompressed size is 100 x 50 = 5000 although the file is marked as
// RLE.
BmpFixture Rle8Windows() {
    BmpFixture f;
    f.width = 100;
    f.height = 50;
    f.depth = 8;
    f.compression = 1;
    f.xPelsPerMeter = 2835;
    f.yPelsPerMeter = 2835;
    f.palette = RampPalette(256);
    return f;
}

// The size counts padded rows: 3 pixels of 16 bits take 6 bytes, stored as 8, so 2 rows give 16.
// UNTOUCHED in a resolution means that the field must not be written.
struct Expected {
    int32_t format, width, height, bitsPerPixel, uncompressedSize;
    const char *text;  // compression text after the call
    int32_t colorOrder, xResolution, yResolution;
};

struct RecognisedCase {
    const char *name;
    BmpFixture file;
    Expected expected;
};

// Takes the fixture by value, so a change stays within its own case. The change is a plain
// function pointer, so a lambda passed here cannot capture anything.
BmpFixture With(BmpFixture f, void (*change)(BmpFixture &)) {
    change(f);
    return f;
}

// Colour order is expected as 1 above 8 bits per pixel and 0 otherwise. A negative height keeps
// its sign in the size too: 10 pixels of 24 bits take 32 bytes a row, and 32 x -5 is -160.
TEST(FltInfo, DescribesEveryRecognisedLayout) {
    // clang-format off
    const RecognisedCase cases[] = {
        {"windows rle8", Rle8Windows(), {FLT_FMT_BMP, 100, 50, 8, 5000, "Run Length", 0, 72, 72}},
        {"windows without x resolution",
         With(Rle8Windows(), [](BmpFixture &f) { f.xPelsPerMeter = 0; }),
         {FLT_FMT_BMP, 100, 50, 8, 5000, "Run Length", 0, UNTOUCHED, 72}},
        {"windows 16-bit bit fields",
         With({}, [](BmpFixture &f) { f.width = 3; f.height = 2;
                                      f.depth = 16; f.compression = 3; f.masks = {0xF800, 0x7E0, 0x1F}; }),
         {FLT_FMT_BMP, 3, 2, 16, 16, "h", 1, UNTOUCHED, UNTOUCHED}},
        {"windows 32-bit bit fields",
         With({}, [](BmpFixture &f) { f.width = 3; f.height = 2; f.depth = 32; f.compression = 3; }),
         {FLT_FMT_BMP, 3, 2, 32, 24, "h", 1, UNTOUCHED, UNTOUCHED}},
        {"windows compression 4 at depth 8",
         With(Rle8Windows(), [](BmpFixture &f) { f.compression = 4; }),
         {FLT_FMT_BMP, 100, 50, 8, 5000, "Run Length", 0, 72, 72}},
        {"negative height reported as it is",
         With({}, [](BmpFixture &f) { f.width = 10; f.height = -5; f.depth = 24; }),
         {FLT_FMT_BMP, 10, -5, 24, -160, "h", 1, UNTOUCHED, UNTOUCHED}},
        {"core 24-bit",
         With({}, [](BmpFixture &f) { f.layout = Layout::Core; f.width = 7; f.height = 3;
                                      // The resolution set here must not reach the record: the
                                      // short core header has no field for it.
                                      f.depth = 24; f.xPelsPerMeter = 2835; }),
         {FLT_FMT_OS2_BMP, 7, 3, 24, 72, "h", 1, UNTOUCHED, UNTOUCHED}},
        {"core dimensions are unsigned 16-bit",
         With({}, [](BmpFixture &f) { f.layout = Layout::Core; f.width = 65535; f.height = 40000; f.depth = 1; }),
         {FLT_FMT_OS2_BMP, 65535, 40000, 1, 8192 * 40000, "h", 0, UNTOUCHED, UNTOUCHED}},
        {"long 16 bytes: no compression, no resolutions",
         With({}, [](BmpFixture &f) { f.layout = Layout::Long; f.headerLength = 16; f.width = 4; f.height = 4;
                                      // A 16-byte header ends right after the bit count, so the
                                      // compression 2 set here lies outside it and no text is
                                      // written.
                                      f.depth = 4; f.compression = 2; f.xPelsPerMeter = 2835; }),
         {FLT_FMT_OS2_BMP2, 4, 4, 4, 16, "h", 0, UNTOUCHED, UNTOUCHED}},
        {"long 24 bytes: compression but no resolutions",
         With({}, [](BmpFixture &f) { f.layout = Layout::Long; f.headerLength = 24; f.width = 4; f.height = 4;
                                      // Compression stands at header bytes 16-19 and the
                                      // resolutions at 24-31, so 24 bytes include the first and
                                      // leave out the second.
                                      f.depth = 8; f.compression = 1; f.xPelsPerMeter = 2835; }),
         {FLT_FMT_OS2_BMP2, 4, 4, 8, 16, "Run Length", 0, UNTOUCHED, UNTOUCHED}},
        {"long 64 bytes: resolutions also when 0",
         With({}, [](BmpFixture &f) { f.layout = Layout::Long; f.width = 4; f.height = 1;
                                      // x is stated as 0 and reported as 0, whereas the Windows
                                      // layout leaves the field alone for a 0. For y, 3780 x
                                      // 0.0254 is 96.012, giving 96.
                                      f.depth = 24; f.yPelsPerMeter = 3780; }),
         {FLT_FMT_OS2_BMP2, 4, 1, 24, 12, "h", 1, 0, 96}},
        {"long 124 bytes reported like any long header",
         With({}, [](BmpFixture &f) { f.layout = Layout::Long; f.headerLength = 124; f.width = 2; f.height = 2;
                                      f.depth = 24; }),
         {FLT_FMT_OS2_BMP2, 2, 2, 24, 16, "h", 1, 0, 0}},
        {"array header, core file",
         With({}, [](BmpFixture &f) { f.arrayHeader = true; f.layout = Layout::Core; f.width = 5; f.height = 5;
                                      f.depth = 8; }),
         {FLT_FMT_OS2_BMP, 5, 5, 8, 40, "h", 0, UNTOUCHED, UNTOUCHED}},
        {"array header, long file with resolutions at bytes 52-59",
         With({}, [](BmpFixture &f) { f.arrayHeader = true; f.layout = Layout::Long; f.width = 5; f.height = 5;
                                      // The array header and file header take 14 bytes each, and
                                      // the resolutions start 24 bytes into the info header: 14 +
                                      // 14 + 24 = 52, still inside the 64 bytes fltInfo reads.
                                      // 11811 x 0.0254 is 299.9994, so the 300 also shows rounding
                                      // to nearest.
                                      f.depth = 8; f.xPelsPerMeter = 11811; f.yPelsPerMeter = 2835; }),
         {FLT_FMT_OS2_BMP2, 5, 5, 8, 40, "h", 0, 300, 72}},
    };
    // clang-format on
    for (const RecognisedCase &c : cases) {
        SCOPED_TRACE(c.name);
        QueryResult r = Query(BuildBmp(c.file));
        ASSERT_EQ(r.status, FLT_OK);
        EXPECT_EQ(r.info.format, c.expected.format);
        EXPECT_EQ(r.info.width, c.expected.width);
        EXPECT_EQ(r.info.height, c.expected.height);
        EXPECT_EQ(r.info.bitsPerPixel, c.expected.bitsPerPixel);
        EXPECT_EQ(r.info.uncompressedSize, c.expected.uncompressedSize);
        EXPECT_STREQ(r.info.compressionText, c.expected.text);
        EXPECT_EQ(r.info.rowOrigin, FLT_ORIGIN_BOTTOM_LEFT);
        EXPECT_EQ(r.info.colorOrder, c.expected.colorOrder);
        EXPECT_EQ(r.info.xResolution, c.expected.xResolution);
        EXPECT_EQ(r.info.yResolution, c.expected.yResolution);
    }
}

TEST(FltInfo, RunLengthTextIsElevenBytesAndNothingPastByte79IsWritten) {
    // A byte array needs no alignment, so it starts directly behind the record, and a write past
    // the record's end lands in it.
    struct Padded {
        FltFileInfo info;
        uint8_t after[16];
    } padded;
    // UntouchedInfo is not used here, because its "h" would stand where this test needs plain 0x5A
    // bytes.
    std::memset(&padded, 0x5A, sizeof(padded));
    testkernel::Reset();
    testkernel::AddFile("rle.bmp", BuildBmp(Rle8Windows()));
    int32_t handle = KernelOpenFile("rle.bmp", KERNEL_OPEN_READ, KERNEL_MODE_READ);
    FltInfoQuery query{};
    query.fileHandle = handle;
    query.fileInfo = &padded.info;
    ASSERT_EQ(fltInfo(&query), FLT_OK);
    // Ten letters and the terminator make 11 bytes; the loop below shows that the rest of the text
    // field is not padded.
    EXPECT_EQ(std::memcmp(padded.info.compressionText, "Run Length\0", 11), 0);
    for (int i = 11; i < 20; ++i) EXPECT_EQ(static_cast<uint8_t>(padded.info.compressionText[i]), 0x5A) << i;
    for (uint8_t byte : padded.after) EXPECT_EQ(byte, 0x5A);
    const uint8_t *raw = reinterpret_cast<const uint8_t *>(&padded.info);
    for (int offset : {4, 8, 12, 16, 32, 68}) EXPECT_EQ(raw[offset], 0x5A) << "unused byte " << offset;
}

struct RefusedCase {
    const char *name;
    std::vector<uint8_t> bytes;
    bool formatWritten;  // a long header below 16 bytes writes format, width, height first
};

std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// Core files at depth 16 and long files at depth 32 are refused here, although fltLoad does load
// them. A maintainer should not bring the two depth checks into line without changing these tests.
TEST(FltInfo, RefusesWhatItDoesNotRead) {
    BmpFixture depth2;
    depth2.depth = 2;
    BmpFixture core16;
    core16.layout = Layout::Core;
    core16.depth = 16;
    BmpFixture long32;
    long32.layout = Layout::Long;
    long32.depth = 32;
    BmpFixture short14;
    short14.layout = Layout::Long;
    short14.headerLength = 14;
    BmpFixture length8;
    length8.layout = Layout::Long;
    length8.headerLength = 8;
    BmpFixture arrayWithoutBm;
    arrayWithoutBm.arrayHeader = true;
    std::vector<uint8_t> arrayBytes = BuildBmp(arrayWithoutBm);
    // Byte 14 follows the 14-byte array header, so this turns the "BM" of the file header behind
    // it into "XM".
    arrayBytes[14] = 'X';

    const RefusedCase cases[] = {
        {"empty file", {}, false},
        {"ten bytes beginning BM", Truncated(BuildBmp(BmpFixture{}), 10), false},
        {"another signature", {'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40}, false},
        {"array header without BM behind it", arrayBytes, false},
        {"depth 2", BuildBmp(depth2), false},
        {"core at depth 16", BuildBmp(core16), false},
        {"long at depth 32", BuildBmp(long32), false},
        {"header length 8", BuildBmp(length8), false},
        {"long header of 14 bytes", BuildBmp(short14), true},
    };
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.name);
        QueryResult r = Query(c.bytes);
        EXPECT_EQ(r.status, FLT_NOT_RECOGNISED);
        // The fixture's default size is 1 x 1. A 14-byte header ends just before the bit count, so
        // that field must stay unwritten.
        if (c.formatWritten) {
            EXPECT_EQ(r.info.format, FLT_FMT_OS2_BMP2);
            EXPECT_EQ(r.info.width, 1);
            EXPECT_EQ(r.info.height, 1);
            EXPECT_EQ(r.info.bitsPerPixel, UNTOUCHED);
        }
    }
    // The loop checks just the status for this file. Comparing the whole record shows that not
    // even the format was written.
    FltFileInfo untouched = UntouchedInfo();
    QueryResult nothing = Query(BuildBmp(length8));
    EXPECT_EQ(std::memcmp(&nothing.info, &untouched, sizeof(untouched)), 0) << "a length below 12 writes nothing";
}

// The position is moved to 17 first, so that a missing rewind would show. Two calls in total also
// rule out an allocation, a second open or a close.
TEST(FltInfo, OneRewindAndOne64ByteReadNothingAllocatedFileLeftOpen) {
    testkernel::Reset();
    testkernel::AddFile("q.bmp", BuildBmp(Rle8Windows()));
    int32_t handle = KernelOpenFile("q.bmp", KERNEL_OPEN_READ, KERNEL_MODE_READ);
    KernelSeekFile(handle, 17, KERNEL_SEEK_SET);
    FltFileInfo info{};
    FltInfoQuery query{};
    query.fileHandle = handle;
    query.fileInfo = &info;
    // Taken after the open and the seek above, so that the difference counts fltInfo's own calls.
    uint64_t before = testkernel::CallCount();
    ASSERT_EQ(fltInfo(&query), FLT_OK);
    // The log is copied before the position is queried below, since that query is a seek as well
    // and would be logged behind the read.
    std::vector<testkernel::Call> calls = testkernel::Calls();
    ASSERT_EQ(testkernel::CallCount() - before, 2u);
    const testkernel::Call &seek = calls[calls.size() - 2];
    const testkernel::Call &read = calls.back();
    EXPECT_EQ(seek.service, Service::Seek);
    EXPECT_EQ(seek.amount, 0u);
    EXPECT_EQ(seek.origin, KERNEL_SEEK_SET);
    EXPECT_EQ(read.service, Service::Read);
    EXPECT_EQ(read.amount, 64u);
    EXPECT_EQ(KernelSeekFile(handle, 0, KERNEL_SEEK_CUR), 64) << "left where the read ended";
    EXPECT_EQ(testkernel::OpenHandles(), 1);
    EXPECT_EQ(KernelCloseFile(handle), 0);
}

// 30 bytes end right behind the bit count, so the file's compression 1 and its 2835 are cut off.
// An x resolution of 0 counts as not stated in this layout.
TEST(FltInfo, AcceptsAShortReadWithMissingBytesAsZero) {
    // The header ends after biBitCount: compression and resolutions read as 0.
    std::vector<uint8_t> bytes = Truncated(BuildBmp(Rle8Windows()), 14 + 16);
    QueryResult r = Query(bytes);
    ASSERT_EQ(r.status, FLT_OK);
    EXPECT_EQ(r.info.bitsPerPixel, 8);
    EXPECT_STREQ(r.info.compressionText, "h");
    EXPECT_EQ(r.info.xResolution, UNTOUCHED);
}

TEST(FltInfo, AFailedReadRefuses) {
    testkernel::Reset();
    testkernel::AddFile("q.bmp", BuildBmp(Rle8Windows()));
    int32_t handle = KernelOpenFile("q.bmp", KERNEL_OPEN_READ, KERNEL_MODE_READ);
    // Planned after the open, so it hits fltInfo's one read. Unlike a short read, a failed one
    // must not be taken as a header of zeros.
    testkernel::FailService(Service::Read, 0, testkernel::Fault::Fail);
    FltFileInfo info = UntouchedInfo();
    FltInfoQuery query{};
    query.fileHandle = handle;
    query.fileInfo = &info;
    EXPECT_EQ(fltInfo(&query), FLT_NOT_RECOGNISED);
    KernelCloseFile(handle);
}

}  // namespace
