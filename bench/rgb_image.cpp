/*
 * Copies a top-down pixel buffer into a packed image with its rows reversed.
 */
#include "rgb_image.h"

#include <cstring>

RgbImage FromTopDownRgb(const uint8_t *pixels, int32_t width, int32_t height, size_t pitch, size_t pixelBytes) {
    RgbImage image{width, height, {}};
    image.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (int32_t y = 0; y < height; ++y) {
        // With 4 rows, target row 0 reads source row 3; stepping by pitch skips row padding.
        const uint8_t *source = pixels + static_cast<size_t>(height - 1 - y) * pitch;
        uint8_t *target = &image.rgb[static_cast<size_t>(y) * static_cast<size_t>(width) * 3];
        // Any bytes after the third are dropped.
        for (int32_t x = 0; x < width; ++x, source += pixelBytes, target += 3) std::memcpy(target, source, 3);
    }
    return image;
}
