// The on-disk layout of bitmap files: signatures, record sizes, field
// offsets, compression codes, header variants, and the readers' rules for
// taking the image's geometry from an info header.
//
// Records are packed and little-endian; they are read and written field by
// field through byte_order.h, never by overlaying a structure.
#ifndef BMP_FILE_LAYOUT_H
#define BMP_FILE_LAYOUT_H

#include <cstdint>

#include "byte_order.h"

constexpr uint32_t BMP_SIGNATURE = 0x4D42;        // "BM"
constexpr uint32_t BMP_ARRAY_SIGNATURE = 0x4142;  // "BA"

constexpr uint32_t BMP_FILE_HEADER_SIZE = 14;
constexpr uint32_t BMP_ARRAY_HEADER_SIZE = 14;
constexpr uint32_t BMP_CORE_HEADER_SIZE = 12;
constexpr uint32_t BMP_WINDOWS_HEADER_SIZE = 40;
constexpr uint32_t BMP_LONG_HEADER_MIN_SIZE = 16;
constexpr uint32_t BMP_LONG_HEADER_SIZE = 64;  // the full long layout
constexpr uint32_t BMP_BIT_MASKS_SIZE = 12;
constexpr uint32_t BMP_COLOUR_QUAD_SIZE = 4;
constexpr uint32_t BMP_COLOUR_TRIPLE_SIZE = 3;

// BmpFileHeader fields.
constexpr uint32_t BF_TYPE = 0;
constexpr uint32_t BF_SIZE = 2;
constexpr uint32_t BF_OFF_BITS = 10;

// BmpWindowsHeader fields (the long layout holds the same fields at the same
// offsets up to byte 40).
constexpr uint32_t BI_SIZE = 0;
constexpr uint32_t BI_WIDTH = 4;
constexpr uint32_t BI_HEIGHT = 8;
constexpr uint32_t BI_PLANES = 12;
constexpr uint32_t BI_BIT_COUNT = 14;
constexpr uint32_t BI_COMPRESSION = 16;
constexpr uint32_t BI_SIZE_IMAGE = 20;
constexpr uint32_t BI_X_PELS_PER_METER = 24;
constexpr uint32_t BI_Y_PELS_PER_METER = 28;
constexpr uint32_t BI_CLR_USED = 32;

// BmpCoreHeader fields.
constexpr uint32_t BC_WIDTH = 4;
constexpr uint32_t BC_HEIGHT = 6;
constexpr uint32_t BC_PLANES = 8;
constexpr uint32_t BC_BIT_COUNT = 10;

// BmpLongHeader: the long layout stops stating a compression below 20 bytes
// and resolutions below 32 bytes.
constexpr uint32_t LONG_HEADER_COMPRESSION_END = 20;
constexpr uint32_t LONG_HEADER_RESOLUTION_END = 32;

// Compression codes.
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;

// Header variants; the fourth is for saving only.
constexpr int32_t FLT_HDR_WINDOWS = 1;
constexpr int32_t FLT_HDR_OS2_CORE = 2;
constexpr int32_t FLT_HDR_OS2_LONG = 3;
constexpr int32_t FLT_HDR_WINDOWS_RLE = 4;

// The bit-mask sets the module accepts (red, green, blue).
struct BmpBitMasks {
    uint32_t red, green, blue;
};
constexpr BmpBitMasks BMP_MASKS_555 = {0x7C00, 0x03E0, 0x001F};
constexpr BmpBitMasks BMP_MASKS_565 = {0xF800, 0x07E0, 0x001F};
constexpr BmpBitMasks BMP_MASKS_888 = {0xFF0000, 0xFF00, 0xFF};

inline bool SameMasks(const BmpBitMasks &a, const BmpBitMasks &b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

BmpBitMasks ReadBitMasks(ByteSpan bytes);

// The layout an info header of length L selects.
int32_t HeaderVariantForLength(uint32_t length);

// What an info header says about the image, by the rules both readers share.
struct BmpImageHeader {
    int32_t variant;  // FLT_HDR_WINDOWS, FLT_HDR_OS2_CORE or FLT_HDR_OS2_LONG
    uint32_t length;  // the header's own length field
    int32_t width;    // core layout: unsigned 16 bits widened
    int32_t height;
    uint32_t depth;        // unsigned 16 bits widened
    uint32_t compression;  // 0 for the core layout and long headers below 20 bytes
    bool xResolutionStated;
    bool yResolutionStated;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t clrUsed;  // Windows layout only; 0 otherwise
};

// Takes the fields from the header bytes. A Windows resolution of 0 is not
// stated; a long header of 32 bytes or more states both, 0 included.
BmpImageHeader ReadImageHeader(ByteSpan header);

// Number of colour-table entries at a palette depth (1, 4, 8); 0 otherwise.
uint32_t PaletteEntries(uint32_t depth);

#endif  // BMP_FILE_LAYOUT_H
