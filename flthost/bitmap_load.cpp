// fltLoad with the rows handed on as they come: the first row brings the
// layout from the bitmap record and the palette the module made, which is
// released when the load is over.
#include <algorithm>
#include <cstring>

#include "bitmap_file.h"
#include "imgkernel_extras.h"
#include "open_failure.h"
#include "pixel_data_check.h"
#include "status_text.h"

namespace {

// The read size at which the module loads fastest on this machine's files.
constexpr uint32_t READ_BUFFER_SIZE = 256 * 1024;
// A depth the module accepts on entry; the file's own depth replaces it.
constexpr int32_t REQUESTED_DEPTH = 24;
// What the row callback answers to end the load early as a success: no
// status of the module's, so that fltLoad's result tells it apart.
constexpr int32_t HOST_ENOUGH = 2;

struct LoadContext {
    const BitmapRowReceiver *receiver;
    bool begun;
    Image layout;
    std::string problem;  // the host's own reason for stopping the load
};

// The palette's `count` entries are blue, green, red, 0.
void CopyPalette(const uint8_t *entries, int32_t count, Image *layout) {
    int32_t usable = std::min(count, static_cast<int32_t>(layout->palette.size()));
    for (int32_t i = 0; i < usable; ++i) {
        const uint8_t *entry = entries + 4 * i;
        layout->palette[i] = Rgb{entry[2], entry[1], entry[0]};
    }
}

bool Begin(LoadContext *context, const FltBitmap &bitmap) {
    context->begun = true;
    DescribeImage(&context->layout, bitmap.width, bitmap.height, bitmap.bitsPerPixel);
    context->layout.xResolution = bitmap.xResolution;
    context->layout.yResolution = bitmap.yResolution;
    if (IsPaletteDepth(bitmap.bitsPerPixel)) {
        int32_t count = 0;
        const uint8_t *entries = KernelPaletteEntries(bitmap.palette, &count);
        if (entries == nullptr) {
            context->problem = "the module made no palette for a " + std::to_string(bitmap.bitsPerPixel) + "-bit image";
            return false;
        }
        CopyPalette(entries, count, &context->layout);
    }
    return !context->receiver->begin || context->receiver->begin(context->layout, &context->problem);
}

int32_t FLT_CALL TakeRow(void *callbackContext, FltBitmap *bitmap, uint8_t *row, uint32_t, int32_t rowIndex, int32_t,
                         void *) {
    LoadContext *context = static_cast<LoadContext *>(callbackContext);
    if (!context->begun && !Begin(context, *bitmap)) return HOST_STOPPED;
    if (rowIndex < 0 || rowIndex >= context->layout.height) {
        context->problem = "the module delivered row " + std::to_string(rowIndex) + " of an image of " +
                           std::to_string(context->layout.height) + " rows";
        return HOST_STOPPED;
    }
    switch (context->receiver->take(rowIndex, row, &context->problem)) {
        case RowAnswer::NEXT: return FLT_OK;
        case RowAnswer::ENOUGH: return HOST_ENOUGH;
        case RowAnswer::STOP: break;
    }
    return HOST_STOPPED;
}

void ReleasePalette(FltPalette palette) {
    if (palette != 0) KernelDestroyPalette(palette);
}

std::string LoadFailure(int32_t result, const LoadContext &context, const std::string &path) {
    if (!context.problem.empty()) return context.problem;
    if (result == FLT_ERR_OPEN) return DescribeStatus(result, WhyNotOpened(path));
    if (result == FLT_ERR_FORMAT || result == FLT_ERR_TABLE_READ) return DescribeStatus(result, WhyCutShort(path));
    return DescribeStatus(result);
}

}  // namespace

bool LoadBitmapRows(const FilterModule &module, const std::string &path, const BitmapRowReceiver &receiver,
                    std::string *problem) {
    FltBitmap bitmap{};
    bitmap.bitsPerPixel = REQUESTED_DEPTH;
    LoadContext context{&receiver, false, Image{}, std::string()};
    FltLoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.rowCallback = TakeRow;
    request.callbackData = &context;
    request.readBufferSize = READ_BUFFER_SIZE;
    request.callbackContext = &context;

    int32_t result = module.load(&request);
    // A picture without rows brings its layout with the load's end.
    if (result == FLT_OK && !context.begun && !Begin(&context, bitmap)) result = HOST_STOPPED;
    ReleasePalette(bitmap.palette);
    bool loaded = result == FLT_OK || result == HOST_ENOUGH;
    if (!loaded) *problem = LoadFailure(result, context, path);
    return loaded;
}

bool LoadBitmapFile(const FilterModule &module, const std::string &path, Image *image, std::string *problem) {
    *image = Image{};
    BitmapRowReceiver receiver;
    receiver.begin = [image](const Image &layout, std::string *why) {
        if (!AllocateImage(image, layout.width, layout.height, layout.depth, why)) return false;
        image->palette = layout.palette;
        image->xResolution = layout.xResolution;
        image->yResolution = layout.yResolution;
        return true;
    };
    receiver.take = [image](int32_t row, const uint8_t *bytes, std::string *) {
        // An image of width 0 has empty rows and no pixel storage at all.
        if (image->stride > 0) std::memcpy(ImageRow(image, row), bytes, static_cast<size_t>(image->stride));
        return RowAnswer::NEXT;
    };
    return LoadBitmapRows(module, path, receiver, problem);
}
