// An image as red, green and blue of every pixel, bottom row first, 3 bytes
// each: what every codec's result is turned into to be compared with the
// original image.
#ifndef BENCH_RGB_IMAGE_H
#define BENCH_RGB_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Empty when the codec could not read the file.
struct RgbImage {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> rgb;
};

// Rows of pixels with red, green and blue in their first 3 bytes, top row
// first, as most codecs hand them out, turned bottom row first.
RgbImage FromTopDownRgb(const uint8_t *pixels, int32_t width, int32_t height, size_t pitch, size_t pixelBytes);

#endif  // BENCH_RGB_IMAGE_H
