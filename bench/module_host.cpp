/*
 * Runs fltLoad and fltSave against images held in memory, with callbacks that keep their state in
 * the struct passed through the request. On a load, CopyRow gathers the rows into a HostImage,
 * which ReleaseHostImage frees afterwards. On a save, Prepare lends out the SaveHost's buffers and
 * GetRow fills the row buffer from the stored image. One SaveHost can serve several saves between
 * MakeSaveHost and ReleaseSaveHost.
 */
#include "module_host.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t DPI = 96;

int32_t FLT_CALL CopyRow(void *context, FltBitmap *bitmap, uint8_t *row, uint32_t rowFlags, int32_t rowIndex, int32_t,
                         void *) {
    HostImage *image = static_cast<HostImage *>(context);
    const size_t bytesPerLine = static_cast<size_t>(bitmap->bytesPerLine);
    if (rowFlags & FLT_ROW_FIRST) {
        // The buffer is sized from the bitmap record that comes with the first row, so later rows
        // must keep the same bytesPerLine and height.
        image->pixels = static_cast<uint8_t *>(std::malloc(bytesPerLine * static_cast<size_t>(bitmap->height)));
        if (image->pixels == nullptr) return FLT_ERR_NO_MEMORY;
    }
    // The index alone decides the place: with 12 bytes per line, row 2 starts at byte 24.
    std::memcpy(image->pixels + static_cast<size_t>(rowIndex) * bytesPerLine, row, bytesPerLine);
    return FLT_OK;
}

int32_t FLT_CALL Prepare(FltBitmap *, FltBitmap **rowInfo, int32_t, uint32_t *, uint8_t **rowBuffer, int32_t,
                         void *hostData1, void *, uint8_t **colourBlock) {
    SaveHost *host = static_cast<SaveHost *>(hostData1);
    *rowInfo = &host->rowInfo;
    *rowBuffer = host->rowBuffer;
    *colourBlock = host->colourBlock;
    return 1;
}

int32_t FLT_CALL GetRow(FltBitmap *, FltBitmap *rowInfo, uint8_t *rowBuffer, int32_t rowIndex, int32_t, uint32_t,
                        void *hostData1, void *, uint8_t *) {
    const SaveHost *host = static_cast<const SaveHost *>(hostData1);
    const size_t bytesPerLine = static_cast<size_t>(rowInfo->bytesPerLine);
    std::memcpy(rowBuffer, host->image->rows.data() + static_cast<size_t>(rowIndex) * bytesPerLine, bytesPerLine);
    return 1;
}

// Nothing is freed here, because the buffers belong to the SaveHost and the next save uses them
// again.
int32_t FLT_CALL Release(FltBitmap *, FltBitmap **, uint32_t *, uint8_t **, uint8_t **) {
    return 1;
}

FltBitmap Described(const StoredImage &image) {
    FltBitmap bitmap{};
    bitmap.width = image.width;
    bitmap.height = image.height;
    bitmap.bitsPerPixel = image.depth;
    bitmap.bytesPerLine = static_cast<int32_t>(image.stride);
    bitmap.rowOrigin = FLT_ORIGIN_BOTTOM_LEFT;
    bitmap.xResolution = DPI;
    bitmap.yResolution = DPI;
    return bitmap;
}

}  // namespace

// The record is overwritten without freeing pixels, so an image loaded earlier must go through
// ReleaseHostImage first.
int32_t ModuleLoad(const std::string &path, uint32_t readBufferSize, HostImage *image) {
    *image = HostImage{};
    image->bitmap.bitsPerPixel = 24;
    image->bitmap.colorOrder = 1;
    FltLoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &image->bitmap;
    request.rowCallback = CopyRow;
    request.readBufferSize = readBufferSize;
    request.callbackContext = image;
    return fltLoad(&request);
}

void ReleaseHostImage(HostImage *image) {
    std::free(image->pixels);
    image->pixels = nullptr;
}

SaveHost MakeSaveHost(const StoredImage *image) {
    SaveHost host{};
    host.image = image;
    host.request = Described(*image);
    host.rowInfo = Described(*image);
    host.rowBuffer = static_cast<uint8_t *>(std::malloc(image->stride));
    // Value initialisation leaves the 8 bytes before the entries zero. The palette may hold at
    // most 256 entries of 4 bytes.
    std::memcpy(host.colourBlock + 8, image->palette.data(), image->palette.size());
    return host;
}

void ReleaseSaveHost(SaveHost *host) {
    std::free(host->rowBuffer);
    host->rowBuffer = nullptr;
}

int32_t ModuleSave(const std::string &path, SaveHost *host, int32_t format) {
    FltSaveRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &host->request;
    request.bitsPerPixel = host->image->depth;
    request.format = format;
    request.hostData1 = host;
    request.prepare = Prepare;
    request.release = Release;
    request.getRow = GetRow;
    return fltSave(&request);
}
