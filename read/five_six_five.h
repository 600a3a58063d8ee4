// 16-bit pixels stored 5-6-5 (bit fields 0xF800, 0x07E0, 0x001F), turned
// into the 5-5-5 layout the host receives: each little-endian word p becomes
// ((p AND 0xFFC0) >> 1) OR (p AND 0x001F), so red moves down one bit, the
// lowest green bit is dropped, blue stays and bit 15 becomes 0.
#ifndef READ_FIVE_SIX_FIVE_H
#define READ_FIVE_SIX_FIVE_H

#include <cstdint>

// Rewrites the words of `bytes` bytes in place; an odd last byte is left.
void Convert565To555(uint8_t *row, uint32_t bytes);

// Writes `words` words from `source` to `target`, converted on the way:
// one pass over the bytes. The ranges are the same or do not overlap.
void CopyConverting565(uint8_t *target, const uint8_t *source, uint32_t words);

// The two ways CopyConverting565 works, chosen by the processor: with
// 16-byte SSE2 vectors, which every processor the module runs on has, and
// with 32-byte AVX2 vectors, only where HaveWideVectors() (wide_vectors.h).
void CopyConverting565Narrow(uint8_t *target, const uint8_t *source, uint32_t words);
void CopyConverting565Wide(uint8_t *target, const uint8_t *source, uint32_t words);

// Puts `count` (1 or more) stored bytes at `row + at`, converted: a word
// whose low byte lies before `at` (an odd `at`) is converted once its high
// byte arrives, and a last byte whose high byte is still to come is placed
// as stored. Piece after piece, a row so gathered ends up as the whole row
// copied and then converted.
void PlaceConverting565(uint8_t *row, uint32_t at, const uint8_t *source, uint32_t count);

#endif  // READ_FIVE_SIX_FIVE_H
