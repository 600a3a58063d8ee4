// fltLoad, first half: tests the host's depth, opens the file, reads and
// checks the headers, sets up the host's bitmap record, reads the colour
// table or bit masks, positions the file at the pixel data and prepares the
// row buffer, the read buffer and the decoding mode for the row pump.
// Every failure after the open closes the file and returns its status.
#include <cstring>

#include "bmp/file_layout.h"
#include "bmp/row_geometry.h"
#include "bmpfilter.h"
#include "imgkernel.h"
#include "module/thread_state.h"
#include "row_pump.h"

namespace {

constexpr uint32_t SIGNATURE_SIZE = 2;
constexpr uint32_t MAX_PALETTE_ENTRIES = 256;
constexpr uint32_t READ_BUFFER_STEP = 1024;
// Codes of a compressed load that got no read buffer pass through this.
constexpr uint32_t FALLBACK_CODE_BUFFER_SIZE = 256;

bool IsSupportedDepth(uint32_t depth) {
    switch (depth) {
        case 1: case 4: case 8: case 16: case 24: case 32: return true;
        default: return false;
    }
}

bool ReadExactly(int32_t handle, void *target, uint32_t count) {
    int32_t read = KernelReadFile(handle, target, count);
    return read >= 0 && static_cast<uint32_t>(read) == count;
}

// A seek that must land on `position`. Positions are signed 32-bit, so one
// of 2^31 or more cannot be reached, and a negative answer is a failure.
bool SeekExactly(int32_t handle, uint32_t position) {
    if (position > static_cast<uint32_t>(INT32_MAX)) return false;
    int32_t reached = KernelSeekFile(handle, static_cast<int32_t>(position), KERNEL_SEEK_SET);
    return reached >= 0 && static_cast<uint32_t>(reached) == position;
}

struct LoadHeaders {
    uint32_t infoHeaderOffset;
    uint32_t bfOffBits;
    BmpImageHeader image;
    bool convert565;
};

// Reads the signature, the optional bitmap-array header, the file header and
// the info header, leaving the file directly after the info header.
int32_t ReadHeaders(int32_t handle, LoadHeaders *headers) {
    uint8_t signature[SIGNATURE_SIZE];
    if (!ReadExactly(handle, signature, SIGNATURE_SIZE)) return FLT_ERR_FORMAT;
    uint32_t magic = ReadU16(SpanOf(signature), 0);
    if (magic != BMP_SIGNATURE && magic != BMP_ARRAY_SIGNATURE) return FLT_ERR_FORMAT;
    KernelSeekFile(handle, 0, KERNEL_SEEK_SET);

    headers->infoHeaderOffset = BMP_INFO_HEADER_OFFSET;
    if (magic == BMP_ARRAY_SIGNATURE) {
        uint8_t arrayHeader[BMP_ARRAY_HEADER_SIZE];
        if (!ReadExactly(handle, arrayHeader, BMP_ARRAY_HEADER_SIZE)) return FLT_ERR_FORMAT;
        if (ReadU16(SpanOf(arrayHeader), 0) != BMP_ARRAY_SIGNATURE) return FLT_ERR_FORMAT;
        headers->infoHeaderOffset = BMP_ARRAY_INFO_HEADER_OFFSET;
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
    uint8_t slot[BMP_LONG_HEADER_SIZE] = {};
    if (variant == FLT_HDR_WINDOWS) {
        if (!ReadExactly(handle, slot, BMP_WINDOWS_HEADER_SIZE)) return FLT_ERR_FORMAT;
        headers->image = ReadImageHeader(ByteSpan{slot, BMP_WINDOWS_HEADER_SIZE});
        return FLT_OK;
    }
    // A long header keeps at most its first 64 bytes; the rest is passed over.
    uint32_t kept = length < BMP_LONG_HEADER_SIZE ? length : BMP_LONG_HEADER_SIZE;
    if (!ReadExactly(handle, slot, kept)) return FLT_ERR_FORMAT;
    if (length < BMP_LONG_HEADER_MIN_SIZE) return FLT_ERR_FORMAT;
    if (length > BMP_LONG_HEADER_SIZE) {
        uint64_t end = static_cast<uint64_t>(headers->infoHeaderOffset) + length;
        if (end > UINT32_MAX || !SeekExactly(handle, static_cast<uint32_t>(end))) return FLT_ERR_SEEK;
    }
    headers->image = ReadImageHeader(ByteSpan{slot, kept});
    return FLT_OK;
}

// The file's depth and the decoding it asks for must be ones the row pump
// can serve, and its width one that gives a row.
int32_t CheckImage(const BmpImageHeader &image) {
    if (!IsSupportedDepth(image.depth)) return FLT_ERR_FORMAT;
    bool depthDecidesMode = image.depth == 4 || image.depth == 8;
    if (image.compression > BI_BITFIELDS && !depthDecidesMode) return FLT_ERR_FORMAT;
    if (image.width < 0) return FLT_ERR_FORMAT;
    return FLT_OK;
}

// Reads `entries` colour entries of `entrySize` bytes into the working table
// through a temporary block, which is released on every way out.
int32_t ReadPackedColourTable(int32_t handle, uint32_t entries, uint32_t entrySize, uint8_t *table) {
    uint32_t bytes = entries * entrySize;
    uint8_t *block = static_cast<uint8_t *>(KernelAllocate(bytes));
    if (block == nullptr) return FLT_ERR_NO_MEMORY;
    int32_t status = FLT_OK;
    if (ReadExactly(handle, block, bytes)) {
        for (uint32_t i = 0; i < entries; ++i) std::memcpy(table + 4 * i, block + entrySize * i, 3);
    } else {
        status = FLT_ERR_TABLE_READ;
    }
    KernelFree(block);
    return status;
}

int32_t ReadColourTable(int32_t handle, const BmpImageHeader &image, uint32_t colourCount,
                        uint8_t *table) {
    if (image.variant == FLT_HDR_OS2_CORE)
        return ReadPackedColourTable(handle, colourCount, BMP_COLOUR_TRIPLE_SIZE, table);
    if (image.variant == FLT_HDR_OS2_LONG)
        return ReadPackedColourTable(handle, colourCount, BMP_COLOUR_QUAD_SIZE, table);
    uint32_t stored = image.clrUsed >= 1 && image.clrUsed < colourCount ? image.clrUsed : colourCount;
    if (!ReadExactly(handle, table, stored * BMP_COLOUR_QUAD_SIZE)) return FLT_ERR_TABLE_READ;
    for (uint32_t i = 0; i < colourCount; ++i) table[4 * i + 3] = 0;
    return FLT_OK;
}

// Bit masks of a 16- or 32-bit file with compression 3; sets the 5-6-5 flag.
int32_t ReadBitMaskSet(int32_t handle, const BmpImageHeader &image, bool *convert565) {
    uint8_t bytes[BMP_BIT_MASKS_SIZE];
    if (!ReadExactly(handle, bytes, BMP_BIT_MASKS_SIZE)) return FLT_ERR_TABLE_READ;
    BmpBitMasks masks = ReadBitMasks(SpanOf(bytes));
    if (image.depth == 16) {
        if (SameMasks(masks, BMP_MASKS_555)) return FLT_OK;
        if (!SameMasks(masks, BMP_MASKS_565)) return FLT_ERR_FORMAT;
        *convert565 = true;
        return FLT_OK;
    }
    if (image.depth == 32 && SameMasks(masks, BMP_MASKS_888)) return FLT_OK;
    return FLT_ERR_FORMAT;
}

void SetResolutions(FltBitmap *bitmap, const BmpImageHeader &image) {
    if (image.xResolutionStated) bitmap->xResolution = BmpPpmToDpi(image.xPelsPerMeter);
    if (image.yResolutionStated) bitmap->yResolution = BmpPpmToDpi(image.yPelsPerMeter);
}

int32_t FinalColorOrder(int32_t hostOrder, uint32_t depth) {
    if (hostOrder == 0 || hostOrder == 1) return hostOrder;
    return depth > 8 ? 1 : 0;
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
    while (block == nullptr && size > READ_BUFFER_STEP) {
        size -= READ_BUFFER_STEP;
        block = KernelAllocate(size);
    }
    if (block != nullptr) *capacity = size;
    return static_cast<uint8_t *>(block);
}

uint32_t DecodingMode(const BmpImageHeader &image) {
    if (image.depth == 8) return DECODE_RLE8;
    if (image.depth == 4) return DECODE_RLE4;
    return image.compression;
}

}  // namespace

extern "C" FLT_MODULE_API int32_t FLT_CALL fltLoad(const FltLoadRequest *request) {
    FltBitmap *bitmap = request->bitmap;
    RleDecodeState *state = CurrentRleDecodeState();
    const int32_t hostColorOrder = bitmap->colorOrder;
    uint8_t table[MAX_PALETTE_ENTRIES * BMP_COLOUR_QUAD_SIZE] = {};

    if (!IsSupportedDepth(static_cast<uint32_t>(bitmap->bitsPerPixel)))
        return FLT_ERR_BITS_PER_PIXEL;
    int32_t handle = KernelOpenFile(request->fileName, KERNEL_OPEN_READ, KERNEL_MODE_READ);
    if (handle < 0) return FLT_ERR_OPEN;

    LoadHeaders headers{};
    int32_t status = ReadHeaders(handle, &headers);
    const BmpImageHeader &image = headers.image;
    if (status == FLT_OK) status = CheckImage(image);
    if (status != FLT_OK) {
        KernelCloseFile(handle);
        return status;
    }

    if ((bitmap->flags & FLT_BITMAP_INITIALISED) == 0)
        KernelInitBitmap(bitmap, image.width, image.height, static_cast<int32_t>(image.depth));

    const uint32_t colourCount = PaletteEntries(image.depth);
    if (colourCount != 0) {
        status = ReadColourTable(handle, image, colourCount, table);
    } else if (image.compression == BI_BITFIELDS) {
        status = ReadBitMaskSet(handle, image, &headers.convert565);
    }
    if (status == FLT_OK && !SeekExactly(handle, headers.bfOffBits)) status = FLT_ERR_SEEK;
    if (status != FLT_OK) {
        KernelCloseFile(handle);
        return status;
    }

    bitmap->colorCount = static_cast<int32_t>(colourCount);
    if (colourCount != 0) bitmap->palette = KernelCreatePalette(table, static_cast<int32_t>(colourCount));
    SetResolutions(bitmap, image);
    bitmap->rowOrigin = FLT_ORIGIN_BOTTOM_LEFT;
    bitmap->colorOrder = FinalColorOrder(hostColorOrder, image.depth);

    const int32_t depth = static_cast<int32_t>(image.depth);
    uint32_t rowBufferSize = 0;
    uint8_t *rowBuffer = nullptr;
    if (RowStrideFits(image.width, depth) && RowBufferSize(image.width, bitmap->width, &rowBufferSize))
        rowBuffer = static_cast<uint8_t *>(KernelAllocate(rowBufferSize));
    if (rowBuffer == nullptr) {
        KernelCloseFile(handle);
        return FLT_ERR_NO_MEMORY;
    }
    std::memset(rowBuffer, 0, rowBufferSize);

    uint32_t capacity = 0;
    uint8_t *readBuffer = AllocateReadBuffer(request->readBufferSize, &capacity);

    RowSource source{};
    source.fileHandle = handle;
    source.stride = BmpRowStride(image.width, depth);
    source.height = image.height;
    source.convert565 = headers.convert565;
    source.rowBuffer = rowBuffer;
    source.readBuffer = readBuffer;
    source.codes = StartReadBuffer(handle, readBuffer, capacity);
    source.decodingMode = DECODE_PLAIN;

    uint8_t fallbackCodes[FALLBACK_CODE_BUFFER_SIZE];
    if (image.compression != BI_RGB) {
        if (state == nullptr) state = ObtainRleDecodeState();
        if (state == nullptr) {
            if (readBuffer != nullptr) KernelFree(readBuffer);
            KernelFree(rowBuffer);
            KernelCloseFile(handle);
            return FLT_ERR_NO_MEMORY;
        }
        state->endOfBitmap = 0;
        state->resumeColumn = 0;
        state->rowsToSkip = 0;
        source.state = state;
        source.decodingMode = DecodingMode(image);
        bool rle = source.decodingMode == DECODE_RLE8 || source.decodingMode == DECODE_RLE4;
        if (rle && readBuffer == nullptr)
            source.codes = StartReadBuffer(handle, fallbackCodes, FALLBACK_CODE_BUFFER_SIZE);
    }
    return PumpRows(request, &source);
}
