// fltLoad into the host's image: the first row sets the image up from the
// bitmap record the module prepared, every row is copied as it comes, and
// the palette the module made is read and released afterwards.
#include <algorithm>
#include <cstring>

#include "bitmap_file.h"
#include "imgkernel_extras.h"
#include "input_paths.h"
#include "status_text.h"

namespace {

constexpr uint32_t READ_BUFFER_SIZE = 64 * 1024;
// A depth the module accepts on entry; the file's own depth replaces it.
constexpr int32_t REQUESTED_DEPTH = 24;
// What the row callback answers when the host cannot take the image.
constexpr int32_t HOST_STOPPED = FLT_ERR_NO_MEMORY;

struct LoadContext {
    Image *image;
    bool allocated;
    std::string problem;  // the host's own reason for stopping the load
};

bool SetUpImage(LoadContext *context, const FltBitmap &bitmap) {
    context->allocated = true;
    return AllocateImage(context->image, bitmap.width, bitmap.height, bitmap.bitsPerPixel, &context->problem);
}

int32_t FLT_CALL StoreRow(void *callbackContext, FltBitmap *bitmap, uint8_t *row, uint32_t, int32_t rowIndex, int32_t,
                          void *) {
    LoadContext *context = static_cast<LoadContext *>(callbackContext);
    if (!context->allocated && !SetUpImage(context, *bitmap)) return HOST_STOPPED;
    Image *image = context->image;
    if (rowIndex < 0 || rowIndex >= image->height) {
        context->problem = "the module delivered row " + std::to_string(rowIndex) + " of an image of " +
                           std::to_string(image->height) + " rows";
        return HOST_STOPPED;
    }
    // An image of width 0 has empty rows and no pixel storage at all.
    if (image->stride > 0) std::memcpy(ImageRow(image, rowIndex), row, static_cast<size_t>(image->stride));
    return FLT_OK;
}

// Copies the palette into the image (its entries are blue, green, red, 0)
// and releases it.
bool TakePalette(FltPalette palette, Image *image, std::string *problem) {
    int32_t count = 0;
    const uint8_t *entries = KernelPaletteEntries(palette, &count);
    if (entries == nullptr) {
        *problem = "the module made no palette for a " + std::to_string(image->depth) + "-bit image";
        return false;
    }
    int32_t usable = std::min(count, static_cast<int32_t>(image->palette.size()));
    for (int32_t i = 0; i < usable; ++i) {
        const uint8_t *entry = entries + 4 * i;
        image->palette[i] = Rgb{entry[2], entry[1], entry[0]};
    }
    KernelDestroyPalette(palette);
    return true;
}

void ReleasePalette(FltPalette palette) {
    if (palette != 0) KernelDestroyPalette(palette);
}

bool FinishImage(const FltBitmap &bitmap, LoadContext *context, std::string *problem) {
    if (bitmap.height < 0) {
        *problem = "its rows are stored top row first (height " + std::to_string(bitmap.height) +
                   "), which this module does not read";
        return false;
    }
    if (!context->allocated && !SetUpImage(context, bitmap)) {
        *problem = context->problem;
        return false;
    }
    context->image->xResolution = bitmap.xResolution;
    context->image->yResolution = bitmap.yResolution;
    return true;
}

std::string LoadFailure(int32_t result, const LoadContext &context, const std::string &path) {
    if (!context.problem.empty()) return context.problem;
    if (result == FLT_ERR_OPEN) return DescribeStatus(result, WhyNotOpened(path));
    return DescribeStatus(result);
}

}  // namespace

bool LoadBitmapFile(const FilterModule &module, const std::string &path, Image *image, std::string *problem) {
    *image = Image{};
    FltBitmap bitmap{};
    bitmap.bitsPerPixel = REQUESTED_DEPTH;
    LoadContext context{image, false, std::string()};
    FltLoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.rowCallback = StoreRow;
    request.callbackData = &context;
    request.readBufferSize = READ_BUFFER_SIZE;
    request.callbackContext = &context;

    int32_t result = module.load(&request);
    if (result != FLT_OK) *problem = LoadFailure(result, context, path);
    bool loaded = result == FLT_OK && FinishImage(bitmap, &context, problem);
    if (loaded && IsPaletteDepth(image->depth)) return TakePalette(bitmap.palette, image, problem);
    ReleasePalette(bitmap.palette);
    return loaded;
}
