// fltLoad, first half: tests the host's depth, opens the file, reads and
// checks the headers, sets up the host's bitmap record, reads the colour
// table or bit masks, positions the file at the pixel data and prepares the
// row buffer, the read buffer and the way the row pump reads the rows.
// Every failure after the open ends the load through EndLoad, which
// releases whatever the load holds.
#include <cstring>

#include "bmp/file_layout.h"
#include "bmp/format_rules.h"
#include "bmp/row_geometry.h"
#include "bmpfilter.h"
#include "imgkernel.h"
#include "kernel/exact_io.h"
#include "module/thread_state.h"
#include "rle_decoders.h"
#include "row_pump.h"

namespace {

constexpr uint32_t SIGNATURE_SIZE = 2;
constexpr uint32_t MAX_PALETTE_ENTRIES = 256;
constexpr uint32_t READ_BUFFER_SIZE_STEP = 1024;

struct LoadHeaders {
    uint32_t infoHeaderOffset;
    uint32_t bfOffBits;
    BmpImageHeader image;
};

// What the load makes of the image's pixel data.
struct ImagePlan {
    PixelCoding coding;
    StoredRows rows;
    bool convert565;
};

// Reads the signature, the optional bitmap-array header, the file header and
// the info header, leaving the file directly after the info header.
int32_t ReadHeaders(int32_t handle, LoadHeaders *headers) {
    uint8_t signature[SIGNATURE_SIZE];
    if (!ReadExactly(handle, signature, SIGNATURE_SIZE)) return FLT_ERR_FORMAT;
    uint32_t bitmapStart = 0;
    if (!BitmapStart(ReadU16(SpanOf(signature), 0), &bitmapStart)) return FLT_ERR_FORMAT;
    KernelSeekFile(handle, 0, KERNEL_SEEK_SET);

    headers->infoHeaderOffset = bitmapStart + BMP_FILE_HEADER_SIZE;
    if (bitmapStart != 0) {  // a bitmap array: its header comes first
        uint8_t arrayHeader[BMP_ARRAY_HEADER_SIZE];
        if (!ReadExactly(handle, arrayHeader, BMP_ARRAY_HEADER_SIZE)) return FLT_ERR_FORMAT;
        if (ReadU16(SpanOf(arrayHeader), 0) != BMP_ARRAY_SIGNATURE) return FLT_ERR_FORMAT;
    }

    uint8_t fileHeader[BMP_FILE_HEADER_SIZE];
    if (!ReadExactly(handle, fileHeader, BMP_FILE_HEADER_SIZE)) return FLT_ERR_FORMAT;
    if (ReadU16(SpanOf(fileHeader), BF_TYPE) != BMP_SIGNATURE) return FLT_ERR_FORMAT;
    headers->bfOffBits = ReadU32(SpanOf(fileHeader), BF_OFF_BITS);

    uint8_t infoStart[BMP_CORE_HEADER_SIZE];
    if (!ReadExactly(handle, infoStart, BMP_CORE_HEADER_SIZE)) return FLT_ERR_FORMAT;
    uint32_t length = ReadU32(SpanOf(infoStart), BI_SIZE);
    int32_t variant = HeaderVariantForLength(length);
    if (variant == FLT_HDR_OS2_CORE) {
        headers->image = ReadImageHeader(SpanOf(infoStart));
        return FLT_OK;
    }

    if (!SeekExactly(handle, headers->infoHeaderOffset)) return FLT_ERR_SEEK;
    uint8_t slot[BMP_LONG_HEADER_SIZE];  // only the bytes read are looked at
    if (variant == FLT_HDR_WINDOWS) {
        if (!ReadExactly(handle, slot, BMP_WINDOWS_HEADER_SIZE)) return FLT_ERR_FORMAT;
        headers->image = ReadImageHeader(ByteSpan{slot, BMP_WINDOWS_HEADER_SIZE});
        return FLT_OK;
    }
    // A long header keeps at most its first 64 bytes; the rest is passed over.
    uint32_t kept = length < BMP_LONG_HEADER_SIZE ? length : BMP_LONG_HEADER_SIZE;
    if (!ReadExactly(handle, slot, kept)) return FLT_ERR_FORMAT;
    if (!IsInfoHeaderLength(length)) return FLT_ERR_FORMAT;
    if (length > BMP_LONG_HEADER_SIZE) {
        uint64_t end = static_cast<uint64_t>(headers->infoHeaderOffset) + length;
        if (end > UINT32_MAX || !SeekExactly(handle, static_cast<uint32_t>(end))) return FLT_ERR_SEEK;
    }
    headers->image = ReadImageHeader(ByteSpan{slot, kept});
    return FLT_OK;
}

// The refusals of the header that come before KernelInitBitmap: a depth the
// format does not have, a (depth, compression) pair that describes no
// pixels, a negative width, and a height whose rows cannot be stored so.
int32_t PlanImage(const BmpImageHeader &image, ImagePlan *plan) {
    if (!IsBmpDepth(image.depth)) return FLT_ERR_FORMAT;
    if (!LoadPixelCoding(image.depth, image.compression, &plan->coding)) return FLT_ERR_FORMAT;
    if (image.width < 0) return FLT_ERR_FORMAT;
    if (!RowsOfHeight(image.height, plan->coding, &plan->rows)) return FLT_ERR_FORMAT;
    return FLT_OK;
}

// Reads `entries` colour entries of `entrySize` bytes into the working table,
// their reserved bytes 0, through a temporary block, which is released on
// every way out.
int32_t ReadPackedColourTable(int32_t handle, uint32_t entries, uint32_t entrySize, uint8_t *table) {
    uint32_t bytes = entries * entrySize;
    uint8_t *block = static_cast<uint8_t *>(KernelAllocate(bytes));
    if (block == nullptr) return FLT_ERR_NO_MEMORY;
    int32_t status = FLT_OK;
    if (ReadExactly(handle, block, bytes)) {
        for (uint32_t i = 0; i < entries; ++i) {
            std::memcpy(table + 4 * i, block + entrySize * i, 3);
            table[4 * i + 3] = 0;
        }
    } else {
        status = FLT_ERR_TABLE_READ;
    }
    KernelFree(block);
    return status;
}

// The working table of a palette depth: the stored entries, their reserved
// bytes 0, and black for the entries the file does not store. The table is
// written only here, so nothing else clears it.
int32_t ReadColourTable(int32_t handle, const BmpImageHeader &image, uint8_t *table) {
    const uint32_t stored = StoredColourEntries(image);
    int32_t status = FLT_OK;
    if (image.variant != FLT_HDR_WINDOWS) {
        status = ReadPackedColourTable(handle, stored, ColourEntrySize(image.variant), table);
    } else if (ReadExactly(handle, table, stored * BMP_COLOUR_QUAD_SIZE)) {
        for (uint32_t i = 0; i < stored; ++i) table[4 * i + 3] = 0;
    } else {
        status = FLT_ERR_TABLE_READ;
    }
    const uint32_t entries = PaletteEntries(image.depth);
    std::memset(table + 4 * stored, 0, 4 * (entries - stored));
    return status;
}

// The bit masks of a bit-fields file; sets the 5-6-5 flag.
int32_t ReadBitMaskSet(int32_t handle, uint32_t depth, bool *convert565) {
    uint8_t bytes[BMP_BIT_MASKS_SIZE];
    if (!ReadExactly(handle, bytes, BMP_BIT_MASKS_SIZE)) return FLT_ERR_TABLE_READ;
    MaskLayout layout = AcceptedMasks(depth, ReadBitMasks(SpanOf(bytes)));
    if (layout == MaskLayout::Refused) return FLT_ERR_FORMAT;
    *convert565 = layout == MaskLayout::FiveSixFive;
    return FLT_OK;
}

// What follows the info header: the colour table of a palette depth, or the
// bit masks of a bit-fields file.
int32_t ReadTableOrMasks(int32_t handle, const BmpImageHeader &image, ImagePlan *plan, uint8_t *table) {
    if (PaletteEntries(image.depth) != 0) return ReadColourTable(handle, image, table);
    if (plan->coding == PixelCoding::BitFields) return ReadBitMaskSet(handle, image.depth, &plan->convert565);
    return FLT_OK;
}

// Rows stored top row first are read back from the end of the pixel data
// with 32-bit seeks, so all of it must lie within 2^31 - 1 bytes.
bool PixelDataWithinReach(uint32_t offset, const BmpImageHeader &image, const StoredRows &rows) {
    if (!rows.topDown || rows.count == 0) return true;
    const int32_t depth = static_cast<int32_t>(image.depth);
    if (!RowStrideFits(image.width, depth)) return false;
    uint64_t bytes = static_cast<uint64_t>(rows.count) * static_cast<uint64_t>(BmpRowStride(image.width, depth));
    return offset + bytes <= static_cast<uint64_t>(INT32_MAX);
}

int32_t SeekToPixelData(int32_t handle, const LoadHeaders &headers, const ImagePlan &plan) {
    if (!PixelDataWithinReach(headers.bfOffBits, headers.image, plan.rows)) return FLT_ERR_SEEK;
    return SeekExactly(handle, headers.bfOffBits) ? FLT_OK : FLT_ERR_SEEK;
}

int32_t FinalColourOrder(int32_t hostOrder, uint32_t depth) {
    if (hostOrder == 0 || hostOrder == 1) return hostOrder;
    return ColourOrderOfDepth(depth);
}

// Colour count, palette, resolutions, row origin and colour order.
void SetUpRecord(FltBitmap *bitmap, const BmpImageHeader &image, int32_t hostColourOrder, const uint8_t *table) {
    const uint32_t colourCount = PaletteEntries(image.depth);
    bitmap->colorCount = static_cast<int32_t>(colourCount);
    if (colourCount != 0) bitmap->palette = KernelCreatePalette(table, static_cast<int32_t>(colourCount));
    CopyStatedResolutions(image, &bitmap->xResolution, &bitmap->yResolution);
    bitmap->rowOrigin = FLT_ORIGIN_BOTTOM_LEFT;
    bitmap->colorOrder = FinalColourOrder(hostColourOrder, image.depth);
}

// 4 x W bytes, W the file's width or, when the host's record is wider, its
// width + 4. False when the size cannot be held in 32 bits.
bool RowBufferSize(int32_t fileWidth, int32_t hostWidth, uint32_t *size) {
    int64_t units = hostWidth > fileWidth ? static_cast<int64_t>(hostWidth) + 4 : fileWidth;
    int64_t bytes = 4 * units;
    if (bytes < 0 || bytes > static_cast<int64_t>(UINT32_MAX)) return false;
    *size = static_cast<uint32_t>(bytes);
    return true;
}

// Asks for `wanted` bytes, then for 1024 fewer each time while memory is
// short and the size is above 1024. Sets the capacity obtained (0: none).
uint8_t *AllocateReadBuffer(uint32_t wanted, uint32_t *capacity) {
    *capacity = 0;
    if (wanted == 0) return nullptr;
    uint32_t size = wanted;
    void *block = KernelAllocate(size);
    while (block == nullptr && size > READ_BUFFER_SIZE_STEP) {
        size -= READ_BUFFER_SIZE_STEP;
        block = KernelAllocate(size);
    }
    if (block != nullptr) *capacity = size;
    return static_cast<uint8_t *>(block);
}

// The row buffer, cleared, and as much of the read buffer the host asked for
// as memory allows (none is no failure). Sets the read buffer's capacity.
int32_t AllocateBuffers(const FltLoadRequest *request, const BmpImageHeader &image, RowSource *source,
                        uint32_t *capacity) {
    const int32_t depth = static_cast<int32_t>(image.depth);
    uint32_t size = 0;
    if (!RowStrideFits(image.width, depth) || !RowBufferSize(image.width, request->bitmap->width, &size))
        return FLT_ERR_NO_MEMORY;
    source->rowBuffer = static_cast<uint8_t *>(KernelAllocate(size));
    if (source->rowBuffer == nullptr) return FLT_ERR_NO_MEMORY;
    std::memset(source->rowBuffer, 0, size);
    source->stride = BmpRowStride(image.width, depth);
    source->readBuffer = AllocateReadBuffer(request->readBufferSize, capacity);
    return FLT_OK;
}

// Every load whose compression code is not 0 starts from a cleared decoder
// state: the calling thread's record, made at this load when the thread has
// none. Null when no record can be had.
RleDecodeState *StartRleDecodeState() {
    RleDecodeState *state = ObtainRleDecodeState();
    if (state != nullptr) *state = RleDecodeState{0, 0, 0};
    return state;
}

// Uncompressed rows, read in file order through the read buffer, or
// backwards when the file stores them top row first.
void StartUncompressedRows(const ImagePlan &plan, uint32_t pixelOffset, uint32_t capacity, RowSource *source) {
    if (!plan.rows.topDown) {
        source->reading = RowReading::InFileOrder;
        source->input = StartReadBuffer(source->fileHandle, source->readBuffer, capacity);
        return;
    }
    source->reading = RowReading::TopDown;
    source->topDown = StartTopDownRows(source->fileHandle, source->readBuffer, capacity,
                                       static_cast<uint32_t>(source->stride), pixelOffset,
                                       static_cast<uint32_t>(plan.rows.count));
}

// RLE codes, taken from the read buffer, or from a small buffer of the
// load's own when there is none.
void StartRleRows(PixelCoding coding, uint32_t capacity, RowSource *source) {
    source->reading = coding == PixelCoding::Rle8 ? RowReading::Rle8 : RowReading::Rle4;
    source->input = source->readBuffer != nullptr
                        ? StartReadBuffer(source->fileHandle, source->readBuffer, capacity)
                        : StartReadBuffer(source->fileHandle, source->fallbackCodes, FALLBACK_CODE_BUFFER_SIZE);
}

int32_t StartReading(const ImagePlan &plan, uint32_t pixelOffset, uint32_t capacity, RowSource *source) {
    if (plan.coding != PixelCoding::Uncompressed) {
        source->state = StartRleDecodeState();
        if (source->state == nullptr) return FLT_ERR_NO_MEMORY;
    }
    if (plan.coding == PixelCoding::Rle8 || plan.coding == PixelCoding::Rle4) {
        StartRleRows(plan.coding, capacity, source);
    } else {
        StartUncompressedRows(plan, pixelOffset, capacity, source);
    }
    return FLT_OK;
}

// A load that holds its file and nothing else yet. The buffer for the codes
// is left as it is: only bytes read into it are ever looked at.
void StartRowSource(RowSource *source, int32_t fileHandle) {
    source->fileHandle = fileHandle;
    source->stride = 0;
    source->height = 0;
    source->reading = RowReading::InFileOrder;
    source->convert565 = false;
    source->copyRow = nullptr;
    source->rowBuffer = nullptr;
    source->readBuffer = nullptr;
    source->input = ReadBuffer{};
    source->topDown = TopDownRows{};
    source->state = nullptr;
}

}  // namespace

extern "C" FLT_MODULE_API int32_t FLT_CALL fltLoad(const FltLoadRequest *request) {
    FltBitmap *bitmap = request->bitmap;
    const int32_t hostColourOrder = bitmap->colorOrder;
    uint8_t table[MAX_PALETTE_ENTRIES * BMP_COLOUR_QUAD_SIZE];  // filled by ReadColourTable

    if (!IsBmpDepth(static_cast<uint32_t>(bitmap->bitsPerPixel))) return FLT_ERR_BITS_PER_PIXEL;
    RowSource source;
    StartRowSource(&source, KernelOpenFile(request->fileName, KERNEL_OPEN_READ, KERNEL_MODE_READ));
    if (source.fileHandle < 0) return FLT_ERR_OPEN;

    LoadHeaders headers{};
    ImagePlan plan{};
    int32_t status = ReadHeaders(source.fileHandle, &headers);
    const BmpImageHeader &image = headers.image;
    if (status == FLT_OK) status = PlanImage(image, &plan);
    if (status != FLT_OK) return EndLoad(&source, status);

    if ((bitmap->flags & FLT_BITMAP_INITIALISED) == 0)
        KernelInitBitmap(bitmap, image.width, plan.rows.count, static_cast<int32_t>(image.depth));
    status = ReadTableOrMasks(source.fileHandle, image, &plan, table);
    if (status == FLT_OK) status = SeekToPixelData(source.fileHandle, headers, plan);
    if (status != FLT_OK) return EndLoad(&source, status);

    SetUpRecord(bitmap, image, hostColourOrder, table);
    uint32_t capacity = 0;
    status = AllocateBuffers(request, image, &source, &capacity);
    if (status == FLT_OK) status = StartReading(plan, headers.bfOffBits, capacity, &source);
    if (status != FLT_OK) return EndLoad(&source, status);
    source.height = plan.rows.count;
    source.convert565 = plan.convert565;
    source.copyRow = ChooseRowCopier(plan.convert565);
    return PumpRows(request, &source);
}
