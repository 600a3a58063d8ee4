/*
 * Decodes bit masks and info headers from raw bytes, one field at a time, through readers that
 * give 0 for a field outside the span, so short input shows up as zeros and not as an error. The
 * header's length field is read first because it selects the variant, which in turn decides the
 * offsets and widths of the other fields.
 */
#include "file_layout.h"

BmpBitMasks ReadBitMasks(ByteSpan bytes) {
    return BmpBitMasks{ReadU32(bytes, 0), ReadU32(bytes, 4), ReadU32(bytes, 8)};
}

int32_t HeaderVariantForLength(uint32_t length) {
    if (length == BMP_CORE_HEADER_SIZE) return FLT_HDR_OS2_CORE;
    if (length == BMP_WINDOWS_HEADER_SIZE) return FLT_HDR_WINDOWS;
    return FLT_HDR_OS2_LONG;
}

BmpImageHeader ReadImageHeader(ByteSpan header) {
    // Zeroed first, so that each early return leaves the fields its layout lacks at 0 or false.
    BmpImageHeader image{};
    image.length = ReadU32(header, BI_SIZE);
    image.variant = HeaderVariantForLength(image.length);
    if (image.variant == FLT_HDR_OS2_CORE) {
        image.width = static_cast<int32_t>(ReadU16(header, BC_WIDTH));
        image.height = static_cast<int32_t>(ReadU16(header, BC_HEIGHT));
        image.depth = ReadU16(header, BC_BIT_COUNT);
        return image;
    }
    image.width = ReadS32(header, BI_WIDTH);
    image.height = ReadS32(header, BI_HEIGHT);
    image.depth = ReadU16(header, BI_BIT_COUNT);
    if (image.variant == FLT_HDR_WINDOWS) {
        image.compression = ReadU32(header, BI_COMPRESSION);
        image.xPelsPerMeter = ReadS32(header, BI_X_PELS_PER_METER);
        image.yPelsPerMeter = ReadS32(header, BI_Y_PELS_PER_METER);
        image.xResolutionStated = image.xPelsPerMeter != 0;
        image.yResolutionStated = image.yPelsPerMeter != 0;
        image.clrUsed = ReadU32(header, BI_CLR_USED);
        return image;
    }
    // A length of 24 reaches past the compression but not the resolutions, so the latter stay
    // unstated.
    if (image.length >= LONG_HEADER_COMPRESSION_END) image.compression = ReadU32(header, BI_COMPRESSION);
    if (image.length >= LONG_HEADER_RESOLUTION_END) {
        image.xPelsPerMeter = ReadS32(header, BI_X_PELS_PER_METER);
        image.yPelsPerMeter = ReadS32(header, BI_Y_PELS_PER_METER);
        image.xResolutionStated = true;
        image.yResolutionStated = true;
    }
    return image;
}

uint32_t PaletteEntries(uint32_t depth) {
    return (depth == 1 || depth == 4 || depth == 8) ? (1u << depth) : 0u;
}
