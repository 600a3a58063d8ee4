#include "formats/bitmap_input.h"

#include <algorithm>
#include <climits>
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
    uint64_t tablesStart;  // where the colour table or bit masks begin: the info header's end
    uint64_t tablesEnd;    // where they end: the module reads them whole
    uint64_t pixelOffset;
    uint64_t stride;
    StoredRows rows;
    PixelCoding coding;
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
    uint32_t bitmapStart = 0;
    if (!BitmapStart(ReadU16(bytes, BF_TYPE), &bitmapStart)) return 0;
    if (ReadU16(bytes, bitmapStart + BF_TYPE) != BMP_SIGNATURE) return 0;
    return bitmapStart + BMP_FILE_HEADER_SIZE;
}

}  // namespace

std::string CompressionName(uint32_t compression, uint32_t depth, uint32_t headerLength) {
    const bool os2 = headerLength != BMP_WINDOWS_HEADER_SIZE && headerLength <= BMP_LONG_HEADER_SIZE;
    switch (compression) {
        case BI_RGB: return "none";
        case BI_RLE8: return "RLE8";
        case BI_RLE4: return "RLE4";
        case BI_BITFIELDS: return os2 && depth == 1 ? "OS/2 Huffman" : "bit masks";
        case 4: return os2 && depth == 24 ? "OS/2 RLE24" : "JPEG";
        case 5: return "PNG";
        case 6: return "bit masks with alpha";
        default: return "unknown";
    }
}

namespace {

// How the module reads the pixels a header describes.
struct PixelLayout {
    PixelCoding coding;
    StoredRows rows;
    MaskLayout masks;  // the bit masks after the header, as the module takes them
};

// Why the module refuses the pixel layout the header describes, in words;
// empty, with `layout` filled in, where it reads it.
std::string WhyRefused(const BmpImageHeader &image, ByteSpan masksBytes, PixelLayout *layout) {
    if (image.width < 0) return "its width is negative (" + std::to_string(image.width) + "), which no picture has";
    if (!IsBmpDepth(image.depth))
        return "it has " + std::to_string(image.depth) + " bits per pixel, which no bitmap has";
    const std::string compression = "compression " + std::to_string(image.compression) + " (" +
                                    CompressionName(image.compression, image.depth, image.length) + ")";
    if (!LoadPixelCoding(image.depth, image.compression, &layout->coding))
        return compression + " at " + std::to_string(image.depth) + " bits, which the module does not read";
    if (!RowsOfHeight(image.height, layout->coding, &layout->rows))
        return "its height (" + std::to_string(image.height) + ") says its " + compression +
               " rows are stored top row first, and such codes describe rows bottom row first only";
    layout->masks = masksBytes.size == BMP_BIT_MASKS_SIZE ? AcceptedMasks(image.depth, ReadBitMasks(masksBytes))
                                                          : MaskLayout::Refused;
    if (layout->coding != PixelCoding::BitFields || layout->masks != MaskLayout::Refused) return "";
    if (image.length > BMP_LONG_HEADER_SIZE)
        return "its bit masks sit inside its " + std::to_string(image.length) +
               "-byte header, and the module reads bit masks only after a 40-byte header: save it as 24-bit with "
               "a 40-byte header first (ImageMagick: convert IN BMP3:OUT.bmp)";
    // Masks cut short are the module's to report.
    if (masksBytes.size < BMP_BIT_MASKS_SIZE) return "";
    return "its bit masks are none the module reads (5-5-5 or 5-6-5 at 16 bits, 8-8-8 at 32)";
}

// The fields that tell how much pixel data the file must hold, by the rules
// the module loads it with; false for a file the module refuses, with the
// reason in `refusal` where the header gives one.
bool ReadHeader(ByteSpan bytes, uint32_t info, Header *header, BitmapInspection *inspection) {
    const uint32_t length = ReadU32(bytes, info + BI_SIZE);
    if (!IsInfoHeaderLength(length)) return false;
    const BmpImageHeader image = ReadImageHeader(ByteSpan{bytes.data + info, bytes.size - info});
    inspection->headerLength = length;
    inspection->compression = image.compression;
    inspection->depth = static_cast<int32_t>(image.depth);
    // Bit masks follow the info header, whatever its length.
    const uint64_t masksAt = uint64_t{info} + length;
    const ByteSpan masks = masksAt + BMP_BIT_MASKS_SIZE <= bytes.size
                               ? ByteSpan{bytes.data + masksAt, BMP_BIT_MASKS_SIZE}
                               : ByteSpan{bytes.data, 0};
    PixelLayout layout{};
    inspection->refusal = WhyRefused(image, masks, &layout);
    if (!inspection->refusal.empty()) return false;
    header->coding = layout.coding;
    header->rows = layout.rows;
    header->tablesStart = masksAt;
    header->tablesEnd = masksAt + uint64_t{StoredColourEntries(image)} * ColourEntrySize(image.variant) +
                        (header->coding == PixelCoding::BitFields ? BMP_BIT_MASKS_SIZE : 0);
    header->pixelOffset = ReadU32(bytes, info - BMP_FILE_HEADER_SIZE + BF_OFF_BITS);
    header->stride = (static_cast<uint64_t>(image.width) * image.depth + 31) / 32 * 4;
    inspection->described = true;
    inspection->width = image.width;
    inspection->rows = header->rows.count;
    inspection->fiveSixFive = layout.coding == PixelCoding::BitFields && layout.masks == MaskLayout::FiveSixFive;
    return true;
}

std::string RowsMissing(int64_t missing, const Header &header) {
    return std::string(header.rows.topDown ? "the bottom " : "the top ") + Plural(missing, "row") + " of " +
           std::to_string(header.rows.count) + " come out black";
}

// Rows that hold any of the pixel data, counted from the first stored:
// every row after them comes out as zeros.
void NoteRowsWithData(const Header &header, int64_t rows, BitmapInspection *inspection) {
    inspection->rowsWithData = static_cast<int32_t>(std::min<int64_t>(rows, header.rows.count));
    inspection->dataFromBottom = !header.rows.topDown;
}

// A file cut short in its colour table or bit masks is the module's to
// refuse. A header that ends past the file's end, with nothing after it to
// read, is not: the module seeks past it and reads on.
void NoData(const Header &header, uint64_t fileSize, BitmapInspection *inspection) {
    NoteRowsWithData(header, 0, inspection);
    if (fileSize < header.tablesEnd && header.tablesEnd > header.tablesStart) return;
    inspection->noPixelData =
        "its pixel data would begin at byte " + std::to_string(header.pixelOffset) +
        (header.pixelOffset == fileSize ? ", where the file ends" : ", past the end of the file") + " (" +
        Plural(static_cast<int64_t>(fileSize), "byte") + "): it holds none of its " + Plural(header.rows.count, "row");
}

void CheckUncompressed(const Header &header, uint64_t fileSize, BitmapInspection *inspection) {
    const uint64_t wanted = header.stride * static_cast<uint64_t>(header.rows.count);
    NoteRowsWithData(header, header.rows.count, inspection);
    // The module reads such rows backwards, seeking, and its seeks are signed 32-bit.
    if (header.rows.topDown && header.pixelOffset + wanted > uint64_t{INT32_MAX})
        inspection->beyondSeeks = "its rows are stored top row first (a negative height) and end at byte " +
                                  std::to_string(header.pixelOffset + wanted) +
                                  ", beyond 2^31 - 1, where the module's seeks cannot go: only a file stored "
                                  "bottom row first is read through to its end";
    if (wanted == 0) return;
    if (header.pixelOffset >= fileSize) return NoData(header, fileSize, inspection);
    const uint64_t present = fileSize - header.pixelOffset;
    if (present >= wanted) return;
    const int64_t whole = static_cast<int64_t>(present / header.stride);
    NoteRowsWithData(header, static_cast<int64_t>((present + header.stride - 1) / header.stride), inspection);
    const std::string ends = "its pixel data ends " + std::to_string(wanted - present) + " bytes short of the " +
                             std::to_string(wanted) + " its header describes: ";
    if (whole == 0) inspection->noPixelData = ends + "it holds no complete row of " + std::to_string(header.rows.count);
    else inspection->shortfall = ends + RowsMissing(header.rows.count - whole, header);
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

// The row in which the codes end holds some of their pixels.
void CheckRle(std::FILE *file, const Header &header, uint64_t fileSize, BitmapInspection *inspection) {
    NoteRowsWithData(header, header.rows.count, inspection);
    if (header.rows.count == 0) return;
    if (header.pixelOffset >= fileSize || fseeko(file, static_cast<off_t>(header.pixelOffset), SEEK_SET) != 0)
        return NoData(header, fileSize, inspection);
    const int64_t rows = RleRowsPresent(file, header);
    if (rows < 0) return;
    NoteRowsWithData(header, rows + 1, inspection);
    const std::string ends =
        "its RLE data ends after " + Plural(rows, "complete row") + " without the end-of-bitmap code: ";
    if (rows == 0) inspection->noPixelData = ends + "it holds no complete row of " + std::to_string(header.rows.count);
    else inspection->shortfall = ends + RowsMissing(header.rows.count - rows, header);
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
        CheckRle(file, header, fileSize, &inspection);
    else CheckUncompressed(header, fileSize, &inspection);
    return inspection;
}

std::string HeaderRefusal(const BitmapInspection &inspection) {
    return !inspection.cutShort.empty() ? inspection.cutShort : inspection.refusal;
}

int32_t LoadBitmap(const FilterModule &module, const std::string &path, const BitmapInspection &inspection,
                   const BitmapRowReceiver &receiver, std::string *problem) {
    const int32_t status = LoadBitmapRows(module, path, receiver, problem);
    if (status == FLT_ERR_OPEN) *problem = DescribeStatus(status, WhyNotOpened(path));
    if (status == FLT_ERR_SEEK && !inspection.beyondSeeks.empty())
        *problem = DescribeStatusAs(status, inspection.beyondSeeks);
    if (status == FLT_ERR_TABLE_READ) *problem = DescribeStatus(status, inspection.cutShort);
    if (status == FLT_ERR_FORMAT) *problem = DescribeStatus(status, HeaderRefusal(inspection));
    return status;
}
