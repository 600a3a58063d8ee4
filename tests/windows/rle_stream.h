// RLE8 and RLE4 pixel data described code by code: the bytes of the stream,
// and the rows it paints, worked out here from what each code means.
#ifndef TESTS_WINDOWS_RLE_STREAM_H
#define TESTS_WINDOWS_RLE_STREAM_H

#include <cstdint>
#include <vector>

#include "pixel_rows.h"

enum class RleKind : uint8_t { Run, Literal, Delta, EndOfLine, EndOfBitmap };

struct RleCode {
    RleKind kind;
    uint32_t count;               // Run: pixels
    uint8_t value;                // Run: the byte (RLE4: two pixels, high half first)
    std::vector<uint8_t> pixels;  // Literal: one pixel value each, at least 3
    uint8_t dx, dy;               // Delta
};

RleCode Run(uint32_t count, uint8_t value);
RleCode Literal(std::vector<uint8_t> pixels);
RleCode Delta(uint8_t dx, uint8_t dy);
RleCode EndOfLine();
RleCode EndOfBitmap();

// The stream at `depth` 8 (RLE8) or 4 (RLE4); absolute runs carry a pad
// byte when their bytes are odd in number.
std::vector<uint8_t> RleBytes(const std::vector<RleCode> &codes, uint32_t depth);

// The stored rows (StoredRowBytes each) that the codes paint on an image of
// `width` x `height` at `depth`, row 0 first; pixels no code sets are 0.
Rows RlePaintedRows(const std::vector<RleCode> &codes, int32_t width, int32_t height, uint32_t depth);

#endif  // TESTS_WINDOWS_RLE_STREAM_H
