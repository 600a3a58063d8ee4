/*
 * Computes the padded row size times the row count in 64 bits; 3 pixels at 24 bits are 72 bits, so
 * a row takes 12 bytes.
 */
#include "uncompressed_size.h"

bool UncompressedSize(int32_t width, int32_t height, int32_t bitsPerPixel, uint64_t *bytes) {
    if (width < 0 || bitsPerPixel < 0 || bitsPerPixel > 32) return false;
    // At most (2^31 - 1) * 4 bytes per row and 2^31 rows: below 2^64.
    uint64_t rowBytes = (static_cast<uint64_t>(width) * static_cast<uint64_t>(bitsPerPixel) + 31) / 32 * 4;
    // Widened before negation, as -2^31 has no positive counterpart in 32 bits.
    uint64_t rows = height < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(height)) : static_cast<uint64_t>(height);
    *bytes = rowBytes * rows;
    return true;
}
