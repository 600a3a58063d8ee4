/*
 * Decides what is accepted and what is written by comparing header values with the constants of
 * file_layout.h, keeping no state between calls. On the reading side, the PixelCoding that
 * LoadPixelCoding picks is an input to RowsOfHeight, so the compression has to be settled before
 * the height. On the saving side, SavedPixelDataOffset adds up the sizes that SavedInfoHeaderSize
 * and ColourEntrySize give for the same variant, so a change to either moves the pixel data.
 */
#include "format_rules.h"

#include "bmpfilter.h"
#include "row_geometry.h"

bool BitmapStart(uint32_t leadingSignature, uint32_t *offset) {
    // The signature is compared as a little-endian 16-bit value: the bytes 42 4D read as 0x4D42.
    // The offset is left unwritten when neither signature matches.
    if (leadingSignature == BMP_SIGNATURE) {
        *offset = 0;
        return true;
    }
    if (leadingSignature == BMP_ARRAY_SIGNATURE) {
        *offset = BMP_ARRAY_HEADER_SIZE;
        return true;
    }
    return false;
}

bool IsInfoHeaderLength(uint32_t length) {
    return length == BMP_CORE_HEADER_SIZE || length >= BMP_LONG_HEADER_MIN_SIZE;
}

bool InfoWritesDimensions(uint32_t length) {
    return length >= BMP_CORE_HEADER_SIZE;
}

bool IsBmpDepth(uint32_t depth) {
    return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

bool InfoRecognisesDepth(uint32_t depth, int32_t format) {
    if (depth == 16 || depth == 32) return format == FLT_FMT_BMP;
    return IsBmpDepth(depth);
}

bool SaveWritesDepth(int32_t depth, int32_t format) {
    if (depth < 0 || !IsBmpDepth(static_cast<uint32_t>(depth))) return false;
    // Tested before the general rule, which would let RLE through at depths 1 and 24.
    if (format == FLT_FMT_BMP_RLE) return depth == 4 || depth == 8;
    if (depth == 16 || depth == 32) return format == FLT_FMT_BMP;
    return true;
}

int32_t FormatOfVariant(int32_t variant) {
    if (variant == FLT_HDR_WINDOWS) return FLT_FMT_BMP;
    if (variant == FLT_HDR_OS2_CORE) return FLT_FMT_OS2_BMP;
    return FLT_FMT_OS2_BMP2;
}

int32_t VariantOfFormat(int32_t format) {
    switch (format) {
        case FLT_FMT_BMP: return FLT_HDR_WINDOWS;
        case FLT_FMT_BMP_RLE: return FLT_HDR_WINDOWS_RLE;
        case FLT_FMT_OS2_BMP: return FLT_HDR_OS2_CORE;
        default: return FLT_HDR_OS2_LONG;
    }
}

bool LoadPixelCoding(uint32_t depth, uint32_t compression, PixelCoding *coding) {
    switch (compression) {
        case BI_RGB: *coding = PixelCoding::Uncompressed; return true;
        // The coding is written even when the depth then fails the test, and an unknown code
        // leaves it unwritten, so it means something only after a true result.
        case BI_RLE8: *coding = PixelCoding::Rle8; return depth == 8;
        case BI_RLE4: *coding = PixelCoding::Rle4; return depth == 4;
        case BI_BITFIELDS: *coding = PixelCoding::BitFields; return depth == 16 || depth == 24 || depth == 32;
        default: return false;
    }
}

bool InfoNamesRunLength(uint32_t compression) {
    return compression != BI_RGB && compression != BI_BITFIELDS;
}

MaskLayout AcceptedMasks(uint32_t depth, const BmpBitMasks &masks) {
    if (depth == 16 && SameMasks(masks, BMP_MASKS_555)) return MaskLayout::AsStored;
    if (depth == 16 && SameMasks(masks, BMP_MASKS_565)) return MaskLayout::FiveSixFive;
    if (depth == 32 && SameMasks(masks, BMP_MASKS_888)) return MaskLayout::AsStored;
    return MaskLayout::Refused;
}

bool RowsOfHeight(int32_t height, PixelCoding coding, StoredRows *rows) {
    if (height >= 0) {
        *rows = StoredRows{height, false};
        return true;
    }
    bool uncompressed = coding == PixelCoding::Uncompressed || coding == PixelCoding::BitFields;
    // The INT32_MIN test must come before the negation below, which would overflow. A height of -5
    // gives 5 rows, top row first; a refusal leaves the rows unwritten.
    if (!uncompressed || height == INT32_MIN) return false;
    *rows = StoredRows{-height, true};
    return true;
}

uint32_t ColourEntrySize(int32_t variant) {
    return variant == FLT_HDR_OS2_CORE ? BMP_COLOUR_TRIPLE_SIZE : BMP_COLOUR_QUAD_SIZE;
}

uint32_t StoredColourEntries(const BmpImageHeader &image) {
    const uint32_t entries = PaletteEntries(image.depth);
    if (image.variant != FLT_HDR_WINDOWS) return entries;
    // At depth 8, a clrUsed of 16 gives 16 entries, while 0 or 300 gives 256. Without a palette,
    // entries is 0 and so is the result, whatever clrUsed says.
    return image.clrUsed >= 1 && image.clrUsed < entries ? image.clrUsed : entries;
}

int32_t ColourOrderOfDepth(uint32_t depth) {
    return depth > 8 ? 1 : 0;
}

void CopyStatedResolutions(const BmpImageHeader &image, int32_t *xResolution, int32_t *yResolution) {
    // Each axis is tested on its own, so one may change while the other keeps the caller's value.
    // 2835 pixels per metre become 72 dots per inch.
    if (image.xResolutionStated) *xResolution = BmpPpmToDpi(image.xPelsPerMeter);
    if (image.yResolutionStated) *yResolution = BmpPpmToDpi(image.yPelsPerMeter);
}

uint32_t SavedInfoHeaderSize(int32_t variant) {
    if (variant == FLT_HDR_OS2_CORE) return BMP_CORE_HEADER_SIZE;
    if (variant == FLT_HDR_OS2_LONG) return BMP_LONG_HEADER_SIZE;
    return BMP_WINDOWS_HEADER_SIZE;
}

uint32_t SavedCompression(int32_t variant, int32_t depth) {
    if (variant != FLT_HDR_WINDOWS_RLE) return BI_RGB;
    return depth == 8 ? BI_RLE8 : BI_RLE4;
}

uint32_t SavedPixelDataOffset(int32_t variant, int32_t depth) {
    const uint32_t entries = PaletteEntries(static_cast<uint32_t>(depth));
    // At depth 8 the core layout gives 14 + 12 + 256 * 3 = 794; at depth 24 the long layout has no
    // table and gives 14 + 64 = 78.
    return BMP_FILE_HEADER_SIZE + SavedInfoHeaderSize(variant) + entries * ColourEntrySize(variant);
}
