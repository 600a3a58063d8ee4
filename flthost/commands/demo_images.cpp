// The sample is drawn in full colour and then reduced for each depth: 16 bits
// keep the upper 5 bits of each channel, 8 bits use a 3-3-2 palette, 4 bits
// the 16 classic display colours, 1 bit black and white with ordered dither.
// Integer arithmetic only, so that every build draws the same pixels.
#include "commands/demo_images.h"

#include <algorithm>
#include <cstdint>

namespace {

// The position is the palette index: SetPalette copies the table as it stands, and
// NearestOfSixteen returns positions in it.
constexpr Rgb SIXTEEN_COLOURS[16] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

// Each threshold from 0 to 15 occurs once, so in a flat area of level n, n of every 16 pixels turn
// white.
constexpr int32_t BAYER_4X4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

constexpr Rgb BARS[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                         {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};

uint8_t Channel(int32_t value) {
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

int32_t SquaredDistance(int32_t dx, int32_t dy) {
    return dx * dx + dy * dy;
}

// The full-colour picture; y counts from the top.
Rgb SampleColour(int32_t x, int32_t y) {
    // The tests run from the bottom of the picture upwards, and each relies on the ones before it
    // having returned. With x at most 150, x * 8 / 151 stays within 0 to 7.
    if (y >= 93) return BARS[x * 8 / SAMPLE_WIDTH];
    if (y >= 82) return ((x / 8 + y / 4) % 2 == 0) ? Rgb{200, 40, 40} : Rgb{240, 240, 240};
    // Two parabolas with their peaks at (40, 48) and (118, 58). Since y grows downwards, the
    // smaller value is the higher ridge.
    int32_t hillTop = std::min(48 + SquaredDistance(x - 40, 0) / 50, 58 + SquaredDistance(x - 118, 0) / 80);
    if (y >= hillTop) {
        int32_t texture = (x * 7 + y * 13) % 16;
        return Rgb{Channel(30 + y / 2), Channel(110 + (82 - y) * 2 + texture), Channel(40 + texture)};
    }
    int32_t sun = SquaredDistance(x - 112, y - 24);
    if (sun <= 14 * 14) return Rgb{255, 220, 60};
    if (sun <= 17 * 17) return Rgb{250, 150, 40};
    // At the edges the sky reaches below y = 60, where blue passes 255: at x = 0, y = 79 it is 200
    // + 72 = 272, which Channel clamps. A bare cast would wrap it to 16.
    return Rgb{Channel(40 + 160 * y / 60), Channel(90 + 135 * y / 60), Channel(200 + 55 * y / 60)};
}

uint8_t ScaleUp(int32_t level, int32_t top) {
    // Adding half the divisor rounds to nearest. Levels 0 and `top` give exactly 0 and 255, so
    // black and white are kept.
    return static_cast<uint8_t>((level * 255 + top / 2) / top);
}

// Takes a channel back to the level ScaleUp made it from: level 3 of 7 becomes 109, and (109 * 7 +
// 127) / 255 is 3 again.
int32_t ScaleDown(int32_t value, int32_t top) {
    return (value * top + 127) / 255;
}

void UseThreeThreeTwoPalette(Image *image) {
    for (int32_t i = 0; i < 256; ++i)
        image->palette[i] = Rgb{ScaleUp(i >> 5, 7), ScaleUp((i >> 2) & 7, 7), ScaleUp(i & 3, 3)};
}

uint32_t ThreeThreeTwoIndex(Rgb colour) {
    // Three bits of red, three of green, two of blue, the layout UseThreeThreeTwoPalette fills.
    // The sun's {255, 220, 60} has levels 7, 6 and 1, so its index is 224 + 24 + 1 = 249, whose
    // palette entry is {255, 219, 85}.
    return static_cast<uint32_t>(ScaleDown(colour.red, 7) << 5 | ScaleDown(colour.green, 7) << 2 |
                                 ScaleDown(colour.blue, 3));
}

uint32_t NearestOfSixteen(Rgb colour) {
    uint32_t best = 0;
    int32_t bestDistance = INT32_MAX;
    for (uint32_t i = 0; i < 16; ++i) {
        const Rgb &entry = SIXTEEN_COLOURS[i];
        int32_t dr = colour.red - entry.red, dg = colour.green - entry.green, db = colour.blue - entry.blue;
        int32_t distance = dr * dr + dg * dg + db * db;
        // Strictly less, so of two entries equally near, the lower index wins.
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

uint32_t DitheredBlackOrWhite(Rgb colour, int32_t x, int32_t y) {
    int32_t luminance = (299 * colour.red + 587 * colour.green + 114 * colour.blue) / 1000;
    // Brings the luminance to a level from 0 to 15. Luminance 128 gives level 8, which exceeds 8
    // of the 16 thresholds, so half the pixels turn white.
    return luminance * 16 / 256 > BAYER_4X4[y % 4][x % 4] ? 1u : 0u;
}

// Up to 8 bits the value is a palette index, so each case must agree with the palette that
// SetPalette stores for the same depth; a change to one needs the other.
uint32_t ValueAtDepth(Rgb colour, int32_t depth, int32_t x, int32_t y) {
    switch (depth) {
        case 1: return DitheredBlackOrWhite(colour, x, y);
        case 4: return NearestOfSixteen(colour);
        case 8: return ThreeThreeTwoIndex(colour);
        default: return PackColour(colour, depth);
    }
}

void SetPalette(Image *image) {
    if (image->depth == 1) {
        image->palette[0] = Rgb{0, 0, 0};
        image->palette[1] = Rgb{255, 255, 255};
    } else if (image->depth == 4) {
        for (int32_t i = 0; i < 16; ++i) image->palette[i] = SIXTEEN_COLOURS[i];
    } else if (image->depth == 8) {
        UseThreeThreeTwoPalette(image);
    }
}

}  // namespace

bool MakeSampleImage(int32_t depth, Image *image, std::string *problem) {
    if (!AllocateImage(image, SAMPLE_WIDTH, SAMPLE_HEIGHT, depth, problem)) return false;
    image->xResolution = 96;
    image->yResolution = 96;
    SetPalette(image);
    for (int32_t y = 0; y < SAMPLE_HEIGHT; ++y) {
        for (int32_t x = 0; x < SAMPLE_WIDTH; ++x)
            SetPixelValue(image, x, RowOfY(*image, y), ValueAtDepth(SampleColour(x, y), depth, x, y));
    }
    return true;
}

namespace {

std::string SizeText(const Image &image) {
    return std::to_string(image.width) + " x " + std::to_string(image.height) + " at " + std::to_string(image.depth) +
           " bits";
}

}  // namespace

std::string DescribeDifference(const Image &expected, const Image &actual) {
    // Checked first because the loops below use the expected image's coordinates for both images.
    if (expected.width != actual.width || expected.height != actual.height || expected.depth != actual.depth)
        return SizeText(expected) + " came back as " + SizeText(actual);
    int64_t differing = 0;
    std::string first;
    for (int32_t y = 0; y < expected.height; ++y) {
        for (int32_t x = 0; x < expected.width; ++x) {
            // Colours are compared, not stored values, and each image is read through its own row
            // mapping, so a palette in another order is no difference as long as the colours
            // agree.
            Rgb want = PixelColour(expected, x, RowOfY(expected, y));
            Rgb got = PixelColour(actual, x, RowOfY(actual, y));
            if (ColourKey(want) == ColourKey(got)) continue;
            // Only the first difference in reading order is described; the others are just
            // counted.
            if (differing++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + ColourText(want) + " became " +
                        ColourText(got);
        }
    }
    if (differing == 0) return "";
    const char *which = differing == 1 ? " pixel differs, at " : " pixels differ, the first at ";
    return std::to_string(differing) + which + first;
}
