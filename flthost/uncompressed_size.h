// The bytes a bitmap's pixel data takes stored uncompressed, computed from
// its width, height and depth in 64 bits: fltInfo's own field is 32 bits
// wide and wraps for large pictures.
#ifndef FLTHOST_UNCOMPRESSED_SIZE_H
#define FLTHOST_UNCOMPRESSED_SIZE_H

#include <cstdint>

// ((width * depth + 31) / 32) * 4 bytes per row, times the number of rows
// (a negative height counts its rows, stored top row first). False for a
// negative width, which describes no pixel data, and for a depth outside 0
// to 32, which no bitmap file has.
bool UncompressedSize(int32_t width, int32_t height, int32_t bitsPerPixel, uint64_t *bytes);

#endif  // FLTHOST_UNCOMPRESSED_SIZE_H
