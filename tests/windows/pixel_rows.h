// Pixel rows the tests make and the rows they expect back, computed here
// from the stored layout of each depth.
#ifndef TESTS_WINDOWS_PIXEL_ROWS_H
#define TESTS_WINDOWS_PIXEL_ROWS_H

#include <cstdint>
#include <vector>

using Rows = std::vector<std::vector<uint8_t>>;

// `height` stored rows of `width` pixels at `depth`, each StoredRowBytes
// long: a run of equal bytes, then bytes that change at every step, then
// the zero filler. `seed` varies the pattern between images.
Rows PatternRows(int32_t width, int32_t height, uint32_t depth, uint32_t seed);

// The rows joined, as the pixel data of an uncompressed file.
std::vector<uint8_t> JoinRows(const Rows &rows);

// A row of little-endian 5-6-5 words with every word turned into 5-5-5:
// red and blue kept, the lowest green bit dropped.
std::vector<uint8_t> Rgb565To555(const std::vector<uint8_t> &row);

// The 4-byte entries (blue, green, red, 0) that a loaded palette holds for
// colours given as 0xRRGGBB.
std::vector<uint8_t> PaletteEntryBytes(const std::vector<uint32_t> &colours);

#endif  // TESTS_WINDOWS_PIXEL_ROWS_H
