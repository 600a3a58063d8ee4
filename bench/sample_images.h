// The images the benchmark works on, generated in memory: photographs in
// direct colour, a paletted photograph, a 5-6-5 picture, and for the RLE
// files a "graphics" picture (long runs of flat colour, as screenshots and
// diagrams have) and a "natural" one (short runs and noise).
#ifndef BENCH_SAMPLE_IMAGES_H
#define BENCH_SAMPLE_IMAGES_H

#include <cstdint>
#include <vector>

enum class SampleKind : uint8_t {
    Photo24,
    Photo32,
    Palette8,
    Rgb565,
    Graphics8,
    Natural8,
    Graphics4,
    Natural4,
};

// An image as a bitmap file stores it: rows bottom row first, each `stride`
// bytes (a multiple of 4), pixels in the file's own byte order.
struct StoredImage {
    int32_t width;
    int32_t height;
    int32_t depth;
    uint32_t stride;
    std::vector<uint8_t> rows;
    std::vector<uint8_t> palette;  // palette depths: 4 bytes per entry, blue, green, red, 0
    bool bitFields565;             // depth 16: 5-6-5 pixels described by bit masks; else 5-5-5
};

StoredImage MakeSample(SampleKind kind, int32_t width, int32_t height);
int32_t SampleDepth(SampleKind kind);

// The image as a load hands it to the host: 5-6-5 pixels turned into
// 5-5-5 (the lowest green bit dropped), any other image as it is.
StoredImage AsLoaded(const StoredImage &image);

// Red, green and blue of every pixel, bottom row first, 3 bytes each.
std::vector<uint8_t> RgbPixels(const StoredImage &image);

uint32_t StoredRowBytes(int32_t width, int32_t depth);

#endif  // BENCH_SAMPLE_IMAGES_H
