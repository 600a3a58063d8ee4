// Row decoders for RLE8 and RLE4 pixel data. Each call leaves one row, as
// the file stores it, in the first `stride` bytes of `row` and writes nothing
// beyond them. What reaches past the row (an end of bitmap, a delta's
// target) is carried in `state`, which the load clears before its first row.
#ifndef READ_RLE_DECODERS_H
#define READ_RLE_DECODERS_H

#include <cstdint>

#include "module/thread_state.h"
#include "read_buffer.h"

// What a decoder carries from one row to the next: one record per thread,
// which the module allocates (module/thread_state.h) as a block of
// RLE_STATE_SIZE bytes.
struct RleDecodeState {
    int32_t endOfBitmap;   // 1 once the end-of-bitmap code has been read
    int32_t resumeColumn;  // column at which the next decoded row begins
    int32_t rowsToSkip;    // rows still to be delivered empty after a delta
};
static_assert(sizeof(RleDecodeState) == RLE_STATE_SIZE, "the record fills the block the module allocates");

void DecodeRle8Row(ReadBuffer *codes, RleDecodeState *state, uint8_t *row, int32_t stride);
void DecodeRle4Row(ReadBuffer *codes, RleDecodeState *state, uint8_t *row, int32_t stride);

#endif  // READ_RLE_DECODERS_H
