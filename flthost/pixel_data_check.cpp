// The header fields are read here, field by field, little-endian; a file
// these fields do not describe is the module's to refuse, and gets no report.
#include "pixel_data_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// Room for a 14-byte "BA" header that may come first, the 14-byte file header and 64 bytes of info
// header, of which the fields read here lie within the first 48.
constexpr size_t HEADER_BYTES = 14 + 14 + 64;
constexpr uint32_t CORE_HEADER = 12;
constexpr uint32_t RLE8 = 1;
constexpr uint32_t RLE4 = 2;
constexpr uint32_t BIT_FIELDS = 3;
constexpr uint32_t GREEN_OF_565 = 0x07E0;

struct Header {
    uint64_t pixelOffset;
    int64_t width;
    int64_t height;  // rows, 0 or more
    bool topDown;    // rows stored top row first: the ones the file lacks are the bottom ones
    uint32_t depth;
    uint32_t compression;
    uint32_t greenMask;
};

// Goes from the last byte to the first, so that the first ends up lowest: 28 00 00 00 gives 40.
// The caller keeps at + size within the bytes.
uint32_t Field(const uint8_t *bytes, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<size_t>(i)];
    return value;
}

bool ReadHeader(std::FILE *file, Header *header) {
    uint8_t bytes[HEADER_BYTES] = {};
    size_t got = std::fread(bytes, 1, sizeof bytes, file);
    size_t base = got >= 2 && bytes[0] == 'B' && bytes[1] == 'A' ? 14 : 0;
    // 16 bytes of info header reach the end of the depth field at offset 14, and cover the 12-byte
    // header whole.
    if (got < base + 14 + 16 || bytes[base] != 'B' || bytes[base + 1] != 'M') return false;
    size_t info = base + 14;
    uint32_t size = Field(bytes, info, 4);
    header->pixelOffset = Field(bytes, base + 10, 4);
    // The 12-byte header has unsigned 16-bit sizes and no compression field, and its rows are
    // stored bottom row first.
    if (size == CORE_HEADER) {
        *header = Header{header->pixelOffset,
                         Field(bytes, info + 4, 2),
                         Field(bytes, info + 6, 2),
                         false,
                         Field(bytes, info + 10, 2),
                         0,
                         0};
        return true;
    }
    if (size < 16) return false;
    header->width = static_cast<int32_t>(Field(bytes, info + 4, 4));
    const int64_t height = static_cast<int32_t>(Field(bytes, info + 8, 4));
    // Taken in 64 bits, since the lowest 32-bit height, -2147483648, has no positive counterpart
    // in 32.
    header->height = std::llabs(height);
    header->topDown = height < 0;
    header->depth = Field(bytes, info + 14, 2);
    header->compression = size >= 20 ? Field(bytes, info + 16, 4) : 0;
    // Bit masks follow a 40-byte header and sit inside longer ones, at the same place.
    header->greenMask = got >= info + 48 ? Field(bytes, info + 44, 4) : 0;
    return header->width >= 0;
}

// Rows of the RLE stream that end with an end-of-line or a delta, up to the
// end-of-bitmap code; -1 when the stream reaches that code.
int64_t RleRowsPresent(std::FILE *file, const Header &header) {
    int64_t rows = 0;
    for (;;) {
        int count = std::fgetc(file);
        int value = std::fgetc(file);
        if (count == EOF || value == EOF) return rows;
        // A run of count pixels, which ends no row; with a count of 0, value is a code instead.
        if (count > 0) continue;
        if (value == 0) {
            ++rows;
        } else if (value == 1) {
            return -1;
        } else if (value == 2) {
            // A delta moves right by its first byte, which does not matter here, and on by dy
            // rows, which count as present.
            std::fgetc(file);
            int dy = std::fgetc(file);
            if (dy == EOF) return rows;
            rows += dy;
        } else {
            // Literal pixels take one byte each in RLE8 and half a byte in RLE4, padded to an even
            // length: five RLE4 pixels take (5 + 1) / 2 = 3 bytes and one of padding.
            long bytes = header.compression == RLE8 ? value : (value + 1) / 2;
            if (std::fseek(file, bytes + (bytes & 1), SEEK_CUR) != 0) return rows;
        }
        // With as many rows as the header describes nothing is missing, even if the end-of-bitmap
        // code is.
        if (rows >= header.height) return -1;
    }
}

std::string Plural(int64_t count, const char *word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

std::string RowsMissing(int64_t missing, const Header &header) {
    return std::string(header.topDown ? "the bottom " : "the top ") + Plural(missing, "row") + " of " +
           std::to_string(header.height) + " come out black";
}

std::string PastTheEnd(const Header &header, uint64_t fileSize) {
    return "its pixel data would begin at byte " + std::to_string(header.pixelOffset) + ", past the end of the file (" +
           std::to_string(fileSize) + " bytes): all " + Plural(header.height, "row") + " come out black";
}

std::string UncompressedShortfall(const Header &header, uint64_t fileSize) {
    // Rows are padded to 4 bytes. For 5 x 10 pixels at 24 bits, (120 + 31) / 32 * 4 gives 16 bytes
    // a row and 160 in all; if 100 are present, the data is 60 short, 6 rows are whole, and the
    // partly present seventh counts among the 4 missing.
    uint64_t stride = (static_cast<uint64_t>(header.width) * header.depth + 31) / 32 * 4;
    uint64_t wanted = stride * static_cast<uint64_t>(header.height);
    // Also keeps the division by stride below from dividing by zero.
    if (wanted == 0) return std::string();
    // Must come before the subtraction, which is unsigned and would wrap.
    if (header.pixelOffset >= fileSize) return PastTheEnd(header, fileSize);
    uint64_t present = fileSize - header.pixelOffset;
    if (present >= wanted) return std::string();
    int64_t whole = static_cast<int64_t>(present / stride);
    return "its pixel data ends " + std::to_string(wanted - present) + " bytes short of the " + std::to_string(wanted) +
           " its header describes: " + RowsMissing(header.height - whole, header);
}

std::string RleShortfall(std::FILE *file, const Header &header, uint64_t fileSize) {
    if (header.pixelOffset >= fileSize || std::fseek(file, static_cast<long>(header.pixelOffset), SEEK_SET) != 0)
        return PastTheEnd(header, fileSize);
    int64_t rows = RleRowsPresent(file, header);
    if (rows < 0) return std::string();
    return "its RLE data ends after " + Plural(rows, "complete row") +
           " without the end-of-bitmap code: " + RowsMissing(header.height - rows, header);
}

}  // namespace

// The default report, with nothing to tell, also comes back for a file that cannot be opened, a
// header that ReadHeader refuses, and a compression and depth that are neither rle nor plain
// below.
PixelDataReport CheckPixelData(const std::string &path) {
    PixelDataReport report;
    std::error_code error;
    uint64_t fileSize = std::filesystem::file_size(path, error);
    std::FILE *file = error ? nullptr : std::fopen(path.c_str(), "rb");
    if (file == nullptr) return report;
    Header header{};
    if (ReadHeader(file, &header)) {
        report.fiveSixFive = header.depth == 16 && header.compression == BIT_FIELDS && header.greenMask == GREEN_OF_565;
        bool rle = (header.compression == RLE8 && header.depth == 8) ||
                   (header.compression == RLE4 && header.depth == 4);
        bool plain = header.compression == 0 || (header.compression == BIT_FIELDS && header.depth != 24);
        if (rle) report.shortfall = RleShortfall(file, header, fileSize);
        else if (plain) report.shortfall = UncompressedShortfall(header, fileSize);
    }
    std::fclose(file);
    return report;
}

std::string WhyCutShort(const std::string &path) {
    std::error_code error;
    uint64_t fileSize = std::filesystem::file_size(path, error);
    if (error) return std::string();
    if (fileSize == 0) return "the file is empty";
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::string();
    uint8_t bytes[18] = {};
    size_t got = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    if (got < 2 || bytes[0] != 'B' || (bytes[1] != 'M' && bytes[1] != 'A')) return std::string();
    // The file header and the info header's size field, then the info header
    // as far as the module reads it.
    uint64_t headers = sizeof bytes;
    // In a "BA" file a second file header begins at byte 14, not a size field, so no more than the
    // first 18 bytes are asked for.
    if (got == sizeof bytes && bytes[1] == 'M') {
        uint32_t size = Field(bytes, 14, 4);
        // The size is held between 16 and 40, except for the 12-byte header: 124 counts as 40 and
        // asks for 14 + 40 = 54 bytes, 12 asks for 26, and a senseless 0 for 30.
        headers = 14 + (size == CORE_HEADER ? CORE_HEADER : std::min<uint32_t>(std::max<uint32_t>(size, 16), 40));
    }
    if (fileSize >= headers) return std::string();
    return "the file holds " + Plural(static_cast<int64_t>(fileSize), "byte") + ", and its headers alone take " +
           std::to_string(headers);
}
