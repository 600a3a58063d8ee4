// fltInfo through bmpfilter.dll on files opened with imgkernel.dll.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "bmp_builder.h"
#include "host_calls.h"
#include "imgkernel_extras.h"
#include "module_image.h"
#include "scratch_files.h"

namespace {

class FormatQuery : public testing::Test {
protected:
    // The library is loaded once for the suite and shared by its tests. Each test asserts the
    // library pointer first, because a failed load would otherwise show up as a call through a
    // null entry point.
    static void SetUpTestSuite() { module = OpenModuleForTest(); }
    static void TearDownTestSuite() { CloseFilterModule(&module); }
    static FilterModule module;
};
FilterModule FormatQuery::module;

struct Described {
    int32_t format, width, height, bitsPerPixel, uncompressedSize;
    std::string text;
    int32_t colorOrder, xResolution, yResolution;
    bool operator==(const Described &) const = default;
};

// GoogleTest prints both sides of a failed EXPECT_EQ through this operator, so one comparison of
// whole records still shows which field differs.
std::ostream &operator<<(std::ostream &out, const Described &d) {
    return out << "format " << d.format << ", " << d.width << " x " << d.height << " at " << d.bitsPerPixel << ", size "
               << d.uncompressedSize << ", text \"" << d.text << "\", order " << d.colorOrder << ", resolution "
               << d.xResolution << " x " << d.yResolution;
}

Described DescribedBy(const FltFileInfo &info) {
    // The length is capped at the field's size, so a text that fills the field without a
    // terminating zero is not read past its end.
    const std::string text(info.compressionText, strnlen(info.compressionText, sizeof(info.compressionText)));
    return {info.format, info.width,      info.height,      info.bitsPerPixel, info.uncompressedSize,
            text,        info.colorOrder, info.xResolution, info.yResolution};
}

struct QueryCase {
    const char *name;
    BmpFixture file;
    Described expected;
};

// Builds a file whose header fields matter and whose pixels do not: the pixel area is zero bytes
// of the uncompressed size, even where the compression says run length. Depths up to 8 get a full
// palette, so depth 4 has 1 << 4 = 16 entries. The height must be positive here, since it is
// multiplied as unsigned.
BmpFixture Fixture(Layout layout, uint32_t headerLength, int32_t width, int32_t height, uint32_t depth,
                   uint32_t compression) {
    BmpFixture f;
    f.layout = layout;
    f.headerLength = headerLength;
    f.width = width;
    f.height = height;
    f.depth = depth;
    f.compression = compression;
    if (depth <= 8) f.palette = RampPalette(1u << depth);
    f.pixels.assign(StoredRowBytes(static_cast<uint32_t>(width), depth) * static_cast<uint32_t>(height), 0);
    return f;
}

BmpFixture WithResolution(BmpFixture f, int32_t x, int32_t y) {
    f.xPelsPerMeter = x;
    f.yPelsPerMeter = y;
    return f;
}

BmpFixture InArray(BmpFixture f) {
    f.arrayHeader = true;
    return f;
}

TEST_F(FormatQuery, DescribesEachLayoutFromTheFileItself) {
    ASSERT_NE(module.library, nullptr);
    // The expected size is the uncompressed one, with rows padded to 4 bytes: 10 pixels at 24 bits
    // take 30 bytes, stored as 32, and 3 rows make 96. Resolutions turn from pixels per metre into
    // rounded dots per inch: 2835 * 0.0254 = 72.009 gives 72, and 11811 gives 300. A zero in the
    // Windows header leaves the host's value, while the 64-byte OS/2 header reports 0. The 24-byte
    // header ends before its resolution fields, so the 2835 set there must not show up.
    const QueryCase cases[] = {
        {"windows rle8",
         WithResolution(Fixture(Layout::Windows, 0, 100, 50, 8, 1), 2835, 2835),
         {FLT_FMT_BMP, 100, 50, 8, 5000, "Run Length", 0, 72, 72}},
        {"windows 24-bit, no x resolution",
         WithResolution(Fixture(Layout::Windows, 0, 10, 3, 24, 0), 0, 3780),
         {FLT_FMT_BMP, 10, 3, 24, 96, HOST_COMPRESSION_TEXT, 1, HOST_RESOLUTION, 96}},
        {"windows 32-bit bit fields",
         Fixture(Layout::Windows, 0, 3, 2, 32, 3),
         {FLT_FMT_BMP, 3, 2, 32, 24, HOST_COMPRESSION_TEXT, 1, HOST_RESOLUTION, HOST_RESOLUTION}},
        {"os/2 core 24-bit",
         Fixture(Layout::Core, 0, 7, 4, 24, 0),
         {FLT_FMT_OS2_BMP, 7, 4, 24, 96, HOST_COMPRESSION_TEXT, 1, HOST_RESOLUTION, HOST_RESOLUTION}},
        {"os/2 2.x 64-byte 4-bit",
         WithResolution(Fixture(Layout::Long, 64, 9, 2, 4, 0), 11811, 0),
         {FLT_FMT_OS2_BMP2, 9, 2, 4, 16, HOST_COMPRESSION_TEXT, 0, 300, 0}},
        {"os/2 2.x 24-byte rle8",
         WithResolution(Fixture(Layout::Long, 24, 6, 2, 8, 1), 2835, 2835),
         {FLT_FMT_OS2_BMP2, 6, 2, 8, 16, "Run Length", 0, HOST_RESOLUTION, HOST_RESOLUTION}},
        {"os/2 2.x 16-byte 1-bit",
         Fixture(Layout::Long, 16, 33, 2, 1, 0),
         {FLT_FMT_OS2_BMP2, 33, 2, 1, 16, HOST_COMPRESSION_TEXT, 0, HOST_RESOLUTION, HOST_RESOLUTION}},
        {"bitmap array, core 1-bit",
         InArray(Fixture(Layout::Core, 0, 16, 16, 1, 0)),
         {FLT_FMT_OS2_BMP, 16, 16, 1, 64, HOST_COMPRESSION_TEXT, 0, HOST_RESOLUTION, HOST_RESOLUTION}},
        {"bitmap array, windows rle4",
         InArray(WithResolution(Fixture(Layout::Windows, 0, 5, 3, 4, 2), 3780, 2835)),
         {FLT_FMT_BMP, 5, 3, 4, 12, "Run Length", 0, 96, 72}},
    };
    for (const QueryCase &c : cases) {
        // The count is taken anew for each case, so a block left behind by one file is reported
        // under that file's name and does not spoil the next.
        const int32_t liveBefore = KernelLiveBlockCount();
        QueryResult r = QueryThroughModule(module, WriteScratchFile("query.bmp", BuildBmp(c.file)));
        EXPECT_EQ(r.status, FLT_OK) << c.name;
        EXPECT_EQ(DescribedBy(r.info), c.expected) << c.name;
        EXPECT_EQ(r.info.rowOrigin, FLT_ORIGIN_BOTTOM_LEFT) << c.name;
        // The handle belongs to the host, so the query has to leave it open and usable.
        EXPECT_TRUE(r.handleStillOpen) << c.name;
        EXPECT_EQ(KernelLiveBlockCount(), liveBefore) << c.name;
    }
}

TEST_F(FormatQuery, AnswersZeroForFilesThatAreNoBitmap) {
    ASSERT_NE(module.library, nullptr);
    // These cases fail at different depths: the PNG at its first byte, the text at its second
    // because it starts with 'B' but not "BM", and the empty file because there is nothing to
    // read.
    const std::pair<const char *, std::vector<uint8_t>> cases[] = {
        {"png signature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'}},
        {"text", {'B', 'i', 't', 'm', 'a', 'p', '?', '\n'}},
        {"empty", {}},
        {"bitmap array without a file header",
         [] {
             BmpFixture f = InArray(Fixture(Layout::Windows, 0, 2, 2, 24, 0));
             std::vector<uint8_t> bytes = BuildBmp(f);
             // The bitmap-array header is 14 bytes long, so offset 14 holds the 'B' of the file
             // header behind it. Overwriting it leaves a valid array signature followed by no
             // bitmap, which must be refused too.
             bytes[14] = 'X';
             return bytes;
         }()},
    };
    for (const auto &[name, bytes] : cases) {
        QueryResult r = QueryThroughModule(module, WriteScratchFile("not-a-bitmap.bin", bytes));
        EXPECT_EQ(r.status, FLT_NOT_RECOGNISED) << name;
    }
}

}  // namespace
