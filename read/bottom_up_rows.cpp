#include "bottom_up_rows.h"

#include "five_six_five.h"
#include "imgkernel.h"

namespace {

// TakeBytes for a row of 5-6-5 pixels: each piece converted as it is placed
// (PlaceConverting565); what the data did not reach, from the word it ended
// in, converted as it stands.
void TakeConvertedRow(ReadBuffer *input, uint8_t *row, uint32_t stride) {
    const uint32_t got = TakePieces(input, stride, [row](uint32_t at, const uint8_t *bytes, uint32_t length) {
        PlaceConverting565(row, at, bytes, length);
    });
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
