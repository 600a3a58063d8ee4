// The rows of an uncompressed file that stores them top row first, handed
// out bottom row first like any other file's: the stored rows are read
// backwards. The read buffer is filled with the block of whole stored rows
// that ends at the next row wanted and handed out from its end; when it
// cannot hold a whole row, or there is none, each row is read straight into
// the row buffer. Nothing but those two buffers is used, whatever the height.
// 5-6-5 pixels are converted as a row is copied out of the block, or in
// place after a row read straight in.
#ifndef READ_TOP_DOWN_ROWS_H
#define READ_TOP_DOWN_ROWS_H

#include <cstdint>

#include "row_copy.h"

struct TopDownRows {
    int32_t fileHandle;
    uint8_t *block;      // the read buffer, or null
    uint32_t blockRows;  // whole rows the read buffer holds; 0: rows go straight into the row buffer
    uint32_t stride;
    uint32_t pixelOffset;  // file position of stored row 0, the top row
    uint32_t rowsLeft;     // stored rows not yet handed out: the next one is rowsLeft - 1
    uint32_t held;         // rows of the block not yet handed out, the last of them the next one
};

// `rows` stored rows of `stride` bytes from `pixelOffset` on, whose end
// fltLoad has found within reach of a seek.
TopDownRows StartTopDownRows(int32_t fileHandle, uint8_t *readBuffer, uint32_t capacity, uint32_t stride,
                             uint32_t pixelOffset, uint32_t rows);

// Puts the next row, the lowest of the image not yet handed out, into `row`
// (stride bytes), copied out of the block with `copy`, the load's copier
// (ChooseRowCopier(convert565)), or read straight in and then converted from
// 5-6-5 when `convert565`. Bytes the file does not hold, and bytes that a
// seek or read failure keeps from being read, are 0.
void ReadTopDownRow(TopDownRows *rows, uint8_t *row, RowCopier copy, bool convert565);

#endif  // READ_TOP_DOWN_ROWS_H
