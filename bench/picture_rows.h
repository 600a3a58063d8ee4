// The benchmark's conversion pictures, a row at a time, and the 24-bit
// bitmap files they are written to.
//   photograph  smooth colour fields under a fine grain of +-1, as a camera's
//               noise leaves it: PNG's filters and zlib have work to do
//   smooth      the same fields without grain: long matches for zlib
//   screen      a desktop of windows, as a screenshot shows it: flat fields,
//               title bars shaded in 32 steps, menus, scroll bars and lines of
//               text with edges in four shades; under a hundred colours
// Picture `variant` 0 is the benchmark's large picture; others shift the
// fields and the grain, so that a set of photographs holds no two alike
// (a screen has one variant).
#ifndef BENCH_PICTURE_ROWS_H
#define BENCH_PICTURE_ROWS_H

#include <cstdint>

enum class PictureKind { PHOTOGRAPH, SMOOTH, SCREEN };

// One row, blue, green, red, as a bitmap stores it; y counts from the top.
void PictureRow(PictureKind kind, int width, int height, int y, uint32_t variant, uint8_t *row);

// Writes the picture as a 24-bit bitmap, bottom row first, a row at a time.
bool WritePictureFile(const char *path, PictureKind kind, int width, int height, uint32_t variant);

#endif  // BENCH_PICTURE_ROWS_H
