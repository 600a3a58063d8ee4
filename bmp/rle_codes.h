// The code grammar of RLE8 and RLE4 pixel data, shared by the decoders and
// the encoders.
//
//   n v          encoded run: n pixels (1..255) of value v (RLE4: halves of v
//                alternate, high half first)
//   0 0          end of line: the next pixel is the first of the next row
//   0 1          end of bitmap: no pixel follows
//   0 2 dx dy    delta: move dx pixels right and dy rows on
//   0 n ...      absolute run: n pixels (3..255) given one by one, then a pad
//                byte when the pixel bytes are odd in number, so that every
//                code starts at an even offset of the pixel data
#ifndef BMP_RLE_CODES_H
#define BMP_RLE_CODES_H

#include <cstdint>

constexpr uint8_t RLE_ESCAPE = 0;
constexpr uint8_t RLE_END_OF_LINE = 0;
constexpr uint8_t RLE_END_OF_BITMAP = 1;
constexpr uint8_t RLE_DELTA = 2;
constexpr uint8_t RLE_ABSOLUTE_MIN = 3;  // smallest count after the escape that is a run
constexpr uint8_t RLE_PAD_BYTE = 0;

constexpr uint8_t RLE_END_OF_LINE_CODE[2] = {RLE_ESCAPE, RLE_END_OF_LINE};
constexpr uint8_t RLE_END_OF_BITMAP_CODE[2] = {RLE_ESCAPE, RLE_END_OF_BITMAP};

// Bytes that carry an absolute run of `pixels` pixels at `pixelsPerByte`
// (1 for RLE8, 2 for RLE4).
constexpr uint32_t RleAbsoluteRunBytes(uint32_t pixels, uint32_t pixelsPerByte) {
    return pixelsPerByte == 2 ? (pixels + 1) / 2 : pixels;
}

// Pad rule, as the writer sees it: an odd number of pixel bytes needs a pad.
constexpr bool RleRunNeedsPad(uint32_t runBytes) {
    return (runBytes & 1u) != 0;
}

// Pad rule, as the reader sees it: after an absolute run a pad byte follows
// when the offset reached in the pixel data is odd.
constexpr bool RleStreamNeedsPad(uint32_t streamOffset) {
    return (streamOffset & 1u) != 0;
}

#endif  // BMP_RLE_CODES_H
