/*
 * Builds the BMP headers in zeroed stack buffers and writes them in file order: file header, info
 * header, then a colour table if the depth has one. The lengths written at first assume
 * uncompressed rows. For an RLE file they are provisional, and once the last code is out a second
 * pass seeks back and overwrites them. No state is kept between the two passes, so the caller must
 * hand both the same pixel offset.
 */
#include "header_writer.h"

#include "bmp/byte_order.h"
#include "bmp/file_layout.h"
#include "bmp/format_rules.h"
#include "bmp/row_geometry.h"
#include "kernel/exact_io.h"

namespace {

constexpr uint32_t COLOUR_BLOCK_ENTRIES_OFFSET = 8;

void BuildInfoHeader(MutableByteSpan out, const FltBitmap *rowInfo, int32_t depth, int32_t variant,
                     uint32_t imageSize) {
    const uint32_t width = static_cast<uint32_t>(rowInfo->width);
    const uint32_t height = static_cast<uint32_t>(rowInfo->height);
    WriteU32(out, BI_SIZE, out.size);
    // The core layout has 16-bit width and height and ends after the bit count, so it returns
    // before the long layout's offsets are used.
    if (variant == FLT_HDR_OS2_CORE) {
        WriteU16(out, BC_WIDTH, width & 0xFFFFu);
        WriteU16(out, BC_HEIGHT, height & 0xFFFFu);
        WriteU16(out, BC_PLANES, 1);
        WriteU16(out, BC_BIT_COUNT, static_cast<uint32_t>(depth));
        return;
    }
    WriteU32(out, BI_WIDTH, width);
    WriteU32(out, BI_HEIGHT, height);
    WriteU16(out, BI_PLANES, 1);
    WriteU16(out, BI_BIT_COUNT, static_cast<uint32_t>(depth));
    WriteU32(out, BI_COMPRESSION, SavedCompression(variant, depth));
    WriteU32(out, BI_SIZE_IMAGE, imageSize);
    WriteU32(out, BI_X_PELS_PER_METER, BmpDpiToPpm(static_cast<uint32_t>(rowInfo->xResolution)));
    WriteU32(out, BI_Y_PELS_PER_METER, BmpDpiToPpm(static_cast<uint32_t>(rowInfo->yResolution)));
    // Colours used and important, and the rest of the long layout, stay 0.
}

// The host's entries are 4 bytes each: one write where the file's are too,
// else one write per entry, of the bytes the file keeps.
bool WriteColourTable(int32_t handle, int32_t variant, uint32_t entries, const uint8_t *colourBlock) {
    const uint8_t *colours = colourBlock + COLOUR_BLOCK_ENTRIES_OFFSET;
    const uint32_t entrySize = ColourEntrySize(variant);
    if (entrySize == BMP_COLOUR_QUAD_SIZE) return WriteExactly(handle, colours, entries * BMP_COLOUR_QUAD_SIZE);
    // Entries are read 4 bytes apart but written packed: entry 2 comes from byte 8 + 2 * 4 = 16 of
    // the block.
    for (uint32_t i = 0; i < entries; ++i) {
        if (!WriteExactly(handle, colours + i * BMP_COLOUR_QUAD_SIZE, entrySize)) return false;
    }
    return true;
}

}  // namespace

int32_t WriteBitmapHeaders(int32_t handle, const FltBitmap *rowInfo, int32_t depth, int32_t variant,
                           const uint8_t *colourBlock) {
    const uint32_t entries = PaletteEntries(static_cast<uint32_t>(depth));
    const uint32_t infoSize = SavedInfoHeaderSize(variant);
    const uint32_t imageSize = static_cast<uint32_t>(rowInfo->bytesPerLine) * static_cast<uint32_t>(rowInfo->height);
    const uint32_t pixelOffset = SavedPixelDataOffset(variant, depth);

    uint8_t fileHeader[BMP_FILE_HEADER_SIZE] = {};
    WriteU16(MutableSpanOf(fileHeader), BF_TYPE, BMP_SIGNATURE);
    // For example, 50 rows of 104 bytes give an image size of 5200; with a pixel offset of 1078
    // the file size is 6278.
    WriteU32(MutableSpanOf(fileHeader), BF_SIZE, imageSize + pixelOffset);
    WriteU32(MutableSpanOf(fileHeader), BF_OFF_BITS, pixelOffset);
    if (!WriteExactly(handle, fileHeader, BMP_FILE_HEADER_SIZE)) return FLT_ERR_WRITE;

    // Sized for the long layout; the span passed on limits it to infoSize, which is also the value
    // stored in the header's own size field.
    uint8_t infoHeader[BMP_LONG_HEADER_SIZE] = {};
    BuildInfoHeader(MutableByteSpan{infoHeader, infoSize}, rowInfo, depth, variant, imageSize);
    if (!WriteExactly(handle, infoHeader, infoSize)) return FLT_ERR_WRITE;

    if (entries != 0 && !WriteColourTable(handle, variant, entries, colourBlock)) return FLT_ERR_WRITE;
    return FLT_OK;
}

// Leaves the file position inside the headers, so it must come after everything else is written.
// With a pixel offset of 1078 and a length of 3000, biSizeImage becomes 1922.
int32_t WriteTrueLengths(int32_t handle, uint32_t pixelOffset, uint64_t fileLength) {
    if (fileLength > UINT32_MAX) return FLT_OK;
    const uint32_t length = static_cast<uint32_t>(fileLength);
    const struct {
        uint32_t offset;
        uint32_t value;
    } fields[] = {{BF_SIZE, length}, {BMP_FILE_HEADER_SIZE + BI_SIZE_IMAGE, length - pixelOffset}};
    for (const auto &field : fields) {
        // An output that cannot seek keeps the values first written.
        if (!SeekExactly(handle, field.offset)) return FLT_OK;
        uint8_t bytes[4];
        WriteU32(MutableSpanOf(bytes), 0, field.value);
        if (!WriteExactly(handle, bytes, sizeof(bytes))) return FLT_ERR_WRITE;
    }
    return FLT_OK;
}
