// The rows of an uncompressed file stored bottom row first, read in file
// order: copied from the read buffer into the row buffer, 5-6-5 pixels
// converted in the same pass. A row that lies whole in the read buffer is
// one copy; a row across refills, or one the data ends in, is gathered
// piece by piece. Without a read buffer each row is one read straight into
// the row buffer.
#ifndef READ_BOTTOM_UP_ROWS_H
#define READ_BOTTOM_UP_ROWS_H

#include <cstdint>

#include "read_buffer.h"

// Puts the next stored row, `stride` bytes, into `row`. Bytes the data ends
// before keep what the row buffer held (and are converted again with the
// rest of the row when `convert565`).
void ReadBottomUpRow(ReadBuffer *input, uint8_t *row, uint32_t stride, bool convert565);

#endif  // READ_BOTTOM_UP_ROWS_H
