/*
 * Compares two images by what they show and words the first mismatch. Size and depth are checked
 * before the pixels, and the pixels are compared as resolved colours, so differently ordered
 * palettes can still agree. Resolution is not compared.
 */
#include "image_compare.h"

#include <cstdint>

namespace {

std::string SizeText(const Image &image) {
    return std::to_string(image.width) + " x " + std::to_string(image.height) + " at " + std::to_string(image.depth) +
           " bits";
}

}  // namespace

std::string DescribeDifference(const Image &expected, const Image &actual) {
    // The loops below use the expected size for both images, so this return also keeps them inside
    // the actual one.
    if (expected.width != actual.width || expected.height != actual.height || expected.depth != actual.depth)
        return SizeText(expected) + " came back as " + SizeText(actual);
    int64_t differing = 0;
    std::string first;
    for (int32_t y = 0; y < expected.height; ++y) {
        for (int32_t x = 0; x < expected.width; ++x) {
            Rgb want = PixelColour(expected, x, RowOfY(expected, y));
            Rgb got = PixelColour(actual, x, RowOfY(actual, y));
            if (ColourKey(want) == ColourKey(got)) continue;
            // Counting goes on after the first mismatch, but only that one, topmost and then
            // leftmost, is put into words.
            if (differing++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + ColourText(want) + " became " +
                        ColourText(got);
        }
    }
    if (differing == 0) return "";
    const char *which = differing == 1 ? " pixel differs, at " : " pixels differ, the first at ";
    return std::to_string(differing) + which + first;
}
