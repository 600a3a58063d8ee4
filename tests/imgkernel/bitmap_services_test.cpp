/*
 * Checks two kernel services on memory alone: filling in a bitmap record and keeping palettes
 * behind handles. The bitmap test paints a record with a marker byte, calls the service and then
 * looks at both the fields and the untouched bytes. The palette tests follow a handle through
 * creation, reading and destruction, and give the calls handles and tables that must be refused.
 * Palettes live in the kernel between calls, so the tests destroy the ones they create.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imgkernel.h"
#include "imgkernel_extras.h"
#include "kernel_test_support.h"

namespace {

// The record with bytes behind it, to see that nothing past its end changes.
struct GuardedBitmap {
    FltBitmap bitmap;
    uint8_t behind[16];
};

// A byte that none of the checks expects as a result, so an unwritten field or a stray write shows
// up.
constexpr uint8_t FILL = 0xCD;

TEST(KernelInitBitmap, SetsDimensionsDepthAndStoredRowLengthAndNoOtherByte) {
    struct InitCase {
        int32_t width, height, depth, bytesPerLine;
    };
    // A row is rounded up to a multiple of 4 bytes: 33 pixels at 1 bit need 33 bits, which take
    // two 32-bit units, or 8 bytes. The height plays no part, so -20 is stored as given. In the
    // last case even adding 31 to the bit count for rounding would overflow a signed 32-bit
    // integer.
    const InitCase cases[] = {
        {1, 1, 1, 4},
        {32, 2, 1, 4},
        {33, 2, 1, 8},
        {5, 3, 4, 4},
        {9, 1, 4, 8},
        {4095, 1, 4, 2048},
        {5, 1, 8, 8},
        {3, 1, 16, 8},
        {3, 1, 24, 12},
        {5, 7, 24, 16},
        {1, 1, 32, 4},
        {640, 480, 24, 1920},
        {0, 0, 8, 0},
        {10, -20, 8, 12},
        {7, 5, 32, 28},
        // Rows whose bit count passes 2^32 while their byte count still fits.
        {1 << 27, 1, 32, 1 << 29},
        {200000000, 1, 24, 600000000},
        {536870911, 2, 32, 2147483644},
        {INT32_MAX, 1, 1, 1 << 28},
    };
    for (const InitCase &c : cases) {
        GuardedBitmap record;
        std::memset(&record, FILL, sizeof record);
        KernelInitBitmap(&record.bitmap, c.width, c.height, c.depth);
        EXPECT_EQ(record.bitmap.width, c.width);
        EXPECT_EQ(record.bitmap.height, c.height);
        EXPECT_EQ(record.bitmap.bitsPerPixel, c.depth);
        EXPECT_EQ(record.bitmap.bytesPerLine, c.bytesPerLine) << c.width << " pixels at " << c.depth;

        // The record is copied to plain bytes so that padding and the guard behind it can be
        // compared as well.
        uint8_t bytes[sizeof record];
        std::memcpy(bytes, &record, sizeof record);
        for (size_t offset = 0; offset < sizeof bytes; ++offset) {
            // The four fields checked above are taken as one span, from width to the end of the
            // 4-byte bytesPerLine. A field placed inside that span would escape the check.
            bool field = offset >= offsetof(FltBitmap, width) && offset < offsetof(FltBitmap, bytesPerLine) + 4;
            if (field) continue;
            EXPECT_EQ(bytes[offset], FILL) << "byte " << offset << " for " << c.width << "x" << c.height;
        }
    }
}

TEST(KernelPalettes, PaletteKeepsACopyOfItsTable) {
    for (int32_t count : {2, 16, 256}) {
        std::vector<uint8_t> table = Pattern(4 * static_cast<size_t>(count), static_cast<uint32_t>(count));
        const std::vector<uint8_t> original = table;
        FltPalette palette = KernelCreatePalette(table.data(), count);
        ASSERT_NE(palette, 0u) << count;
        // The caller's table is overwritten after creation; a palette that merely kept the pointer
        // would now read back 0xEE.
        std::fill(table.begin(), table.end(), 0xEE);

        // Starts at a value no call should return, which proves the count is written, also when
        // the lookup fails and must set it to 0.
        int32_t entryCount = -5;
        ASSERT_NE(KernelPaletteEntries(palette, &entryCount), nullptr);
        EXPECT_EQ(entryCount, count);
        EXPECT_EQ(PaletteBytes(palette), original) << count << " entries";

        EXPECT_EQ(KernelDestroyPalette(palette), 0);
        EXPECT_EQ(KernelPaletteEntries(palette, &entryCount), nullptr);
        EXPECT_EQ(entryCount, 0);
        EXPECT_LT(KernelDestroyPalette(palette), 0) << "destroyed twice";
    }
}

TEST(KernelPalettes, PalettesAreSeparateAndOnlyLiveHandlesNameOne) {
    std::vector<uint8_t> first = Pattern(64, 50);
    std::vector<uint8_t> second = Pattern(64, 51);
    FltPalette a = KernelCreatePalette(first.data(), 16);
    FltPalette b = KernelCreatePalette(second.data(), 16);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(KernelDestroyPalette(a), 0);
    EXPECT_EQ(PaletteBytes(b), second);
    // Created after a was destroyed, so a freed place may be used again. With 2 entries of 4 bytes
    // it must show exactly 8 bytes, with nothing left of the 16 entries before, and b must stay as
    // it was.
    FltPalette c = KernelCreatePalette(first.data(), 2);
    ASSERT_NE(c, 0u);
    EXPECT_EQ(PaletteBytes(c), std::vector<uint8_t>(first.begin(), first.begin() + 8));
    EXPECT_EQ(PaletteBytes(b), second);

    // 0 is also what a refused creation returns, so passing such a result on must be harmless.
    for (FltPalette none : {0u, 100000u, 0xFFFFFFFFu}) {
        int32_t count = -5;
        EXPECT_EQ(KernelPaletteEntries(none, &count), nullptr) << none;
        EXPECT_EQ(count, 0) << none;
        EXPECT_LT(KernelDestroyPalette(none), 0) << none;
    }
    EXPECT_EQ(KernelCreatePalette(nullptr, 16), 0u);
    EXPECT_EQ(KernelCreatePalette(first.data(), -1), 0u);
    // 256 entries are accepted in the test above, so 257 is the first count past the limit. The
    // table really has 257 entries, so the refusal rests on the count alone.
    std::vector<uint8_t> tooLong(4 * 257);
    EXPECT_EQ(KernelCreatePalette(tooLong.data(), 257), 0u);
    EXPECT_EQ(KernelDestroyPalette(b), 0);
    EXPECT_EQ(KernelDestroyPalette(c), 0);
}

}  // namespace
