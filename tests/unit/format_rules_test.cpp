// The format rules, each against a table of its cases: the boundaries of
// every rule and the places where the entry points differ on purpose.
#include <gtest/gtest.h>

#include <climits>

#include "bmp/format_rules.h"
#include "bmpfilter.h"

namespace {

constexpr uint32_t SIGNATURE_BM = 'B' | ('M' << 8);
constexpr uint32_t SIGNATURE_BA = 'B' | ('A' << 8);

TEST(FormatRules, BitmapStartsAfterTheArrayHeaderOnlyInABitmapArray) {
    struct Case {
        uint32_t signature;
        bool taken;
        uint32_t offset;
    };
    const Case cases[] = {
        {SIGNATURE_BM, true, 0},      {SIGNATURE_BA, true, 14},     {'M' | ('B' << 8), false, 0},
        {'A' | ('B' << 8), false, 0}, {'B' | ('C' << 8), false, 0}, {0, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "signature 0x" << std::hex << c.signature);
        uint32_t offset = 0xDEAD;
        EXPECT_EQ(BitmapStart(c.signature, &offset), c.taken);
        if (c.taken) {
            EXPECT_EQ(offset, c.offset);
        }
    }
}

TEST(FormatRules, InfoHeaderLengthsAndWhereFltInfoStopsWriting) {
    struct Case {
        uint32_t length;
        bool read;            // IsInfoHeaderLength
        bool infoDimensions;  // InfoWritesDimensions
    };
    const Case cases[] = {
        {0, false, false}, {8, false, false}, {11, false, false}, {12, true, true},
        {13, false, true}, {15, false, true}, {16, true, true},   {20, true, true},
        {40, true, true},  {64, true, true},  {124, true, true},  {UINT32_MAX, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "length " << c.length);
        EXPECT_EQ(IsInfoHeaderLength(c.length), c.read);
        EXPECT_EQ(InfoWritesDimensions(c.length), c.infoDimensions);
    }
}

TEST(FormatRules, DepthsEachEntryPointTakes) {
    struct Case {
        int32_t depth;
        int32_t format;
        bool load;  // IsBmpDepth, whatever the format
        bool info;  // InfoRecognisesDepth
        bool save;  // SaveWritesDepth
    };
    // clang-format off
    const Case cases[] = {
        {1, FLT_FMT_BMP, true, true, true},          {4, FLT_FMT_BMP, true, true, true},
        {8, FLT_FMT_BMP, true, true, true},          {16, FLT_FMT_BMP, true, true, true},
        {24, FLT_FMT_BMP, true, true, true},         {32, FLT_FMT_BMP, true, true, true},
        {16, FLT_FMT_OS2_BMP, true, false, false},   {32, FLT_FMT_OS2_BMP2, true, false, false},
        {24, FLT_FMT_OS2_BMP, true, true, true},     {1, FLT_FMT_OS2_BMP2, true, true, true},
        {4, FLT_FMT_BMP_RLE, true, true, true},      {8, FLT_FMT_BMP_RLE, true, true, true},
        {1, FLT_FMT_BMP_RLE, true, true, false},     {24, FLT_FMT_BMP_RLE, true, true, false},
        {16, FLT_FMT_BMP_RLE, true, false, false},   {16, 99, true, false, false},
        {24, 99, true, true, true},                  {0, FLT_FMT_BMP, false, false, false},
        {2, FLT_FMT_BMP, false, false, false},       {15, FLT_FMT_BMP, false, false, false},
        {64, FLT_FMT_BMP, false, false, false},      {-8, FLT_FMT_BMP, false, false, false},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "depth " << c.depth << ", format " << c.format);
        EXPECT_EQ(IsBmpDepth(static_cast<uint32_t>(c.depth)), c.load);
        EXPECT_EQ(InfoRecognisesDepth(static_cast<uint32_t>(c.depth), c.format), c.info);
        EXPECT_EQ(SaveWritesDepth(c.depth, c.format), c.save);
    }
}

TEST(FormatRules, FormatCodesAndHeaderVariants) {
    const std::pair<int32_t, int32_t> reported[] = {{FLT_HDR_WINDOWS, FLT_FMT_BMP},
                                                    {FLT_HDR_OS2_CORE, FLT_FMT_OS2_BMP},
                                                    {FLT_HDR_OS2_LONG, FLT_FMT_OS2_BMP2}};
    for (auto [variant, format] : reported) EXPECT_EQ(FormatOfVariant(variant), format) << "variant " << variant;

    const std::pair<int32_t, int32_t> written[] = {
        {FLT_FMT_BMP, FLT_HDR_WINDOWS},
        {FLT_FMT_BMP_RLE, FLT_HDR_WINDOWS_RLE},
        {FLT_FMT_OS2_BMP, FLT_HDR_OS2_CORE},
        {FLT_FMT_OS2_BMP2, FLT_HDR_OS2_LONG},
        {0, FLT_HDR_OS2_LONG},
        {-1, FLT_HDR_OS2_LONG},
        {99, FLT_HDR_OS2_LONG},
    };
    for (auto [format, variant] : written) EXPECT_EQ(VariantOfFormat(format), variant) << "format " << format;
}

TEST(FormatRules, PixelCodingOfEachDepthAndCompression) {
    struct Case {
        uint32_t depth;
        uint32_t compression;
        bool loads;
        PixelCoding coding;
        bool runLength;  // InfoNamesRunLength
    };
    // clang-format off
    const Case cases[] = {
        {1, 0, true, PixelCoding::Uncompressed, false},  {24, 0, true, PixelCoding::Uncompressed, false},
        {8, 1, true, PixelCoding::Rle8, true},           {4, 2, true, PixelCoding::Rle4, true},
        {16, 3, true, PixelCoding::BitFields, false},    {24, 3, true, PixelCoding::BitFields, false},
        {32, 3, true, PixelCoding::BitFields, false},    {4, 1, false, {}, true},
        {24, 1, false, {}, true},                        {8, 2, false, {}, true},
        {1, 3, false, {}, false},                        {8, 3, false, {}, false},
        {8, 4, false, {}, true},                         {24, 5, false, {}, true},
        {8, UINT32_MAX, false, {}, true},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "depth " << c.depth << ", compression " << c.compression);
        PixelCoding coding{};
        EXPECT_EQ(LoadPixelCoding(c.depth, c.compression, &coding), c.loads);
        if (c.loads) {
            EXPECT_EQ(coding, c.coding);
        }
        EXPECT_EQ(InfoNamesRunLength(c.compression), c.runLength);
    }
}

TEST(FormatRules, BitMaskSetsAccepted) {
    struct Case {
        uint32_t depth;
        BmpBitMasks masks;
        MaskLayout layout;
    };
    const Case cases[] = {
        {16, {0x7C00, 0x03E0, 0x001F}, MaskLayout::AsStored}, {16, {0xF800, 0x07E0, 0x001F}, MaskLayout::FiveSixFive},
        {32, {0xFF0000, 0xFF00, 0xFF}, MaskLayout::AsStored}, {16, {0x7C00, 0x03E0, 0x001E}, MaskLayout::Refused},
        {16, {0x001F, 0x03E0, 0x7C00}, MaskLayout::Refused},  {16, {0xFF0000, 0xFF00, 0xFF}, MaskLayout::Refused},
        {32, {0xFF, 0xFF00, 0xFF0000}, MaskLayout::Refused},  {32, {0x7C00, 0x03E0, 0x001F}, MaskLayout::Refused},
        {24, {0xFF0000, 0xFF00, 0xFF}, MaskLayout::Refused},  {8, {0x7C00, 0x03E0, 0x001F}, MaskLayout::Refused},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "depth " << c.depth << ", red mask 0x" << std::hex << c.masks.red);
        EXPECT_EQ(AcceptedMasks(c.depth, c.masks), c.layout);
    }
}

TEST(FormatRules, RowsOfTheHeightAndTheirOrder) {
    struct Case {
        int32_t height;
        PixelCoding coding;
        bool taken;
        StoredRows rows;
    };
    const Case cases[] = {
        {5, PixelCoding::Uncompressed, true, {5, false}},
        {0, PixelCoding::Rle8, true, {0, false}},
        {INT32_MAX, PixelCoding::Rle4, true, {INT32_MAX, false}},
        {-5, PixelCoding::Uncompressed, true, {5, true}},
        {-1, PixelCoding::BitFields, true, {1, true}},
        {-INT32_MAX, PixelCoding::Uncompressed, true, {INT32_MAX, true}},
        {-5, PixelCoding::Rle8, false, {}},
        {-1, PixelCoding::Rle4, false, {}},
        {INT32_MIN, PixelCoding::Uncompressed, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "height " << c.height << ", coding " << static_cast<int>(c.coding));
        StoredRows rows{-1, false};
        EXPECT_EQ(RowsOfHeight(c.height, c.coding, &rows), c.taken);
        if (!c.taken) continue;
        EXPECT_EQ(rows.count, c.rows.count);
        EXPECT_EQ(rows.topDown, c.rows.topDown);
    }
}

TEST(FormatRules, ColourTableEntriesAndTheirSize) {
    struct Case {
        int32_t variant;
        uint32_t depth;
        uint32_t clrUsed;
        uint32_t stored;     // StoredColourEntries
        uint32_t entrySize;  // ColourEntrySize
    };
    // clang-format off
    const Case cases[] = {
        {FLT_HDR_WINDOWS, 8, 0, 256, 4},    {FLT_HDR_WINDOWS, 8, 1, 1, 4},     {FLT_HDR_WINDOWS, 8, 255, 255, 4},
        {FLT_HDR_WINDOWS, 8, 256, 256, 4},  {FLT_HDR_WINDOWS, 8, 300, 256, 4}, {FLT_HDR_WINDOWS, 4, 15, 15, 4},
        {FLT_HDR_WINDOWS, 1, 1, 1, 4},      {FLT_HDR_WINDOWS, 1, 2, 2, 4},     {FLT_HDR_WINDOWS, 24, 5, 0, 4},
        {FLT_HDR_OS2_CORE, 8, 12, 256, 3},  {FLT_HDR_OS2_CORE, 1, 0, 2, 3},    {FLT_HDR_OS2_LONG, 4, 3, 16, 4},
        {FLT_HDR_OS2_LONG, 32, 0, 0, 4},    {FLT_HDR_WINDOWS_RLE, 4, 0, 16, 4},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "variant " << c.variant << ", depth " << c.depth << ", clrUsed " << c.clrUsed);
        BmpImageHeader image{};
        image.variant = c.variant;
        image.depth = c.depth;
        image.clrUsed = c.clrUsed;
        EXPECT_EQ(StoredColourEntries(image), c.stored);
        EXPECT_EQ(ColourEntrySize(c.variant), c.entrySize);
    }
}

TEST(FormatRules, ColourOrderOfEachDepth) {
    const std::pair<uint32_t, int32_t> cases[] = {{1, 0}, {4, 0}, {8, 0}, {16, 1}, {24, 1}, {32, 1}};
    for (auto [depth, order] : cases) EXPECT_EQ(ColourOrderOfDepth(depth), order) << "depth " << depth;
}

TEST(FormatRules, OnlyStatedResolutionsAreWritten) {
    constexpr int32_t UNTOUCHED = -7;
    struct Case {
        bool xStated, yStated;
        int32_t xPpm, yPpm;
        int32_t xDpi, yDpi;
    };
    const Case cases[] = {
        {true, true, 2835, 11811, 72, 300},
        {true, false, 3780, 2835, 96, UNTOUCHED},
        {false, true, 3780, 0, UNTOUCHED, 0},
        {false, false, 2835, 2835, UNTOUCHED, UNTOUCHED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "stated " << c.xStated << c.yStated);
        BmpImageHeader image{};
        image.xResolutionStated = c.xStated;
        image.yResolutionStated = c.yStated;
        image.xPelsPerMeter = c.xPpm;
        image.yPelsPerMeter = c.yPpm;
        int32_t x = UNTOUCHED;
        int32_t y = UNTOUCHED;
        CopyStatedResolutions(image, &x, &y);
        EXPECT_EQ(x, c.xDpi);
        EXPECT_EQ(y, c.yDpi);
    }
}

TEST(FormatRules, WhatSaveWritesForEachVariant) {
    struct Case {
        int32_t variant;
        int32_t depth;
        uint32_t infoSize;     // SavedInfoHeaderSize
        uint32_t compression;  // SavedCompression
        uint32_t pixelOffset;  // SavedPixelDataOffset
    };
    // clang-format off
    const Case cases[] = {
        {FLT_HDR_WINDOWS, 1, 40, 0, 14 + 40 + 2 * 4},       {FLT_HDR_WINDOWS, 8, 40, 0, 14 + 40 + 256 * 4},
        {FLT_HDR_WINDOWS, 24, 40, 0, 14 + 40},              {FLT_HDR_WINDOWS, 32, 40, 0, 14 + 40},
        {FLT_HDR_WINDOWS_RLE, 8, 40, 1, 14 + 40 + 256 * 4}, {FLT_HDR_WINDOWS_RLE, 4, 40, 2, 14 + 40 + 16 * 4},
        {FLT_HDR_OS2_CORE, 8, 12, 0, 14 + 12 + 256 * 3},    {FLT_HDR_OS2_CORE, 4, 12, 0, 14 + 12 + 16 * 3},
        {FLT_HDR_OS2_CORE, 24, 12, 0, 14 + 12},             {FLT_HDR_OS2_LONG, 4, 64, 0, 14 + 64 + 16 * 4},
        {FLT_HDR_OS2_LONG, 8, 64, 0, 14 + 64 + 256 * 4},    {FLT_HDR_OS2_LONG, 24, 64, 0, 14 + 64},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "variant " << c.variant << ", depth " << c.depth);
        EXPECT_EQ(SavedInfoHeaderSize(c.variant), c.infoSize);
        EXPECT_EQ(SavedCompression(c.variant, c.depth), c.compression);
        EXPECT_EQ(SavedPixelDataOffset(c.variant, c.depth), c.pixelOffset);
    }
}

}  // namespace
