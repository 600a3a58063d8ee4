// The rows of an uncompressed file stored bottom row first, read in file
// order: copied from the read buffer into the row buffer, 5-6-5 pixels
// converted in the same pass. A row that lies whole in the read buffer is
// one copy, made inline in the row loop; a row across refills, or one the
// data ends in, is gathered piece by piece. Without a read buffer each row
// is one read straight into the row buffer.
#ifndef READ_BOTTOM_UP_ROWS_H
#define READ_BOTTOM_UP_ROWS_H

#include <cstdint>

#include "read_buffer.h"
#include "row_copy.h"

// The row when it does not lie whole in the read buffer, or there is none.
void ReadBottomUpRowPiecewise(ReadBuffer *input, uint8_t *row, uint32_t stride, bool convert565);

// Puts the next stored row, `stride` bytes, into `row` with `copy`, the
// load's copier (ChooseRowCopier(convert565)). Bytes the data ends before
// keep what the row buffer held (and are converted again with the rest of
// the row when `convert565`).
inline void ReadBottomUpRow(ReadBuffer *input, uint8_t *row, uint32_t stride, RowCopier copy, bool convert565) {
    const uint32_t position = input->position;
    if (position <= input->fillCount && input->fillCount - position >= stride) {
        copy(row, input->data + position, stride);
        input->position = position + stride;
        input->streamOffset += stride;
        return;
    }
    ReadBottomUpRowPiecewise(input, row, stride, convert565);
}

#endif  // READ_BOTTOM_UP_ROWS_H
