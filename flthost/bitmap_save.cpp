// fltSave from rows the caller supplies: the host prepares a row
// description, a one-row buffer and a colour block, and fills the buffer with
// each row the module asks for.
#include <cerrno>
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
    const BitmapRowSupplier *supply;
    FltBitmap rowInfo;
    std::vector<uint8_t> rowBuffer;
    uint8_t colourBlock[COLOUR_BLOCK_SIZE];
    std::string problem;
};

FltBitmap DescribeRows(const Image &layout) {
    FltBitmap rows{};
    rows.width = layout.width;
    rows.height = layout.height;
    rows.bitsPerPixel = layout.depth;
    rows.bytesPerLine = layout.stride;
    rows.rowOrigin = FLT_ORIGIN_BOTTOM_LEFT;
    rows.xResolution = layout.xResolution;
    rows.yResolution = layout.yResolution;
    return rows;
}

void FillColourBlock(const Image &layout, uint8_t *block) {
    std::memset(block, 0, COLOUR_BLOCK_SIZE);
    uint8_t *entry = block + COLOUR_BLOCK_HEADER;
    for (const Rgb &colour : layout.palette) {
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
    SaveContext *context = static_cast<SaveContext *>(hostData);
    return (*context->supply)(rowIndex, rowBuffer, &context->problem) ? FLT_OK : HOST_STOPPED;
}

// The host's preparation lives in the save's context: nothing to free.
int32_t FLT_CALL ReleaseRows(FltBitmap *, FltBitmap **rowInfo, uint32_t *, uint8_t **rowBuffer, uint8_t **colourBlock) {
    *rowInfo = nullptr;
    *rowBuffer = nullptr;
    *colourBlock = nullptr;
    return FLT_OK;
}

// The module names no reason for a failed create or write; on POSIX
// systems errno, when the failed call set it, does. (The Windows C library
// leaves errno set by calls that succeeded: no reason is given there.)
std::string SaveFailure(int32_t result, int systemError) {
#if defined(_WIN32)
    systemError = 0;
#endif
    bool systemReason = (result == FLT_ERR_CREATE || result == FLT_ERR_WRITE) && systemError != 0;
    return systemReason ? DescribeStatus(result, std::strerror(systemError)) : DescribeStatus(result);
}

}  // namespace

bool SaveBitmapRows(const FilterModule &module, const std::string &path, const Image &layout, int32_t formatCode,
                    const BitmapRowSupplier &supply, std::string *problem) {
    SaveContext context{&supply, DescribeRows(layout), {}, {}, std::string()};
    try {
        // One byte more than a row, so that an empty row still has an address.
        context.rowBuffer.assign(static_cast<size_t>(layout.stride) + 1, 0);
    } catch (const std::bad_alloc &) {
        *problem = DescribeStatus(FLT_ERR_NO_MEMORY);
        return false;
    }
    FillColourBlock(layout, context.colourBlock);
    FltBitmap bitmap = DescribeRows(layout);

    FltSaveRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.bitsPerPixel = layout.depth;
    request.format = formatCode;
    request.hostData1 = &context;
    request.prepare = PrepareRows;
    request.release = ReleaseRows;
    request.getRow = SupplyRow;
    errno = 0;
    int32_t result = module.save(&request);
    int systemError = errno;
    if (result == HOST_STOPPED) *problem = context.problem;
    else if (result != FLT_OK) *problem = SaveFailure(result, systemError);
    return result == FLT_OK;
}

bool SaveBitmapFile(const FilterModule &module, const std::string &path, const Image &image, int32_t formatCode,
                    std::string *problem) {
    BitmapRowSupplier supply = [&image](int32_t row, uint8_t *buffer, std::string *) {
        // An image of width 0 has empty rows and no pixel storage at all.
        if (image.stride > 0) std::memcpy(buffer, ImageRow(image, row), static_cast<size_t>(image.stride));
        return true;
    };
    return SaveBitmapRows(module, path, image, formatCode, supply, problem);
}
