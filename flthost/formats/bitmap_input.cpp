#include "formats/bitmap_input.h"

#include <algorithm>
#include <vector>

#include "adapter/status_text.h"
#include "bmp/file_layout.h"
#include "bmp/format_rules.h"
#include "bmp/rle_codes.h"
#include "formats/input_file.h"

namespace {

// Enough for the file header, an array header and every info header in use
// (124 bytes at most), with the bit masks after it.
constexpr size_t HEADER_BYTES = 256;

struct Header {
    uint64_t pixelOffset;
    uint64_t stride;
    StoredRows rows;
    PixelCoding coding;
    bool fiveSixFive;
};

// The file header and the info header's length field, then the info header
// as far as the module reads it: what a file must hold not to be cut short.
uint64_t HeadersLength(ByteSpan bytes, uint32_t info) {
    const uint32_t length = ReadU32(bytes, info + BI_SIZE);
    if (length == BMP_CORE_HEADER_SIZE) return info + BMP_CORE_HEADER_SIZE;
    return info + std::clamp<uint32_t>(length, BMP_LONG_HEADER_MIN_SIZE, BMP_WINDOWS_HEADER_SIZE);
}

std::string Plural(int64_t count, const char *word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

std::string CutShort(uint64_t fileSize, uint64_t needed) {
    if (fileSize == 0) return "the file is empty";
    return "the file holds " + Plural(static_cast<int64_t>(fileSize), "byte") + ", and its headers alone take " +
           std::to_string(needed);
}

// Where the info header starts: after the file header, or after the
// bitmap-array header and the file header; 0 when the file starts neither way.
uint32_t InfoHeaderOffset(ByteSpan bytes) {
    const uint32_t signature = ReadU16(bytes, BF_TYPE);
    if (signature == BMP_SIGNATURE) return BMP_INFO_HEADER_OFFSET;
    if (signature == BMP_ARRAY_SIGNATURE && ReadU16(bytes, BMP_ARRAY_HEADER_SIZE + BF_TYPE) == BMP_SIGNATURE)
        return BMP_ARRAY_INFO_HEADER_OFFSET;
    return 0;
}

// The fields that tell how much pixel data the file must hold, by the rules
// the module loads it with; false for a file the module refuses.
bool ReadHeader(ByteSpan bytes, uint32_t info, Header *header, BitmapInspection *inspection) {
    const uint32_t length = ReadU32(bytes, info + BI_SIZE);
    if (length != BMP_CORE_HEADER_SIZE && length < BMP_LONG_HEADER_MIN_SIZE) return false;
    const BmpImageHeader image = ReadImageHeader(ByteSpan{bytes.data + info, bytes.size - info});
    if (image.width < 0 || !IsBmpDepth(image.depth) ||
        !LoadPixelCoding(image.depth, image.compression, &header->coding) ||
        !RowsOfHeight(image.height, header->coding, &header->rows))
        return false;
    header->pixelOffset = ReadU32(bytes, info - BMP_FILE_HEADER_SIZE + BF_OFF_BITS);
    header->stride = (static_cast<uint64_t>(image.width) * image.depth + 31) / 32 * 4;
    // Bit masks follow the info header, whatever its length.
    const uint64_t masksAt = uint64_t{info} + length;
    header->fiveSixFive =
        header->coding == PixelCoding::BitFields && masksAt + BMP_BIT_MASKS_SIZE <= bytes.size &&
        AcceptedMasks(image.depth, ReadBitMasks(ByteSpan{bytes.data + masksAt, BMP_BIT_MASKS_SIZE})) ==
            MaskLayout::FiveSixFive;
    inspection->described = true;
    inspection->width = image.width;
    inspection->rows = header->rows.count;
    inspection->depth = static_cast<int32_t>(image.depth);
    inspection->fiveSixFive = header->fiveSixFive;
    return true;
}

std::string RowsMissing(int64_t missing, const Header &header) {
    return std::string(header.rows.topDown ? "the bottom " : "the top ") + Plural(missing, "row") + " of " +
           std::to_string(header.rows.count) + " come out black";
}

std::string PastTheEnd(const Header &header, uint64_t fileSize) {
    return "its pixel data would begin at byte " + std::to_string(header.pixelOffset) + ", past the end of the file (" +
           std::to_string(fileSize) + " bytes): all " + Plural(header.rows.count, "row") + " come out black";
}

std::string UncompressedShortfall(const Header &header, uint64_t fileSize) {
    const uint64_t wanted = header.stride * static_cast<uint64_t>(header.rows.count);
    if (wanted == 0) return std::string();
    if (header.pixelOffset >= fileSize) return PastTheEnd(header, fileSize);
    const uint64_t present = fileSize - header.pixelOffset;
    if (present >= wanted) return std::string();
    const int64_t whole = static_cast<int64_t>(present / header.stride);
    return "its pixel data ends " + std::to_string(wanted - present) + " bytes short of the " + std::to_string(wanted) +
           " its header describes: " + RowsMissing(header.rows.count - whole, header);
}

// Rows of the RLE stream that end with an end-of-line code or are passed by
// a delta, up to the end-of-bitmap code; -1 when the stream reaches that
// code, or all the rows.
int64_t RleRowsPresent(std::FILE *file, const Header &header) {
    const uint32_t pixelsPerByte = header.coding == PixelCoding::Rle8 ? 1 : 2;
    int64_t rows = 0;
    for (;;) {
        const int count = std::fgetc(file);
        const int value = std::fgetc(file);
        if (count == EOF || value == EOF) return rows;
        if (count != RLE_ESCAPE) continue;
        if (value == RLE_END_OF_LINE) {
            ++rows;
        } else if (value == RLE_END_OF_BITMAP) {
            return -1;
        } else if (value == RLE_DELTA) {
            std::fgetc(file);
            const int dy = std::fgetc(file);
            if (dy == EOF) return rows;
            rows += dy;
        } else {
            const uint32_t bytes = RleAbsoluteRunBytes(static_cast<uint32_t>(value), pixelsPerByte);
            if (fseeko(file, static_cast<off_t>(bytes + (bytes & 1u)), SEEK_CUR) != 0) return rows;
        }
        if (rows >= header.rows.count) return -1;
    }
}

std::string RleShortfall(std::FILE *file, const Header &header, uint64_t fileSize) {
    if (header.pixelOffset >= fileSize || fseeko(file, static_cast<off_t>(header.pixelOffset), SEEK_SET) != 0)
        return PastTheEnd(header, fileSize);
    const int64_t rows = RleRowsPresent(file, header);
    if (rows < 0) return std::string();
    return "its RLE data ends after " + Plural(rows, "complete row") +
           " without the end-of-bitmap code: " + RowsMissing(header.rows.count - rows, header);
}

}  // namespace

BitmapInspection InspectBitmap(std::FILE *file, uint64_t fileSize) {
    BitmapInspection inspection;
    std::vector<uint8_t> start(HEADER_BYTES, 0);
    const size_t got = std::fread(start.data(), 1, start.size(), file);
    const ByteSpan bytes{start.data(), got};
    const uint32_t info = InfoHeaderOffset(bytes);
    if (info == 0) {
        if (fileSize == 0) inspection.cutShort = CutShort(0, 0);
        return inspection;
    }
    const uint64_t needed = got >= info + 4 ? HeadersLength(bytes, info) : uint64_t{info} + 4;
    if (fileSize < needed) {
        inspection.cutShort = CutShort(fileSize, needed);
        return inspection;
    }
    Header header{};
    if (!ReadHeader(bytes, info, &header, &inspection)) return inspection;
    if (header.coding == PixelCoding::Rle8 || header.coding == PixelCoding::Rle4)
        inspection.shortfall = RleShortfall(file, header, fileSize);
    else inspection.shortfall = UncompressedShortfall(header, fileSize);
    return inspection;
}

int32_t LoadBitmap(const FilterModule &module, const std::string &path, const BitmapInspection &inspection,
                   const BitmapRowReceiver &receiver, std::string *problem) {
    const int32_t status = LoadBitmapRows(module, path, receiver, problem);
    if (status == FLT_ERR_OPEN) *problem = DescribeStatus(status, WhyNotOpened(path));
    if (status == FLT_ERR_FORMAT || status == FLT_ERR_TABLE_READ)
        *problem = DescribeStatus(status, inspection.cutShort);
    return status;
}
