/*
 * Checks the row length and resolution arithmetic against fixed values and against formulas
 * written out in the tests. The stride tests cover rounding, zero width and the 32-bit limit. The
 * resolution tests cover rounding in both directions and unsigned wrapping for extreme input.
 */
#include <gtest/gtest.h>

#include "bmp/row_geometry.h"

namespace {

struct StrideCase {
    int32_t width;
    int32_t depth;
    int32_t stride;
};

TEST(RowStride, StoredRowLengthsRoundUpToFourBytes) {
    const StrideCase cases[] = {
        {1, 1, 4},   {33, 1, 8},  {5, 4, 4},  {9, 4, 8},  {5, 8, 8},         {3, 16, 8},
        {3, 24, 12}, {5, 24, 16}, {1, 32, 4}, {32, 1, 4}, {4096, 24, 12288}, {4095, 4, 2048},
    };
    for (const StrideCase &c : cases) {
        EXPECT_EQ(BmpRowStride(c.width, c.depth), c.stride) << c.width << " pixels at " << c.depth;
    }
    for (int32_t depth : {1, 4, 8, 16, 24, 32}) EXPECT_EQ(BmpRowStride(0, depth), 0) << depth;
}

TEST(RowStride, AgreesWithTheBitFormulaForEveryWidthUpToAThousand) {
    for (int32_t depth : {1, 4, 8, 16, 24, 32}) {
        for (int32_t width = 0; width <= 1000; ++width) {
            // Rounds the bits up to whole 32-bit words: 33 pixels at depth 1 give 64 / 32 = 2
            // words, or 8 bytes.
            ASSERT_EQ(BmpRowStride(width, depth), ((width * depth + 31) / 32) * 4) << width << " at " << depth;
        }
    }
}

TEST(RowStride, TellsWhenTheStrideDoesNotFitThirtyTwoBits) {
    EXPECT_TRUE(RowStrideFits(INT32_MAX, 1));
    EXPECT_TRUE(RowStrideFits(536870911, 32));   // 2^29 - 1 pixels: 2^31 - 4 bytes
    EXPECT_FALSE(RowStrideFits(536870912, 32));  // 2^31 bytes
    EXPECT_FALSE(RowStrideFits(INT32_MAX, 24));
    EXPECT_FALSE(RowStrideFits(-8, 8));
}

TEST(Resolution, PixelsPerMetreToDotsPerInch) {
    // The result is (ppm * 254 + 5000) / 10000, cut toward zero: 20 gives 10080 / 10000 = 1, 19
    // gives 9826 / 10000 = 0, and -2835 gives -71.
    const std::pair<int32_t, int32_t> cases[] = {{2835, 72}, {3780, 96}, {3779, 96}, {11811, 300},
                                                 {20, 1},    {19, 0},    {0, 0},     {-2835, -71}};
    for (auto [ppm, dpi] : cases) EXPECT_EQ(BmpPpmToDpi(ppm), dpi) << ppm;
}

TEST(Resolution, LargePixelsPerMetreWrapWithoutOverflow) {
    // 2^31 - 1 times 254 wraps modulo 2^32 before the division.
    uint32_t wrapped = static_cast<uint32_t>(INT32_MAX) * 254u + 5000u;
    // The wrapped product is -254, so the sum is 4746 and the result 0.
    EXPECT_EQ(BmpPpmToDpi(INT32_MAX), static_cast<int32_t>(wrapped) / 10000);
    EXPECT_EQ(BmpPpmToDpi(INT32_MIN), static_cast<int32_t>(5000u) / 10000);
}

TEST(Resolution, DotsPerInchToPixelsPerMetre) {
    // Half the divisor is added before dividing: 96 gives 960127 / 254 = 3780.
    const std::pair<uint32_t, uint32_t> cases[] = {{72, 2835}, {96, 3780}, {300, 11811}, {1, 39}, {0, 0}};
    for (auto [dpi, ppm] : cases) EXPECT_EQ(BmpDpiToPpm(dpi), ppm) << dpi;
    EXPECT_EQ(BmpDpiToPpm(0xFFFFFFFFu), (0xFFFFFFFFu * 10000u + 127u) / 254u);
}

}  // namespace
