#include "top_down_rows.h"

#include <cstring>

#include "five_six_five.h"
#include "imgkernel.h"
#include "kernel/exact_io.h"

namespace {

// Reads `count` bytes from `position` into `target`, reading on after a
// short read until the file ends or fails; whatever is not read is 0.
void ReadStoredBytes(int32_t handle, uint32_t position, uint8_t *target, uint32_t count) {
    uint32_t got = 0;
    if (SeekExactly(handle, position)) {
        while (got < count) {
            int32_t read = KernelReadFile(handle, target + got, count - got);
            if (read <= 0) break;
            got += static_cast<uint32_t>(read) < count - got ? static_cast<uint32_t>(read) : count - got;
        }
    }
    std::memset(target + got, 0, count - got);
}

// Stored rows first .. first + count - 1 lie within the pixel data, whose end
// fltLoad found within 2^31 - 1 bytes, so no position wraps.
uint32_t RowPosition(const TopDownRows &rows, uint32_t storedRow) {
    return rows.pixelOffset + storedRow * rows.stride;
}

// Fills the block with the whole rows that end at the next row wanted.
void FillBlock(TopDownRows *rows) {
    uint32_t count = rows->rowsLeft < rows->blockRows ? rows->rowsLeft : rows->blockRows;
    uint32_t first = rows->rowsLeft - count;
    ReadStoredBytes(rows->fileHandle, RowPosition(*rows, first), rows->block, count * rows->stride);
    rows->held = count;
}

}  // namespace

TopDownRows StartTopDownRows(int32_t fileHandle, uint8_t *readBuffer, uint32_t capacity, uint32_t stride,
                             uint32_t pixelOffset, uint32_t rows) {
    TopDownRows reader{};
    reader.fileHandle = fileHandle;
    reader.stride = stride;
    reader.pixelOffset = pixelOffset;
    reader.rowsLeft = rows;
    if (readBuffer != nullptr && stride != 0) {
        reader.block = readBuffer;
        reader.blockRows = capacity / stride;
    }
    return reader;
}

void ReadTopDownRow(TopDownRows *rows, uint8_t *row, RowCopier copy, bool convert565) {
    if (rows->rowsLeft == 0 || rows->stride == 0) return;
    if (rows->blockRows == 0) {
        ReadStoredBytes(rows->fileHandle, RowPosition(*rows, rows->rowsLeft - 1), row, rows->stride);
        if (convert565) Convert565To555(row, rows->stride);
    } else {
        if (rows->held == 0) FillBlock(rows);
        copy(row, rows->block + (rows->held - 1) * rows->stride, rows->stride);
        --rows->held;
    }
    --rows->rowsLeft;
}
