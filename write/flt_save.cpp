// fltSave: tests the depth against the format, lets the host prepare,
// creates the file, writes the headers, asks for the rows bottom row first
// and writes them plain or RLE-compressed, ends an RLE file with the
// end-of-bitmap code and sets its true lengths in the headers, closes the
// file and lets the host release. Every way
// out after the preparation calls FltSaveRelease exactly once, as its last act.
#include "bmp/format_rules.h"
#include "bmp/rle_codes.h"
#include "bmpfilter.h"
#include "header_writer.h"
#include "imgkernel.h"
#include "kernel/exact_io.h"
#include "rle_encoders.h"

namespace {

struct SaveState {
    FltSaveRequest *request;
    FltBitmap *rowInfo;
    uint8_t *rowBuffer;
    uint8_t *colourBlock;
    int32_t handle;
    uint64_t rleBytes;  // the bytes of the RLE codes written so far
};

int32_t Release(SaveState *save, int32_t result) {
    FltSaveRequest *request = save->request;
    request->release(request->bitmap, &save->rowInfo, &request->flags, &save->rowBuffer, &save->colourBlock);
    return result;
}

int32_t CloseAndRelease(SaveState *save, int32_t result) {
    KernelCloseFile(save->handle);
    return Release(save, result);
}

int32_t WriteRow(SaveState *save) {
    const FltSaveRequest *request = save->request;
    if (request->format == FLT_FMT_BMP_RLE) {
        uint32_t written = 0;
        int32_t status = request->bitsPerPixel == 8
                             ? EncodeRle8Row(save->handle, save->rowBuffer, save->rowInfo->width, &written)
                             : EncodeRle4Row(save->handle, save->rowBuffer, save->rowInfo->width, &written);
        save->rleBytes += written;
        return status;
    }
    uint32_t bytes = static_cast<uint32_t>(save->rowInfo->bytesPerLine);
    return WriteExactly(save->handle, save->rowBuffer, bytes) ? FLT_OK : FLT_ERR_WRITE;
}

// An RLE file ends with the end-of-bitmap code; then its length is known and
// goes into the headers.
int32_t EndRleFile(SaveState *save, int32_t variant) {
    if (!WriteExactly(save->handle, RLE_END_OF_BITMAP_CODE, sizeof(RLE_END_OF_BITMAP_CODE))) return FLT_ERR_WRITE;
    save->rleBytes += sizeof(RLE_END_OF_BITMAP_CODE);
    const uint32_t pixelOffset = SavedPixelDataOffset(variant, save->request->bitsPerPixel);
    return WriteTrueLengths(save->handle, pixelOffset, pixelOffset + save->rleBytes);
}

// Asks for and writes every row, the image's bottom row first. A height of 0
// or below asks for none.
int32_t WriteRows(SaveState *save) {
    FltSaveRequest *request = save->request;
    const int32_t height = request->bitmap->height;
    const bool bottomFirst = request->bitmap->rowOrigin == FLT_ORIGIN_BOTTOM_LEFT;
    for (int32_t k = 0; k < height; ++k) {
        int32_t row = bottomFirst ? k : height - 1 - k;
        int32_t got = request->getRow(request->bitmap, save->rowInfo, save->rowBuffer, row, 1, request->flags,
                                      request->hostData1, request->hostData2, save->colourBlock);
        if (got != 1) return got;
        if (WriteRow(save) != FLT_OK) return FLT_ERR_WRITE;
    }
    return FLT_OK;
}

}  // namespace

extern "C" FLT_MODULE_API int32_t FLT_CALL fltSave(FltSaveRequest *request) {
    const int32_t depth = request->bitsPerPixel;
    if (!SaveWritesDepth(depth, request->format)) return FLT_ERR_BITS_PER_PIXEL;
    if (depth > 8) request->flags |= FLT_SAVE_DEEP;

    SaveState save{request, nullptr, nullptr, nullptr, -1, 0};
    int32_t prepared = request->prepare(request->bitmap, &save.rowInfo, depth, &request->flags, &save.rowBuffer, 1,
                                        request->hostData1, request->hostData2, &save.colourBlock);
    if (prepared < 1) return Release(&save, prepared);

    const int32_t variant = VariantOfFormat(request->format);
    save.handle = KernelOpenFile(request->fileName, KERNEL_OPEN_WRITE, KERNEL_MODE_WRITE);
    if (save.handle < 0) return Release(&save, FLT_ERR_CREATE);

    if (WriteBitmapHeaders(save.handle, save.rowInfo, depth, variant, save.colourBlock) != FLT_OK)
        return CloseAndRelease(&save, FLT_ERR_WRITE);
    int32_t result = WriteRows(&save);
    if (result != FLT_OK) return CloseAndRelease(&save, result);
    if (request->format == FLT_FMT_BMP_RLE && EndRleFile(&save, variant) != FLT_OK)
        return CloseAndRelease(&save, FLT_ERR_WRITE);

    // Data still buffered by the kernel is written at the close: its failure
    // is a failed save.
    result = KernelCloseFile(save.handle) < 0 ? FLT_ERR_WRITE : FLT_OK;
    return Release(&save, result);
}
