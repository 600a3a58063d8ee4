// Row decoders for RLE8 and RLE4 pixel data. Each call leaves one row, as
// the file stores it, in the first `stride` bytes of `row` and writes nothing
// beyond them. What reaches past the row (an end of bitmap, a delta's
// target) is carried in `state`, which the load clears before its first row.
#ifndef READ_RLE_DECODERS_H
#define READ_RLE_DECODERS_H

#include <cstdint>

#include "module/thread_state.h"
#include "read_buffer.h"

void DecodeRle8Row(ReadBuffer *codes, RleDecodeState *state, uint8_t *row, int32_t stride);
void DecodeRle4Row(ReadBuffer *codes, RleDecodeState *state, uint8_t *row, int32_t stride);

#endif  // READ_RLE_DECODERS_H
