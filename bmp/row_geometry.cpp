/*
 * Computes padded row lengths, image sizes and resolution conversions. Strides are worked out
 * exactly in 64 bits and narrowed last, so RowStrideFits can judge the value that BmpRowStride
 * would wrap.
 */
#include "row_geometry.h"

namespace {

// Bytes taken by the pixels of a row, before the filler: exact, in 64 bits.
int64_t PixelBytes(int64_t width, int32_t depth) {
    switch (depth) {
        case 1: return (width + 7) / 8;
        case 4: return (width + 1) / 2;
        case 8: return width;
        case 16: return 2 * width;
        case 24: return 3 * width;
        case 32: return 4 * width;
        default: return 0;
    }
}

int64_t ExactStride(int32_t width, int32_t depth) {
    int64_t bytes = PixelBytes(width, depth) + 3;
    // The remainder is made non-negative because % keeps the dividend's sign; width 10 at 24 bits
    // gives 33 - 1 = 32.
    return bytes - (((bytes % 4) + 4) % 4);  // clear the two lowest bits
}

}  // namespace

int32_t BmpRowStride(int32_t width, int32_t depth) {
    return static_cast<int32_t>(static_cast<uint32_t>(ExactStride(width, depth)));
}

bool RowStrideFits(int32_t width, int32_t depth) {
    int64_t stride = ExactStride(width, depth);
    return stride >= 0 && stride <= INT32_MAX;
}

int32_t BmpUncompressedSize(int32_t width, uint32_t depth, int32_t height) {
    uint32_t rowBits = static_cast<uint32_t>(width) * depth + 31u;
    return static_cast<int32_t>((rowBits >> 5) * 4u * static_cast<uint32_t>(height));
}

int32_t BmpPpmToDpi(int32_t ppm) {
    uint32_t scaled = static_cast<uint32_t>(ppm) * 254u + 5000u;
    // Signed division after the unsigned product: 2835 gives 725090 / 10000 = 72.
    return static_cast<int32_t>(scaled) / 10000;
}

uint32_t BmpDpiToPpm(uint32_t dpi) {
    return (dpi * 10000u + 127u) / 254u;
}
