#include "bottom_up_rows.h"

#include "five_six_five.h"
#include "imgkernel.h"

void ReadBottomUpRowPiecewise(ReadBuffer *input, uint8_t *row, uint32_t stride, bool convert565) {
    if (input->data == nullptr) {
        KernelReadFile(input->fileHandle, row, stride);
        if (convert565) Convert565To555(row, stride);
        return;
    }
    uint32_t got = 0;
    while (got < stride) {
        if (input->position >= input->fillCount) {
            Refill(input);
            if (input->fillCount == 0) break;
        }
        uint32_t available = input->fillCount - input->position;
        uint32_t piece = stride - got < available ? stride - got : available;
        const uint8_t *from = input->data + input->position;
        if (convert565) {
            PlaceConverting565(row, got, from, piece);
        } else {
            CopyRowBytes(row + got, from, piece);
        }
        input->position += piece;
        input->streamOffset += piece;
        got += piece;
    }
    // What the data did not reach, from the word it ended in, is converted
    // as it stands.
    if (convert565 && got < stride) Convert565To555(row + (got & ~1u), stride - (got & ~1u));
}
