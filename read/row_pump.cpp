/*
 * Rows pass through a single row buffer: one is written there, handed to the host, then
 * overwritten by the next. PumpRows picks between a tight loop for rows read in file order and a
 * general loop that selects the reader or decoder per row. Both stop at the first callback result
 * other than FLT_OK, and that result goes through EndLoad back to the caller.
 */
#include "row_pump.h"

#include "bottom_up_rows.h"
#include "imgkernel.h"
#include "rle_decoders.h"

namespace {

void ProduceRow(RowSource *source) {
    switch (source->reading) {
        case RowReading::InFileOrder: break;  // PumpRowsInFileOrder reads these rows itself
        case RowReading::TopDown:
            // Stored rows come out last first: of 3 rows, stored row 2 is delivered as row 0.
            ReadTopDownRow(&source->topDown, source->rowBuffer, source->copyRow, source->convert565);
            break;
        case RowReading::Rle8: DecodeRle8Row(&source->input, source->state, source->rowBuffer, source->stride); break;
        case RowReading::Rle4: DecodeRle4Row(&source->input, source->state, source->rowBuffer, source->stride); break;
    }
}

// Hands row `row` of rows 0 .. last to the host; the callback's result.
inline int32_t DeliverRow(const FltLoadRequest *request, const RowSource *source, int32_t row, int32_t last) {
    // A bitmap of height 1 has row 0 equal to last, so its single call carries both the first and
    // the last flag.
    const uint32_t flags = FLT_ROW_BASE | (row == 0 ? FLT_ROW_FIRST : 0u) | (row == last ? FLT_ROW_LAST : 0u);
    return request->rowCallback(request->callbackContext, request->bitmap, source->rowBuffer, flags, row, 1,
                                request->callbackData);
}

// The loop of most loads, uncompressed rows stored bottom row first, with
// what each row needs kept out of the row source.
int32_t PumpRowsInFileOrder(const FltLoadRequest *request, RowSource *source) {
    const int32_t last = source->height - 1;
    const uint32_t stride = static_cast<uint32_t>(source->stride);
    const RowCopier copy = source->copyRow;
    const bool convert565 = source->convert565;
    uint8_t *const row = source->rowBuffer;
    int32_t result = FLT_OK;
    // A height of 0 makes last -1, so the callback is not called and FLT_OK is returned.
    for (int32_t r = 0; r <= last && result == FLT_OK; ++r) {
        ReadBottomUpRow(&source->input, row, stride, copy, convert565);
        result = DeliverRow(request, source, r, last);
    }
    return result;
}

int32_t PumpAnyRows(const FltLoadRequest *request, RowSource *source) {
    const int32_t last = source->height - 1;
    int32_t result = FLT_OK;
    for (int32_t r = 0; r <= last && result == FLT_OK; ++r) {
        // Readers and decoders keep their own position, so this must run exactly once per row, in
        // order.
        ProduceRow(source);
        result = DeliverRow(request, source, r, last);
    }
    return result;
}

}  // namespace

int32_t PumpRows(const FltLoadRequest *request, RowSource *source) {
    const int32_t result = source->reading == RowReading::InFileOrder ? PumpRowsInFileOrder(request, source)
                                                                      : PumpAnyRows(request, source);
    return EndLoad(source, result);
}

// The pointers are not cleared after freeing, so call this once per source, and not after
// PumpRows, which already does.
int32_t EndLoad(RowSource *source, int32_t result) {
    if (source->readBuffer != nullptr) KernelFree(source->readBuffer);
    if (source->rowBuffer != nullptr) KernelFree(source->rowBuffer);
    KernelCloseFile(source->fileHandle);
    return result;
}
