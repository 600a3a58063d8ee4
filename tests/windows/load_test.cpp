// fltLoad through bmpfilter.dll and imgkernel.dll: one file of every
// variant the module reads, plain and behind a bitmap-array header, its rows
// compared with the rows the file was made from.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "host_calls.h"
#include "imgkernel_extras.h"
#include "module_image.h"
#include "pixel_rows.h"
#include "rle_stream.h"
#include "scratch_files.h"

namespace {

// Opens the library once for the suite. The tests share it, and a load keeps its own state in the
// LoadResult, so their order does not matter.
class LoadThroughDll : public testing::Test {
protected:
    static void SetUpTestSuite() { module = OpenModuleForTest(); }
    static void TearDownTestSuite() { CloseFilterModule(&module); }
    static FilterModule module;
};
FilterModule LoadThroughDll::module;

struct LoadCase {
    std::string name;
    BmpFixture file;
    Rows expected;
    int32_t xResolution;  // after the load
    int32_t yResolution;
};

constexpr uint8_t STORED_RESERVED = 0x77;  // reserved byte of 4-byte entries in the file

// Resolutions as each layout states them, and what the load makes of them.
void SetResolutions(LoadCase *c) {
    // A Long header holds both resolution fields only from 32 bytes on. The 16-byte and 24-byte
    // headers and the Core layout state none, so for them the host's own value has to survive the
    // load.
    const uint32_t length = c->file.headerLength;
    if (c->file.layout == Layout::Windows) {
        // Pixels per metre times 0.0254, rounded: 2835 gives 72.009 and so 72, 3780 gives 96.012
        // and so 96. Two different values also reveal swapped axes.
        c->file.xPelsPerMeter = 2835;
        c->file.yPelsPerMeter = 3780;
        c->xResolution = 72;
        c->yResolution = 96;
    } else if (c->file.layout == Layout::Long && length >= 32) {
        // 11811 * 0.0254 = 299.9994, which must round to 300 and not be cut to 299. The zero is
        // expected to come through as 0.
        c->file.xPelsPerMeter = 11811;
        c->file.yPelsPerMeter = 0;
        c->xResolution = 300;
        c->yResolution = 0;
    } else {
        c->xResolution = HOST_RESOLUTION;
        c->yResolution = HOST_RESOLUTION;
    }
}

// Fills in what the variants share and leaves pixels and expected rows empty for the caller.
// Compression is the number stored in the header: 0 for none, 1 for 8-bit runs, 2 for 4-bit runs,
// 3 for bit fields.
LoadCase BaseCase(std::string name, Layout layout, uint32_t headerLength, int32_t width, int32_t height, uint32_t depth,
                  uint32_t compression) {
    LoadCase c{std::move(name), {}, {}, 0, 0};
    c.file.layout = layout;
    c.file.headerLength = headerLength;
    c.file.width = width;
    c.file.height = height;
    c.file.depth = depth;
    c.file.compression = compression;
    if (depth <= 8) {
        c.file.palette = RampPalette(1u << depth);
        c.file.paletteReserved = STORED_RESERVED;
    }
    // This comes last because the resolutions depend on the layout and header length set above.
    SetResolutions(&c);
    return c;
}

LoadCase Plain(std::string name, Layout layout, uint32_t headerLength, int32_t width, int32_t height, uint32_t depth) {
    LoadCase c = BaseCase(std::move(name), layout, headerLength, width, height, depth, 0);
    // The depth doubles as the pattern's seed. The file's pixels are these same rows joined
    // together, so an uncompressed load has to return them byte for byte, padding included.
    c.expected = PatternRows(width, height, depth, depth);
    c.file.pixels = JoinRows(c.expected);
    return c;
}

// A 5 x 3 file with explicit channel masks. The file holds the stored rows as they are; with
// from565 the expected rows go through Rgb565To555, because the module is to deliver 16-bit pixels
// as 5-5-5 whatever the file uses.
LoadCase BitFields(std::string name, uint32_t depth, std::vector<uint32_t> masks, bool from565) {
    LoadCase c = BaseCase(std::move(name), Layout::Windows, 0, 5, 3, depth, 3);
    c.file.masks = std::move(masks);
    Rows stored = PatternRows(5, 3, depth, 11);
    c.file.pixels = JoinRows(stored);
    for (const auto &row : stored) c.expected.push_back(from565 ? Rgb565To555(row) : row);
    return c;
}

// The code list is used twice: encoded into the file's bytes, and painted into the expected rows
// by the tests' own painter. The expectation thus does not depend on the module's decoder. Codes
// must fit the width and height given.
LoadCase Rle(std::string name, Layout layout, uint32_t headerLength, int32_t width, int32_t height, uint32_t depth,
             const std::vector<RleCode> &codes) {
    LoadCase c = BaseCase(std::move(name), layout, headerLength, width, height, depth, depth == 8 ? 1 : 2);
    c.file.pixels = RleBytes(codes, depth);
    c.expected = RlePaintedRows(codes, width, height, depth);
    return c;
}

// The 8-bit stream is laid out for 20 x 5 pixels. Row 0 gets 5 + 5 + 2 = 12 pixels and ends early,
// row 1 skips 3 columns after its fourth pixel, Delta(6, 1) jumps from row 2 to column 6 of row 3,
// and Run(20) fills row 4 exactly. A change to the codes or the size has to keep the two in step.
std::vector<LoadCase> EveryVariant() {
    // clang-format off
    const std::vector<RleCode> rle8 = {Run(5, 0x21), Literal({1, 2, 3, 4, 5}), Run(2, 0xFE), EndOfLine(),
                                       Literal({9, 8, 7, 6}), Delta(3, 0), Run(4, 0x44), EndOfLine(),
                                       Delta(6, 1), Run(3, 0x55), EndOfLine(), Run(20, 0x66), EndOfBitmap()};
    // Laid out for 15 x 4 pixels. The odd counts, such as Run(7) and the literals of 3 and 5, make
    // codes begin in the middle of a byte of the decoded row. Delta(1, 1) leaves row 2 untouched,
    // and the bitmap ends at column 7 of row 3.
    const std::vector<RleCode> rle4 = {Run(7, 0x1E), Literal({2, 3, 4}), EndOfLine(), Literal({5, 6, 7, 8, 9}),
                                       Run(4, 0xC3), Delta(2, 0), Run(1, 0xF0), EndOfLine(), Delta(1, 1),
                                       Literal({0xA, 0xB, 0xC, 0xD, 0xE, 0xF}), EndOfBitmap()};
    // clang-format on
    return {
        Plain("windows 1-bit", Layout::Windows, 0, 13, 3, 1),
        Plain("windows 4-bit", Layout::Windows, 0, 7, 3, 4),
        Plain("windows 8-bit", Layout::Windows, 0, 5, 4, 8),
        Plain("windows 16-bit", Layout::Windows, 0, 5, 3, 16),
        Plain("windows 24-bit", Layout::Windows, 0, 5, 3, 24),
        Plain("windows 32-bit", Layout::Windows, 0, 3, 2, 32),
        Rle("windows rle8", Layout::Windows, 0, 20, 5, 8, rle8),
        Rle("windows rle4", Layout::Windows, 0, 15, 4, 4, rle4),
        BitFields("bit fields 5-5-5", 16, {0x7C00, 0x03E0, 0x001F}, false),
        BitFields("bit fields 5-6-5", 16, {0xF800, 0x07E0, 0x001F}, true),
        BitFields("bit fields 32-bit", 32, {0xFF0000, 0xFF00, 0xFF}, false),
        Plain("os/2 core 1-bit", Layout::Core, 0, 9, 2, 1),
        Plain("os/2 core 4-bit", Layout::Core, 0, 3, 3, 4),
        Plain("os/2 core 8-bit", Layout::Core, 0, 6, 3, 8),
        Plain("os/2 core 24-bit", Layout::Core, 0, 4, 2, 24),
        Plain("os/2 2.x 16-byte 4-bit", Layout::Long, 16, 7, 2, 4),
        Rle("os/2 2.x 24-byte rle8", Layout::Long, 24, 20, 5, 8, rle8),
        Plain("os/2 2.x 64-byte 1-bit", Layout::Long, 64, 17, 2, 1),
        Plain("os/2 2.x 64-byte 8-bit", Layout::Long, 64, 3, 2, 8),
        Plain("os/2 2.x 64-byte 24-bit", Layout::Long, 64, 6, 3, 24),
        Rle("os/2 2.x 64-byte rle4", Layout::Long, 64, 15, 4, 4, rle4),
    };
}

// The fields of the host's record that a load sets up.
struct BitmapSetUp {
    // Status and fields are compared as one record, so a failed load is reported together with
    // what it had set up.
    int32_t status, width, height, bitsPerPixel, bytesPerLine, colorCount, colorOrder, rowOrigin;
    int32_t xResolution, yResolution;
    bool operator==(const BitmapSetUp &) const = default;
};

std::ostream &operator<<(std::ostream &out, const BitmapSetUp &s) {
    return out << "status " << s.status << ", " << s.width << " x " << s.height << " at " << s.bitsPerPixel << ", "
               << s.bytesPerLine << " bytes per line, " << s.colorCount << " colours, order " << s.colorOrder
               << ", origin " << s.rowOrigin << ", resolution " << s.xResolution << " x " << s.yResolution;
}

BitmapSetUp SetUpBy(const LoadResult &r) {
    const FltBitmap &b = r.bitmap;
    return {r.status,     b.width,      b.height,    b.bitsPerPixel, b.bytesPerLine,
            b.colorCount, b.colorOrder, b.rowOrigin, b.xResolution,  b.yResolution};
}

// Rows stored top row first (a negative height) are set up and delivered
// as the same picture stored bottom row first.
BitmapSetUp ExpectedSetUp(const LoadCase &c) {
    // For the 13-pixel 1-bit case, 13 bits take 2 bytes and are padded to a stride of 4, with 1 <<
    // 1 = 2 colours and colour order 0. Above 8 bits there is no palette, so the count is 0 and
    // the order 1.
    const uint32_t depth = c.file.depth;
    const int32_t stride = static_cast<int32_t>(StoredRowBytes(static_cast<uint32_t>(c.file.width), depth));
    return {FLT_OK,
            c.file.width,
            c.file.height < 0 ? -c.file.height : c.file.height,
            static_cast<int32_t>(depth),
            stride,
            depth <= 8 ? 1 << depth : 0,
            depth > 8 ? 1 : 0,
            FLT_ORIGIN_BOTTOM_LEFT,
            c.xResolution,
            c.yResolution};
}

// Loads one case and checks the record, palette and rows. The name is passed separately because
// callers extend it to say how they altered the case.
void ExpectLoaded(const FilterModule &module, const LoadCase &c, const std::string &name) {
    // Both counts are taken before the load and must be the same after it: the load may keep
    // neither kernel memory nor an open file. LoadThroughModule has destroyed the palette by then,
    // so it does not count.
    const int32_t liveBefore = KernelLiveBlockCount();
    const int32_t openBefore = KernelOpenFileCount();
    LoadResult r = LoadThroughModule(module, WriteScratchFile("load.bmp", BuildBmp(c.file)));
    EXPECT_EQ(SetUpBy(r), ExpectedSetUp(c)) << name;
    EXPECT_EQ(r.palette, PaletteEntryBytes(c.file.palette)) << name;
    EXPECT_EQ(r.rows, c.expected) << name;
    EXPECT_EQ(KernelLiveBlockCount(), liveBefore) << name;
    EXPECT_EQ(KernelOpenFileCount(), openBefore) << name;
}

TEST_F(LoadThroughDll, EveryVariantDeliversTheRowsTheFileWasMadeFrom) {
    ASSERT_NE(module.library, nullptr);
    for (const LoadCase &c : EveryVariant()) ExpectLoaded(module, c, c.name);
}

TEST_F(LoadThroughDll, EveryVariantLoadsTheSameBehindABitmapArrayHeader) {
    ASSERT_NE(module.library, nullptr);
    // The case is copied so that the header can be switched on. The expected rows and resolutions
    // stay as they are, since the array header only moves the bitmap further into the file.
    for (LoadCase c : EveryVariant()) {
        c.file.arrayHeader = true;
        ExpectLoaded(module, c, c.name + " in a bitmap array");
    }
}

TEST_F(LoadThroughDll, UncompressedVariantsLoadTheSameStoredTopRowFirst) {
    ASSERT_NE(module.library, nullptr);
    for (LoadCase c : EveryVariant()) {
        // Run-length data has no top-down form, and the Core header's height is an unsigned 16-bit
        // field that cannot be negative. Bit fields (compression 3) do take part.
        const bool rle = c.file.compression == 1 || c.file.compression == 2;
        if (rle || c.file.layout == Layout::Core) continue;
        // Only the file changes. The expected rows still start with the bottom row, because the
        // module has to turn the picture over.
        c.file = StoredTopRowFirst(c.file);
        ExpectLoaded(module, c, c.name + " stored top row first");
    }
}

}  // namespace
