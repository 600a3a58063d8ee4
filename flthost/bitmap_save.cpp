// fltSave from the host's image: the host prepares a row description, a
// one-row buffer and a colour block, and hands the module each stored row
// unchanged when it is asked for.
#include <cstring>
#include <new>
#include <vector>

#include "bitmap_file.h"
#include "status_text.h"

namespace {

// Colour entries begin at byte 8 of the block: blue, green, red, reserved.
constexpr size_t COLOUR_BLOCK_HEADER = 8;
constexpr size_t COLOUR_BLOCK_SIZE = COLOUR_BLOCK_HEADER + 4 * 256;

struct SaveContext {
    const Image *image;
    FltBitmap rowInfo;
    std::vector<uint8_t> rowBuffer;
    uint8_t colourBlock[COLOUR_BLOCK_SIZE];
};

FltBitmap DescribeRows(const Image &image) {
    FltBitmap rows{};
    rows.width = image.width;
    rows.height = image.height;
    rows.bitsPerPixel = image.depth;
    rows.bytesPerLine = image.stride;
    rows.rowOrigin = FLT_ORIGIN_BOTTOM_LEFT;
    rows.xResolution = image.xResolution;
    rows.yResolution = image.yResolution;
    return rows;
}

void FillColourBlock(const Image &image, uint8_t *block) {
    std::memset(block, 0, COLOUR_BLOCK_SIZE);
    uint8_t *entry = block + COLOUR_BLOCK_HEADER;
    for (const Rgb &colour : image.palette) {
        entry[0] = colour.blue;
        entry[1] = colour.green;
        entry[2] = colour.red;
        entry += 4;
    }
}

int32_t FLT_CALL PrepareRows(FltBitmap *, FltBitmap **rowInfo, int32_t, uint32_t *, uint8_t **rowBuffer, int32_t,
                             void *hostData, void *, uint8_t **colourBlock) {
    SaveContext *context = static_cast<SaveContext *>(hostData);
    *rowInfo = &context->rowInfo;
    *rowBuffer = context->rowBuffer.data();
    *colourBlock = context->colourBlock;
    return FLT_OK;
}

int32_t FLT_CALL SupplyRow(FltBitmap *, FltBitmap *, uint8_t *rowBuffer, int32_t rowIndex, int32_t, uint32_t,
                           void *hostData, void *, uint8_t *) {
    const SaveContext *context = static_cast<const SaveContext *>(hostData);
    const Image &image = *context->image;
    // An image of width 0 has empty rows and no pixel storage at all.
    if (image.stride > 0) std::memcpy(rowBuffer, ImageRow(image, rowIndex), static_cast<size_t>(image.stride));
    return FLT_OK;
}

// The host's preparation lives in the save's context: nothing to free.
int32_t FLT_CALL ReleaseRows(FltBitmap *, FltBitmap **rowInfo, uint32_t *, uint8_t **rowBuffer,
                             uint8_t **colourBlock) {
    *rowInfo = nullptr;
    *rowBuffer = nullptr;
    *colourBlock = nullptr;
    return FLT_OK;
}

}  // namespace

bool SaveBitmapFile(const FilterModule &module, const std::string &path, const Image &image, int32_t formatCode,
                    std::string *problem) {
    SaveContext context{&image, DescribeRows(image), {}, {}};
    try {
        // One byte more than a row, so that an empty row still has an address.
        context.rowBuffer.assign(static_cast<size_t>(image.stride) + 1, 0);
    } catch (const std::bad_alloc &) {
        *problem = DescribeStatus(FLT_ERR_NO_MEMORY);
        return false;
    }
    FillColourBlock(image, context.colourBlock);
    FltBitmap bitmap = DescribeRows(image);

    FltSaveRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.bitsPerPixel = image.depth;
    request.format = formatCode;
    request.hostData1 = &context;
    request.prepare = PrepareRows;
    request.release = ReleaseRows;
    request.getRow = SupplyRow;
    int32_t result = module.save(&request);
    if (result != FLT_OK) *problem = DescribeStatus(result);
    return result == FLT_OK;
}
