#include "bottom_up_rows.h"

#include "five_six_five.h"
#include "imgkernel.h"

namespace {

// TakeBytes for a row of 5-6-5 pixels: each piece converted as it is placed
// (PlaceConverting565); what the data did not reach, from the word it ended
// in, converted as it stands.
void TakeConvertedRow(ReadBuffer *input, uint8_t *row, uint32_t stride) {
    uint32_t got = 0;
    while (got < stride) {
        if (input->position >= input->fillCount) {
            Refill(input);
            if (input->fillCount == 0) break;
        }
        uint32_t available = input->fillCount - input->position;
        uint32_t piece = stride - got < available ? stride - got : available;
        PlaceConverting565(row, got, input->data + input->position, piece);
        input->position += piece;
        input->streamOffset += piece;
        got += piece;
    }
    if (got < stride) Convert565To555(row + (got & ~1u), stride - (got & ~1u));
}

}  // namespace

void ReadBottomUpRowPiecewise(ReadBuffer *input, uint8_t *row, uint32_t stride, bool convert565) {
    if (input->data == nullptr) {
        KernelReadFile(input->fileHandle, row, stride);
        if (convert565) Convert565To555(row, stride);
    } else if (convert565) {
        TakeConvertedRow(input, row, stride);
    } else {
        TakeBytes(input, row, stride);
    }
}
