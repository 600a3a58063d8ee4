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

// (ppm * 254 + 5000) / 10000, the product modulo 2^32, quotient toward zero.
int32_t BmpPpmToDpi(int32_t ppm);

// (dpi * 10000 + 127) / 254 in unsigned 32-bit arithmetic.
uint32_t BmpDpiToPpm(uint32_t dpi);

#endif  // BMP_ROW_GEOMETRY_H
