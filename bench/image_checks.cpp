/*
 * Compares decoded pictures with the stored original and describes the first mismatch in words, an
 * empty string meaning that they agree. One check works on RGB pixels and allows for narrow
 * channels, the other compares stored rows exactly. Both compare the sizes before touching pixels,
 * because the loops index by the original's dimensions.
 */
#include "image_checks.h"

#include <cstdlib>
#include <cstring>

namespace {

// Widening 5 or 6 bits to 8 by any of the usual ways stays this close.
constexpr int32_t NARROW_CHANNEL_TOLERANCE = 8;

std::string Size(int32_t width, int32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string PixelText(const uint8_t *rgb) {
    return std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]);
}

}  // namespace

std::string RgbDifference(const RgbImage &decoded, const StoredImage &original) {
    // An empty pixel buffer is taken as a refusal, whatever size the codec reported.
    if (decoded.rgb.empty()) return "refused the file";
    if (decoded.width != original.width || decoded.height != original.height)
        return "size " + Size(decoded.width, decoded.height) + ", not " + Size(original.width, original.height);
    const int32_t tolerance = original.depth == 16 ? NARROW_CHANNEL_TOLERANCE : 0;
    const std::vector<uint8_t> expected = RgbPixels(original);
    for (size_t i = 0; i < expected.size(); ++i) {
        // The bytes are promoted to int, so the difference may be negative. At depth 16, 248
        // against 255 differs by 7 and passes, while 9 would not.
        if (std::abs(decoded.rgb[i] - expected[i]) <= tolerance) continue;
        // Dropping the channel gives the pixel: with width 2, i = 7 is pixel 2, which is x = 0 in
        // row 1.
        const size_t pixel = i / 3;
        const int32_t x = static_cast<int32_t>(pixel % static_cast<size_t>(original.width));
        const int32_t y = static_cast<int32_t>(pixel / static_cast<size_t>(original.width));
        return "pixel (" + std::to_string(x) + ", row " + std::to_string(y) + " from the bottom) is " +
               PixelText(&decoded.rgb[pixel * 3]) + ", not " + PixelText(&expected[pixel * 3]);
    }
    return "";
}

std::string RowDifference(const uint8_t *rows, int32_t width, int32_t height, uint32_t stride,
                          const StoredImage &original) {
    if (rows == nullptr) return "no rows";
    if (width != original.width || height != original.height || stride != original.stride)
        return "size " + Size(width, height) + ", not " + Size(original.width, original.height);
    for (int32_t y = 0; y < height; ++y) {
        const size_t at = static_cast<size_t>(y) * stride;
        // Compares the full stride, so any padding bytes at a row's end must match too.
        if (std::memcmp(rows + at, original.rows.data() + at, stride) != 0)
            return "row " + std::to_string(y) + " differs";
    }
    return "";
}
