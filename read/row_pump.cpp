#include "row_pump.h"

#include "bottom_up_rows.h"
#include "imgkernel.h"
#include "rle_decoders.h"

namespace {

void ProduceRow(RowSource *source) {
    const uint32_t stride = static_cast<uint32_t>(source->stride);
    switch (source->reading) {
        case RowReading::InFileOrder:
            ReadBottomUpRow(&source->input, source->rowBuffer, stride, source->convert565);
            break;
        case RowReading::TopDown: ReadTopDownRow(&source->topDown, source->rowBuffer, source->convert565); break;
        case RowReading::Rle8: DecodeRle8Row(&source->input, source->state, source->rowBuffer, source->stride); break;
        case RowReading::Rle4: DecodeRle4Row(&source->input, source->state, source->rowBuffer, source->stride); break;
    }
}

uint32_t RowFlags(int32_t row, int32_t height) {
    uint32_t flags = FLT_ROW_BASE;
    if (row == 0) flags |= FLT_ROW_FIRST;
    if (row == height - 1) flags |= FLT_ROW_LAST;
    return flags;
}

}  // namespace

int32_t PumpRows(const FltLoadRequest *request, RowSource *source) {
    int32_t result = FLT_OK;
    for (int32_t row = 0; row < source->height; ++row) {
        ProduceRow(source);
        result = request->rowCallback(request->callbackContext, request->bitmap, source->rowBuffer,
                                      RowFlags(row, source->height), row, 1, request->callbackData);
        if (result != FLT_OK) break;
    }
    return EndLoad(source, result);
}

int32_t EndLoad(RowSource *source, int32_t result) {
    if (source->readBuffer != nullptr) KernelFree(source->readBuffer);
    if (source->rowBuffer != nullptr) KernelFree(source->rowBuffer);
    KernelCloseFile(source->fileHandle);
    return result;
}
