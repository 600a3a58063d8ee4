#include "row_pump.h"

#include <emmintrin.h>

#include "imgkernel.h"
#include "rle_decoders.h"

namespace {

// One stored row copied from the file. Where the data ends early the rest of
// the row keeps what the buffer held.
void ReadRowInFileOrder(RowSource *source) {
    uint32_t stride = static_cast<uint32_t>(source->stride);
    if (source->input.data != nullptr) {
        TakeBytes(&source->input, source->rowBuffer, stride);
    } else {
        KernelReadFile(source->fileHandle, source->rowBuffer, stride);
    }
}

void ProduceRow(RowSource *source) {
    switch (source->reading) {
        case RowReading::InFileOrder: ReadRowInFileOrder(source); break;
        case RowReading::TopDown: ReadTopDownRow(&source->topDown, source->rowBuffer); break;
        case RowReading::Rle8: DecodeRle8Row(&source->input, source->state, source->rowBuffer, source->stride); break;
        case RowReading::Rle4: DecodeRle4Row(&source->input, source->state, source->rowBuffer, source->stride); break;
    }
    if (source->convert565) Convert565To555(source->rowBuffer, static_cast<uint32_t>(source->stride));
}

uint32_t RowFlags(int32_t row, int32_t height) {
    uint32_t flags = FLT_ROW_BASE;
    if (row == 0) flags |= FLT_ROW_FIRST;
    if (row == height - 1) flags |= FLT_ROW_LAST;
    return flags;
}

}  // namespace

void Convert565To555(uint8_t *row, uint32_t bytes) {
    // Each little-endian word p becomes ((p AND 0xFFC1) >> 1) OR (p AND 0x001F),
    // eight words at a time; bit 0 is shifted out, so 0xFFC0 masks alike.
    const __m128i upper = _mm_set1_epi16(static_cast<short>(0xFFC0));
    const __m128i blue = _mm_set1_epi16(0x001F);
    uint32_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i));
        __m128i q = _mm_or_si128(_mm_srli_epi16(_mm_and_si128(p, upper), 1), _mm_and_si128(p, blue));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row + i), q);
    }
    for (; i + 1 < bytes; i += 2) {
        uint32_t p = static_cast<uint32_t>(row[i]) | (static_cast<uint32_t>(row[i + 1]) << 8);
        uint32_t q = ((p & 0xFFC0u) >> 1) | (p & 0x001Fu);
        row[i] = static_cast<uint8_t>(q);
        row[i + 1] = static_cast<uint8_t>(q >> 8);
    }
}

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
