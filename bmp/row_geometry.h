// The computations that reading and writing share: the length of a stored
// row and the conversions between pixels per metre and dots per inch.
#ifndef BMP_ROW_GEOMETRY_H
#define BMP_ROW_GEOMETRY_H

#include <cstdint>

// Bytes of one stored row at `depth` (1, 4, 8, 16, 24 or 32), a multiple of 4.
// The result wraps modulo 2^32 where the width is too large for it; callers
// that size buffers check the width first (RowStrideFits).
int32_t BmpRowStride(int32_t width, int32_t depth);

// Whether BmpRowStride(width, depth) is a non-negative 32-bit signed number.
bool RowStrideFits(int32_t width, int32_t depth);

// The bytes of pixel data that fltInfo reports: ((width * depth + 31) >> 5)
// * 4 * height, every product modulo 2^32 and the shift unsigned, for any
// width and height. It differs on purpose from the load's exact stride:
// for a width of 0 or more it is BmpRowStride(width, depth) * height until
// width * depth passes 32 bits, and it keeps the signs of the header's
// fields (width 10, depth 24, height -5 give -160).
int32_t BmpUncompressedSize(int32_t width, uint32_t depth, int32_t height);

// (ppm * 254 + 5000) / 10000, the product modulo 2^32, quotient toward zero.
int32_t BmpPpmToDpi(int32_t ppm);

// (dpi * 10000 + 127) / 254 in unsigned 32-bit arithmetic.
uint32_t BmpDpiToPpm(uint32_t dpi);

#endif  // BMP_ROW_GEOMETRY_H
