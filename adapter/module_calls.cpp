/*
 * Wraps the module's callback-driven load and save in plain calls that deal in rows and images. A
 * load puts the caller's sink in a LoadContext, which comes back to TakeRow with each row; the
 * first row makes Begin announce the layout, and later ones go straight to the sink. A save lends
 * the module a row buffer and colour block held in a SaveContext, and SupplyRow has the caller
 * fill each row. Both contexts are locals of the function that calls the module, so their pointers
 * hold just for that call. Callbacks stop the module with codes outside its own statuses, and the
 * result is translated afterwards. The whole-file functions are built on the row functions.
 */
#include "adapter/module_calls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "adapter/status_text.h"
#include "imgkernel.h"
#include "imgkernel_extras.h"

namespace {

// ---- fltLoad ----

// A depth the module accepts on entry; the file's own depth replaces it.
constexpr int32_t REQUESTED_DEPTH = 24;
// What the row callback answers to end the load early as a success: no
// status of the module's, so that fltLoad's result tells it apart.
constexpr int32_t HOST_ENOUGH = 2;

// State of one load. The sink is borrowed, and layout means nothing until begun is set.
struct LoadContext {
    const RowSink *sink;
    bool begun;
    Image layout;
    std::string problem;  // the host's own reason for stopping the load
};

// The palette's `count` entries (blue, green, red, 0), and black for any
// entry of the depth beyond them.
void TakePalette(const uint8_t *entries, int32_t count, int32_t depth, Image *layout) {
    constexpr size_t MOST_ENTRIES = 256;
    const size_t size = size_t{1} << depth;
    // A negative count becomes 0 and one above the depth's size is cut, so neither can run past
    // the array. Begin calls this for palette depths alone, which keeps size within 256.
    const size_t usable = std::min(static_cast<size_t>(std::max(count, 0)), size);
    Rgb colours[MOST_ENTRIES];
    for (size_t i = 0; i < usable; ++i) {
        uint32_t entry;
        // Copying avoids any demand on the alignment of entries. Bytes 10 20 30 00 (hex) read as
        // 0x00302010, so red, 0x30, comes from bits 16 to 23.
        std::memcpy(&entry, entries + 4 * i, sizeof entry);
        colours[i] =
            Rgb{static_cast<uint8_t>(entry >> 16), static_cast<uint8_t>(entry >> 8), static_cast<uint8_t>(entry)};
    }
    std::fill(colours + usable, colours + size, Rgb{0, 0, 0});
    layout->palette.assign(colours, colours + size);
}

// The layout from the bitmap record and the palette the module made.
bool Begin(LoadContext *context, const FltBitmap &bitmap) {
    // Set before anything can fail, so that the layout is announced at most once per load.
    context->begun = true;
    Image &layout = context->layout;
    layout.width = bitmap.width;
    layout.height = bitmap.height;
    layout.depth = bitmap.bitsPerPixel;
    layout.stride = RowStride(bitmap.width, bitmap.bitsPerPixel);
    layout.xResolution = bitmap.xResolution;
    layout.yResolution = bitmap.yResolution;
    const RowSink &sink = *context->sink;
    // With wantsPalette off, the layout goes out with an empty palette even at a palette depth,
    // and such a sink must not look colours up in it.
    if (sink.wantsPalette && IsPaletteDepth(bitmap.bitsPerPixel)) {
        int32_t count = 0;
        const uint8_t *entries = KernelPaletteEntries(bitmap.palette, &count);
        if (entries == nullptr) {
            context->problem = "the module made no palette for a " + std::to_string(bitmap.bitsPerPixel) + "-bit image";
            return false;
        }
        TakePalette(entries, count, bitmap.bitsPerPixel, &layout);
    }
    // A sink without a begin function accepts any layout.
    return sink.begin == nullptr || sink.begin(sink.context, layout, &context->problem);
}

int32_t FLT_CALL TakeRow(void *callbackContext, FltBitmap *bitmap, uint8_t *row, uint32_t, int32_t rowIndex, int32_t,
                         void *) {
    LoadContext *context = static_cast<LoadContext *>(callbackContext);
    // The layout has to wait for the first row: the bitmap record starts with a placeholder depth
    // and gets the file's values during the load.
    if (!context->begun && !Begin(context, *bitmap)) return HOST_STOPPED;
    // Receivers use the index to address memory, as LoadBitmapFile does when it copies into its
    // image, so a row outside the picture must stop here.
    if (rowIndex < 0 || rowIndex >= context->layout.height) {
        context->problem = "the module delivered row " + std::to_string(rowIndex) + " of an image of " +
                           std::to_string(context->layout.height) + " rows";
        return HOST_STOPPED;
    }
    const RowSink &sink = *context->sink;
    switch (sink.take(sink.context, rowIndex, row, &context->problem)) {
        case RowAnswer::NEXT: return FLT_OK;
        case RowAnswer::ENOUGH: return HOST_ENOUGH;
        case RowAnswer::STOP: break;
    }
    // Reached for STOP; the sink has put its reason in context->problem, which LoadBitmapRows
    // passes on.
    return HOST_STOPPED;
}

// ---- fltSave ----

// Colour entries begin at byte 8 of the block: blue, green, red, reserved.
constexpr size_t COLOUR_BLOCK_HEADER = 8;
constexpr size_t COLOUR_BLOCK_SIZE = COLOUR_BLOCK_HEADER + 4 * 256;

// Everything the module is lent during a save. It has to stay in place until module.save returns,
// since PrepareRows hands out pointers into it.
struct SaveContext {
    const BitmapRowSupplier *supply;
    FltBitmap rowInfo;
    std::vector<uint8_t> rowBuffer;
    uint8_t colourBlock[COLOUR_BLOCK_SIZE];
    std::string problem;
};

FltBitmap DescribeRows(const Image &layout, int32_t rowOrigin) {
    // Fields not set below stay zero.
    FltBitmap rows{};
    rows.width = layout.width;
    rows.height = layout.height;
    rows.bitsPerPixel = layout.depth;
    rows.bytesPerLine = layout.stride;
    rows.rowOrigin = rowOrigin;
    rows.xResolution = layout.xResolution;
    rows.yResolution = layout.yResolution;
    return rows;
}

// Writes four bytes per palette entry, so the palette may hold at most 256. Entries past its end
// stay zero, reserved byte included, and a layout without a palette gives an all-zero block.
void FillColourBlock(const Image &layout, uint8_t reserved, uint8_t *block) {
    std::memset(block, 0, COLOUR_BLOCK_SIZE);
    uint8_t *entry = block + COLOUR_BLOCK_HEADER;
    for (const Rgb &colour : layout.palette) {
        entry[0] = colour.blue;
        entry[1] = colour.green;
        entry[2] = colour.red;
        entry[3] = reserved;
        entry += 4;
    }
}

int32_t FLT_CALL PrepareRows(FltBitmap *, FltBitmap **rowInfo, int32_t, uint32_t *, uint8_t **rowBuffer, int32_t,
                             void *hostData, void *, uint8_t **colourBlock) {
    // hostData has to be the SaveContext that SaveBitmapRows stored in hostData1; the cast cannot
    // check it.
    SaveContext *context = static_cast<SaveContext *>(hostData);
    *rowInfo = &context->rowInfo;
    *rowBuffer = context->rowBuffer.data();
    *colourBlock = context->colourBlock;
    return FLT_OK;
}

int32_t FLT_CALL SupplyRow(FltBitmap *, FltBitmap *, uint8_t *rowBuffer, int32_t rowIndex, int32_t, uint32_t,
                           void *hostData, void *, uint8_t *) {
    SaveContext *context = static_cast<SaveContext *>(hostData);
    // The supplier writes straight into the buffer the module passes. Its reason for a refusal is
    // kept in the context, because a status alone can go back through the module.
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
    // errno is consulted for these two results alone; with any other it could describe an
    // unrelated call.
    bool systemReason = (result == FLT_ERR_CREATE || result == FLT_ERR_WRITE) && systemError != 0;
    return systemReason ? DescribeStatus(result, std::strerror(systemError)) : DescribeStatus(result);
}

}  // namespace

int32_t QueryFileInfo(const FilterModule &module, const std::string &path, FltFileInfo *info) {
    *info = FltFileInfo{};
    // Filled in before the file is opened, so that the record is readable after FLT_ERR_OPEN as
    // well.
    std::strcpy(info->compressionText, "None");
    int32_t handle = KernelOpenFile(path.c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READ);
    // Only negative handles mean failure; 0 counts as an open file.
    if (handle < 0) return FLT_ERR_OPEN;
    FltInfoQuery query{};
    query.fileHandle = handle;
    query.fileInfo = info;
    int32_t result = module.info(&query);
    KernelCloseFile(handle);
    return result;
}

int32_t LoadBitmapRows(const FilterModule &module, const std::string &path, const RowSink &sink, std::string *problem,
                       uint32_t readBufferSize) {
    FltBitmap bitmap{};
    bitmap.bitsPerPixel = REQUESTED_DEPTH;
    // The context keeps the address of the sink, not a copy, so the sink must live until the load
    // is over.
    LoadContext context{&sink, false, Image{}, std::string()};
    FltLoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.rowCallback = TakeRow;
    request.callbackData = &context;
    request.readBufferSize = readBufferSize;
    request.callbackContext = &context;

    int32_t result = module.load(&request);
    // A picture without rows brings its layout with the load's end.
    if (result == FLT_OK && !context.begun && !Begin(&context, bitmap)) result = HOST_STOPPED;
    // Has to follow the last use of the palette, in Begin above. It runs whatever the result, as a
    // load that fails or is stopped may already have made one.
    if (bitmap.palette != 0) KernelDestroyPalette(bitmap.palette);
    // An early end asked for by the sink counts as success. *problem is written for failures only.
    if (result == HOST_ENOUGH) return FLT_OK;
    if (result == HOST_STOPPED) *problem = context.problem;
    else if (result != FLT_OK) *problem = DescribeStatus(result);
    return result;
}

int32_t LoadBitmapRows(const FilterModule &module, const std::string &path, const BitmapRowReceiver &receiver,
                       std::string *problem, uint32_t readBufferSize) {
    RowSink sink;
    // The context pointer is not const, hence the cast; both lambdas turn it back to const, so the
    // receiver is never changed through it.
    sink.context = const_cast<BitmapRowReceiver *>(&receiver);
    // An empty function must leave sink.begin null, since calling it would throw.
    if (receiver.begin) {
        sink.begin = [](void *context, const Image &layout, std::string *why) {
            return static_cast<const BitmapRowReceiver *>(context)->begin(layout, why);
        };
    }
    // Without captures a lambda converts to the plain function pointer RowSink needs, so the
    // receiver travels as context. Its take function must be set.
    sink.take = [](void *context, int32_t row, const uint8_t *bytes, std::string *why) {
        return static_cast<const BitmapRowReceiver *>(context)->take(row, bytes, why);
    };
    return LoadBitmapRows(module, path, sink, problem, readBufferSize);
}

int32_t SaveBitmapRows(const FilterModule &module, const std::string &path, const Image &layout, int32_t formatCode,
                       const BitmapRowSupplier &supply, std::string *problem, const SaveOptions &options) {
    SaveContext context{&supply, DescribeRows(layout, options.rowOrigin), {}, {}, std::string()};
    try {
        // One byte more than a row, so that an empty row still has an address.
        context.rowBuffer.assign(static_cast<size_t>(layout.stride) + 1, 0);
    } catch (const std::bad_alloc &) {
        *problem = DescribeStatus(FLT_ERR_NO_MEMORY);
        return FLT_ERR_NO_MEMORY;
    }
    FillColourBlock(layout, options.colourReserved, context.colourBlock);
    // A copy, so that the record in request.bitmap and the one PrepareRows hands out are separate,
    // and a change to one does not show in the other.
    FltBitmap bitmap = context.rowInfo;

    FltSaveRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.bitsPerPixel = layout.depth;
    request.format = formatCode;
    request.hostData1 = &context;
    request.prepare = PrepareRows;
    request.release = ReleaseRows;
    request.getRow = SupplyRow;
    // Cleared so that a value found after the save was set during it.
    errno = 0;
    int32_t result = module.save(&request);
    // Read at once, before building the message can change errno.
    int systemError = errno;
    if (result == HOST_STOPPED) *problem = context.problem;
    else if (result != FLT_OK) *problem = SaveFailure(result, systemError);
    return result;
}

int32_t LoadBitmapFile(const FilterModule &module, const std::string &path, Image *image, std::string *problem) {
    *image = Image{};
    BitmapRowReceiver receiver;
    receiver.begin = [image](const Image &layout, std::string *why) {
        // Allocation has to come first, because it resets the palette to black; the file's palette
        // then replaces it. Should the load fail later, the image keeps the rows taken so far and
        // zeros elsewhere.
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

int32_t SaveBitmapFile(const FilterModule &module, const std::string &path, const Image &image, int32_t formatCode,
                       std::string *problem) {
    BitmapRowSupplier supply = [&image](int32_t row, uint8_t *buffer, std::string *) {
        // An image of width 0 has empty rows and no pixel storage at all.
        if (image.stride > 0) std::memcpy(buffer, ImageRow(image, row), static_cast<size_t>(image.stride));
        return true;
    };
    // The default options count rows from the bottom, as the image stores them, so the supplier
    // can use the row number unchanged.
    return SaveBitmapRows(module, path, image, formatCode, supply, problem);
}
