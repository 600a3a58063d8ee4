// Images saved with fltSave and loaded back with fltLoad: the rows, the
// palette and the resolutions come back as the host gave them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "module_harness.h"
#include "save_harness.h"
#include "test_kernel.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One save to try: the depth goes to both the save and the load options, the format only to the
// save.
struct Variant {
    int32_t depth;
    int32_t format;
};

// Every depth and format fltSave accepts; 99 stands for any code not named.
// clang-format off
const Variant VARIANTS[] = {
    {1, FLT_FMT_BMP},  {1, FLT_FMT_OS2_BMP},  {1, FLT_FMT_OS2_BMP2},  {1, 99},
    {4, FLT_FMT_BMP},  {4, FLT_FMT_OS2_BMP},  {4, FLT_FMT_OS2_BMP2},  {4, 99},  {4, FLT_FMT_BMP_RLE},
    {8, FLT_FMT_BMP},  {8, FLT_FMT_OS2_BMP},  {8, FLT_FMT_OS2_BMP2},  {8, 99},  {8, FLT_FMT_BMP_RLE},
    {24, FLT_FMT_BMP}, {24, FLT_FMT_OS2_BMP}, {24, FLT_FMT_OS2_BMP2}, {24, 99},
    {16, FLT_FMT_BMP}, {32, FLT_FMT_BMP},
};
// clang-format on

enum class Pattern { Noise, LongRuns, Alternating, ShortRuns, Stripes };
// The main test walks this array, so a pattern missing here is never run by it.
const Pattern PATTERNS[] = {Pattern::Noise, Pattern::LongRuns, Pattern::Alternating, Pattern::ShortRuns,
                            Pattern::Stripes};

// Pixel values of one row, each below 2^min(depth, 32).
std::vector<uint32_t> PixelRow(Pattern pattern, int32_t width, int32_t depth, int32_t row, std::mt19937 &random) {
    // A shift by 32 would be undefined for a 32-bit value, so that depth gets its mask directly.
    // Depth 4 gives 15.
    const uint32_t mask = depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1u;
    std::vector<uint32_t> pixels;
    const uint32_t a = static_cast<uint32_t>(random()) & mask;
    // The amount added to a lies between 1 and mask, so after wrapping b always differs from a. At
    // depth 1 it is always 1, which makes b the other bit.
    const uint32_t b = (a + 1u + static_cast<uint32_t>(random()) % mask) & mask;
    // Each case must add at least one pixel, or this loop would never end. Width 0 skips it and
    // yields an empty row.
    while (pixels.size() < static_cast<size_t>(width)) {
        switch (pattern) {
            case Pattern::Noise: pixels.push_back(static_cast<uint32_t>(random()) & mask); break;
            case Pattern::LongRuns:
                // Runs of up to 700 pixels exceed the 255 that one RLE count byte can hold, so a
                // long one needs several codes.
                pixels.insert(pixels.end(), 1 + random() % 700, static_cast<uint32_t>(random()) & mask);
                break;
            // Even positions take b and odd ones a. No two neighbours match, yet an RLE4 run can
            // still cover them, since its code holds two alternating pixels.
            case Pattern::Alternating: pixels.push_back(pixels.size() % 2 ? a : b); break;
            case Pattern::ShortRuns: pixels.insert(pixels.end(), 1 + random() % 5, random() % 2 ? a : b); break;
            case Pattern::Stripes:
                // Bands three pixels wide count through 0 to 6 and shift by one band per row: row
                // 1 starts 1, 1, 1, 2, 2, 2. The mask folds these values at low depths.
                pixels.push_back(static_cast<uint32_t>((pixels.size() / 3 + static_cast<size_t>(row)) % 7) & mask);
                break;
        }
    }
    // The run patterns can overshoot the width, so the surplus is cut off.
    pixels.resize(static_cast<size_t>(width));
    return pixels;
}

// Packs pixels into a stored row whose other bits (trailing bits of the last
// byte, filler) hold what the generator put there, as a host may leave them.
Bytes PackPixels(const std::vector<uint32_t> &pixels, int32_t depth, uint32_t stride, std::mt19937 &random) {
    // The stride must be large enough for all the pixels, because the writes below are not
    // bounds-checked.
    Bytes row(stride);
    for (uint8_t &byte : row) byte = static_cast<uint8_t>(random());
    for (size_t x = 0; x < pixels.size(); ++x) {
        if (depth < 8) {
            const uint32_t perByte = 8u / static_cast<uint32_t>(depth);
            // The leftmost pixel sits in the highest bits. At depth 4, x = 0 gives shift 4 and x =
            // 1 gives 0; at depth 1, x = 9 gives shift 6 in byte 1.
            const uint32_t shift = 8u - static_cast<uint32_t>(depth) * (1u + static_cast<uint32_t>(x) % perByte);
            uint8_t &byte = row[x / perByte];
            // The field is cleared first because the byte already holds random bits, which would
            // otherwise mix into the pixel.
            byte = static_cast<uint8_t>((byte & ~(((1u << depth) - 1u) << shift)) | (pixels[x] << shift));
        } else {
            // The low byte goes first, so the 24-bit value 0x112233 is stored as 33 22 11.
            for (int32_t k = 0; k < depth / 8; ++k)
                row[x * static_cast<size_t>(depth / 8) + static_cast<size_t>(k)] =
                    static_cast<uint8_t>(pixels[x] >> (8 * k));
        }
    }
    return row;
}

SaveImage PatternImage(Pattern pattern, int32_t width, int32_t height, int32_t depth, std::mt19937 &random) {
    SaveImage image = RandomImage(width, height, depth, static_cast<uint32_t>(random()));
    for (int32_t r = 0; r < height; ++r) {
        // Only the row contents are replaced; the stride, palette and resolutions stay as
        // RandomImage set them.
        image.rows[static_cast<size_t>(r)] = PackPixels(PixelRow(pattern, width, depth, r, random), depth,
                                                        static_cast<uint32_t>(image.bytesPerLine), random);
    }
    return image;
}

// The row fltLoad must hand back for a stored row: a plain row exactly as
// saved; an RLE row as the pixels its codes describe, exactly the width, the
// rest of the row 0. At an odd RLE4 width the low half of the last byte is
// no pixel, so it comes back 0 whatever the host left there.
Bytes LoadedRow(const Bytes &saved, const Variant &v, int32_t width) {
    if (v.format != FLT_FMT_BMP_RLE) return saved;
    // RLE4 packs two pixels per byte, rounded up: width 5 covers 3 bytes.
    const size_t covered = v.depth == 8 ? static_cast<size_t>(width) : (static_cast<size_t>(width) + 1) / 2;
    Bytes row(saved.size(), 0);
    std::copy(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(covered), row.begin());
    // Width 0 is even, so covered - 1 is never computed from 0. For width 5, a last byte of 0xAB
    // becomes 0xA0.
    if (v.depth == 4 && width % 2 != 0) row[covered - 1] &= 0xF0;
    return row;
}

bool KeepsResolution(int32_t format) {
    return format != FLT_FMT_OS2_BMP;
}

class RoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureModuleAttached();
        // Resetting after the attach means each test starts from a fresh kernel state, whatever
        // attaching did.
        testkernel::Reset();
    }
};

// Saves `image`, loads it back, and compares everything the layout keeps.
void ExpectRoundTrip(const SaveImage &image, const Variant &v, int32_t rowOrigin, uint32_t readBufferSize) {
    // Callers run many images in one test, so the counts checked at the end must start anew here.
    // There is no reset between save and load, as the load reads the file just saved.
    testkernel::Reset();
    SaveOptions save;
    save.bitsPerPixel = v.depth;
    save.format = v.format;
    save.rowOrigin = rowOrigin;
    const SaveOutcome saved = SaveImageFile(image, save);
    ASSERT_EQ(saved.status, FLT_OK);

    LoadOptions load;
    load.hostBitsPerPixel = v.depth;
    load.readBufferSize = readBufferSize;
    const LoadOutcome loaded = LoadFile(save.fileName, load);
    ASSERT_EQ(loaded.status, FLT_OK);
    EXPECT_EQ(loaded.bitmap.width, image.width);
    EXPECT_EQ(loaded.bitmap.height, image.height);
    EXPECT_EQ(loaded.bitmap.bitsPerPixel, v.depth);

    ASSERT_EQ(loaded.rows.size(), static_cast<size_t>(image.height));
    for (int32_t r = 0; r < image.height; ++r) {
        // Loaded rows are compared bottom row first. For a top-first host with height 4, file row
        // 0 is host row 3.
        const int32_t hostRow = rowOrigin == FLT_ORIGIN_BOTTOM_LEFT ? r : image.height - 1 - r;
        ASSERT_EQ(loaded.rows[static_cast<size_t>(r)],
                  LoadedRow(image.rows[static_cast<size_t>(hostRow)], v, image.width))
            << "file row " << r;
    }

    if (v.depth <= 8) {
        EXPECT_EQ(loaded.bitmap.colorCount, 1 << v.depth);
        Bytes expected = image.colours;
        // Palette entries take four bytes, and the fourth is expected back as 0 whatever the host
        // had in it.
        for (size_t i = 3; i < expected.size(); i += 4) expected[i] = 0;
        EXPECT_EQ(testkernel::PaletteEntries(loaded.bitmap.palette), expected);
    } else {
        EXPECT_EQ(loaded.bitmap.colorCount, 0);
    }
    // Where the layout has no resolution, the value the load options carried in must remain. The
    // image's own resolutions must be non-zero here, since a plain BMP saved with 0 also leaves
    // the loading host's value.
    const bool kept = KeepsResolution(v.format);
    EXPECT_EQ(loaded.bitmap.xResolution, kept ? image.xResolution : load.xResolution);
    EXPECT_EQ(loaded.bitmap.yResolution, kept ? image.yResolution : load.yResolution);
    EXPECT_EQ(testkernel::LiveBlocksSinceReset(), 0);
    EXPECT_EQ(testkernel::OpenHandles(), 0);
}

TEST_F(RoundTrip, EveryAcceptedVariantGivesBackItsRowsAndPalette) {
    // The widths include an empty row, odd counts that leave half an RLE4 byte, and both sides of
    // 32 and of the 255-pixel run limit.
    const int32_t widths[] = {0, 1, 2, 3, 5, 8, 17, 31, 33, 255, 256, 257, 1000, 1023, 1501};
    // One fixed-seed generator feeds all cases in order, so adding a variant, pattern or width
    // changes the data of those after it.
    std::mt19937 random(424242);
    for (const Variant &v : VARIANTS) {
        for (Pattern pattern : PATTERNS) {
            for (int32_t width : widths) {
                const int32_t height = 1 + static_cast<int32_t>(random() % 4);
                SCOPED_TRACE(::testing::Message() << "depth " << v.depth << ", format " << v.format << ", pattern "
                                                  << static_cast<int>(pattern) << ", " << width << " x " << height);
                const SaveImage image = PatternImage(pattern, width, height, v.depth, random);
                // The 7-byte read buffer is smaller than many of the rows, so their data has to be
                // gathered over several reads.
                ExpectRoundTrip(image, v, FLT_ORIGIN_BOTTOM_LEFT, random() % 2 ? 4096 : 7);
                // A failed ASSERT returns only from the helper, so the loop has to stop itself.
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST_F(RoundTrip, TopRowFirstHostsAndEmptyImagesComeBackToo) {
    std::mt19937 random(99);
    for (const Variant &v : VARIANTS) {
        SCOPED_TRACE(::testing::Message() << "depth " << v.depth << ", format " << v.format);
        ExpectRoundTrip(PatternImage(Pattern::Noise, 13, 4, v.depth, random), v, 0, 4096);
        // With height 0 no row is compared, but size, palette, resolutions and leftover blocks and
        // handles still are.
        ExpectRoundTrip(PatternImage(Pattern::LongRuns, 9, 0, v.depth, random), v, FLT_ORIGIN_BOTTOM_LEFT, 4096);
        if (HasFatalFailure()) return;
    }
}

TEST_F(RoundTrip, ResolutionsSurviveWhereTheLayoutHoldsThem) {
    struct ResolutionCase {
        int32_t format;
        int32_t xDpi, yDpi;
        int32_t xLoaded, yLoaded;  // the loading host's record holds -1 on entry
    };
    // A zero resolution leaves -1 in place for the two FLT_FMT_BMP kinds, while FLT_FMT_OS2_BMP2
    // hands back the 0 itself.
    const ResolutionCase cases[] = {
        {FLT_FMT_BMP, 300, 1, 300, 1},      {FLT_FMT_BMP, 0, 72, -1, 72}, {FLT_FMT_BMP_RLE, 96, 0, 96, -1},
        {FLT_FMT_OS2_BMP2, 0, 600, 0, 600}, {99, 2400, 75, 2400, 75},     {FLT_FMT_OS2_BMP, 300, 300, -1, -1},
    };
    std::mt19937 random(5);
    for (const ResolutionCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << ", " << c.xDpi << " x " << c.yDpi << " dpi");
        testkernel::Reset();
        // The save options below keep their default depth, which has to agree with the 8 used
        // here.
        SaveImage image = PatternImage(Pattern::Stripes, 6, 2, 8, random);
        image.xResolution = c.xDpi;
        image.yResolution = c.yDpi;
        SaveOptions save;
        save.format = c.format;
        ASSERT_EQ(SaveImageFile(image, save).status, FLT_OK);
        const LoadOutcome loaded = LoadFile(save.fileName);
        ASSERT_EQ(loaded.status, FLT_OK);
        EXPECT_EQ(loaded.bitmap.xResolution, c.xLoaded);
        EXPECT_EQ(loaded.bitmap.yResolution, c.yLoaded);
    }
}

}  // namespace
