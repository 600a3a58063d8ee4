// Row decoders for RLE8 and RLE4 pixel data. Each call leaves one row, as
// the file stores it, in the row buffer, and carries what reaches past the
// row (an end of bitmap, a delta's target) in the calling thread's
// RleDecodeState.
#ifndef READ_RLE_DECODERS_H
#define READ_RLE_DECODERS_H

#include <cstdint>

#include "read_buffer.h"

void DecodeRle8Row(ReadBuffer *codes, uint8_t *row, int32_t stride);
void DecodeRle4Row(ReadBuffer *codes, uint8_t *row, int32_t stride);

#endif  // READ_RLE_DECODERS_H
