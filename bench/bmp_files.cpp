/*
 * Builds complete bitmap files in memory and moves whole files to and from disk. Each builder
 * starts from Headers, appends the pixel data to the same vector and ends with FinishHeaders,
 * which needs the final length to fill in the two size fields. Uncompressed rows are copied as
 * stored, while PutRow turns a row into RLE codes, choosing between repeated and literal pixels.
 * Multi-byte fields are put together from single bytes, lowest first, so the result doesn't depend
 * on the machine's byte order.
 */
#include "bmp_files.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint32_t FILE_HEADER_BYTES = 14;
constexpr uint32_t INFO_HEADER_BYTES = 40;
constexpr uint32_t MASK_BYTES = 12;
constexpr uint32_t COMPRESSION_OFFSET = 30;
constexpr uint32_t HEIGHT_OFFSET = 22;
constexpr uint32_t BIT_COUNT_OFFSET = 28;
constexpr uint32_t PIXEL_OFFSET_OFFSET = 10;
constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;
constexpr uint32_t PELS_PER_METER_96_DPI = 3780;
// A count is stored in one byte, so longer stretches are split: 300 equal pixels become runs of
// 255 and 45.
constexpr uint32_t MOST_PIXELS_PER_CODE = 255;
// After a zero byte, the values 0, 1 and 2 are escape codes (end of line, end of bitmap, delta),
// so an absolute run can't hold fewer than three pixels.
constexpr uint32_t FEWEST_ABSOLUTE_PIXELS = 3;

void PutU16(std::vector<uint8_t> &out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t> &out, uint32_t value) {
    PutU16(out, value & 0xFFFFu);
    PutU16(out, value >> 16);
}

// Needs at + 3 to lie inside the vector, as nothing is checked here. The upper bytes are widened
// to unsigned before the shift, so a top byte of 0x80 or more never lands in the sign bit of an
// int.
uint32_t GetU32(const std::vector<uint8_t> &in, uint32_t at) {
    return in[at] | (static_cast<uint32_t>(in[at + 1]) << 8) | (static_cast<uint32_t>(in[at + 2]) << 16) |
           (static_cast<uint32_t>(in[at + 3]) << 24);
}

void SetU32(std::vector<uint8_t> &out, uint32_t at, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// File header and info header; bfSize and biSizeImage are set once the
// pixel data is known (FinishHeaders).
std::vector<uint8_t> Headers(const StoredImage &image, uint32_t compression) {
    const uint32_t masks = compression == BI_BITFIELDS ? MASK_BYTES : 0;
    const uint32_t table = static_cast<uint32_t>(image.palette.size());
    std::vector<uint8_t> out;
    PutU16(out, 0x4D42);  // "BM"
    PutU32(out, 0);
    PutU32(out, 0);
    // Masks and palette lie between the headers and the pixels: a palette of 1024 bytes without
    // masks gives 14 + 40 + 0 + 1024 = 1078.
    PutU32(out, FILE_HEADER_BYTES + INFO_HEADER_BYTES + masks + table);
    PutU32(out, INFO_HEADER_BYTES);
    PutU32(out, static_cast<uint32_t>(image.width));
    PutU32(out, static_cast<uint32_t>(image.height));
    PutU16(out, 1);
    PutU16(out, static_cast<uint32_t>(image.depth));
    PutU32(out, compression);
    PutU32(out, 0);
    PutU32(out, PELS_PER_METER_96_DPI);
    PutU32(out, PELS_PER_METER_96_DPI);
    // Palette entries take four bytes each, so this is the number of colours.
    PutU32(out, table / 4);
    PutU32(out, 0);
    if (masks != 0) {
        PutU32(out, 0xF800);
        PutU32(out, 0x07E0);
        PutU32(out, 0x001F);
    }
    out.insert(out.end(), image.palette.begin(), image.palette.end());
    return out;
}

void FinishHeaders(std::vector<uint8_t> &file) {
    SetU32(file, 2, static_cast<uint32_t>(file.size()));
    // Reads back the offset that Headers wrote, which keeps masks and palette out of the image
    // size.
    SetU32(file, 34, static_cast<uint32_t>(file.size()) - PixelDataOffset(file));
}

uint8_t PixelAt(const uint8_t *row, int32_t depth, uint32_t x) {
    if (depth == 8) return row[x];
    // At depth 4 two pixels share a byte, the even one in the high half: from 0x5A, x = 0 gives 5
    // and x = 1 gives 10.
    return (x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4;
}

uint32_t EqualPixelsFrom(const uint8_t *row, int32_t depth, uint32_t x, uint32_t width) {
    uint32_t end = x + 1;
    while (end < width && end - x < MOST_PIXELS_PER_CODE && PixelAt(row, depth, end) == PixelAt(row, depth, x)) ++end;
    return end - x;
}

// Pixels from x on up to the next pair of equal pixels, at most 255.
uint32_t LiteralPixelsFrom(const uint8_t *row, int32_t depth, uint32_t x, uint32_t width) {
    uint32_t end = x;
    while (end < width && end - x < MOST_PIXELS_PER_CODE &&
           !(end + 1 < width && PixelAt(row, depth, end) == PixelAt(row, depth, end + 1)))
        ++end;
    return end - x;
}

// The byte of an encoded run: the pixel itself, or in RLE4 the pair of
// pixels that the run alternates.
uint8_t RunByte(int32_t depth, uint8_t first, uint8_t second) {
    return depth == 8 ? first : static_cast<uint8_t>((first << 4) | second);
}

void PutAbsoluteRun(std::vector<uint8_t> &out, const uint8_t *row, int32_t depth, uint32_t x, uint32_t count) {
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(count));
    uint32_t bytes = 0;
    // RLE4 packs two pixels per byte and fills an odd last half with 0, so five pixels take three
    // bytes.
    for (uint32_t k = 0; k < count; k += depth == 8 ? 1 : 2, ++bytes) {
        const uint8_t second = k + 1 < count ? PixelAt(row, depth, x + k + 1) : 0;
        out.push_back(RunByte(depth, PixelAt(row, depth, x + k), second));
    }
    // Absolute data is padded to an even length and the count leaves the pad out: three RLE8
    // pixels a, b, c become 00 03 a b c 00.
    if (bytes & 1) out.push_back(0);
}

// One or two pixels that start no run: in RLE8 an encoded run of one pixel
// each, in RLE4 one encoded run whose byte holds both.
void PutShortLiteral(std::vector<uint8_t> &out, const uint8_t *row, int32_t depth, uint32_t x, uint32_t count) {
    if (depth == 8) {
        for (uint32_t k = 0; k < count; ++k) {
            out.push_back(1);
            out.push_back(PixelAt(row, depth, x + k));
        }
        return;
    }
    const uint8_t second = count == 2 ? PixelAt(row, depth, x + 1) : 0;
    out.push_back(static_cast<uint8_t>(count));
    out.push_back(RunByte(depth, PixelAt(row, depth, x), second));
}

// Works greedily from the left. In RLE8 the pixels 5 5 5 7 8 9 9 become 03 05, then 01 07 01 08
// because two pixels are too few for an absolute run, then 02 09.
void PutRow(std::vector<uint8_t> &out, const uint8_t *row, int32_t depth, uint32_t width) {
    uint32_t x = 0;
    while (x < width) {
        const uint32_t run = EqualPixelsFrom(row, depth, x, width);
        if (run >= 2) {
            out.push_back(static_cast<uint8_t>(run));
            out.push_back(RunByte(depth, PixelAt(row, depth, x), PixelAt(row, depth, x)));
            x += run;
            continue;
        }
        // A run of 1 means that the next pixel differs or the row ends, so the literal holds at
        // least one pixel and x moves on in every pass.
        const uint32_t literal = LiteralPixelsFrom(row, depth, x, width);
        if (literal >= FEWEST_ABSOLUTE_PIXELS) {
            PutAbsoluteRun(out, row, depth, x, literal);
        } else {
            PutShortLiteral(out, row, depth, x, literal);
        }
        x += literal;
    }
}

}  // namespace

std::vector<uint8_t> PlainBmpFile(const StoredImage &image) {
    std::vector<uint8_t> file = Headers(image, image.bitFields565 ? BI_BITFIELDS : BI_RGB);
    file.insert(file.end(), image.rows.begin(), image.rows.end());
    FinishHeaders(file);
    return file;
}

std::vector<uint8_t> TopDownBmpFile(const StoredImage &image) {
    std::vector<uint8_t> file = Headers(image, image.bitFields565 ? BI_BITFIELDS : BI_RGB);
    // The two's complement of the height goes into the signed field: -2 is stored as 0xFFFFFFFE.
    SetU32(file, HEIGHT_OFFSET, static_cast<uint32_t>(-image.height));
    // The stored rows begin with the bottom one, so copying them from last to first puts the top
    // row first.
    for (int32_t y = image.height - 1; y >= 0; --y) {
        const auto row = image.rows.begin() + static_cast<std::ptrdiff_t>(y) * image.stride;
        file.insert(file.end(), row, row + image.stride);
    }
    FinishHeaders(file);
    return file;
}

std::vector<uint8_t> RleBmpFile(const StoredImage &image, RleEnding ending) {
    std::vector<uint8_t> file = Headers(image, image.depth == 8 ? BI_RLE8 : BI_RLE4);
    for (int32_t y = 0; y < image.height; ++y) {
        PutRow(file, image.rows.data() + static_cast<size_t>(y) * image.stride, image.depth,
               static_cast<uint32_t>(image.width));
        const bool lastRow = y == image.height - 1;
        // The end-of-bitmap code below then directly follows the last row's codes.
        if (lastRow && ending == RleEnding::EndOfBitmapOnly) break;
        file.push_back(0);
        file.push_back(0);
    }
    file.push_back(0);
    file.push_back(1);
    FinishHeaders(file);
    return file;
}

uint32_t PixelDataOffset(const std::vector<uint8_t> &file) {
    return GetU32(file, PIXEL_OFFSET_OFFSET);
}

uint32_t FileDepth(const std::vector<uint8_t> &file) {
    return file[BIT_COUNT_OFFSET] | (static_cast<uint32_t>(file[BIT_COUNT_OFFSET + 1]) << 8);
}

uint32_t FileCompression(const std::vector<uint8_t> &file) {
    return GetU32(file, COMPRESSION_OFFSET);
}

void WriteWholeFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *out = std::fopen(path.c_str(), "wb");
    // Closing is checked too, since buffered bytes may reach the disk only then. Any failure ends
    // the program.
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

std::vector<uint8_t> ReadWholeFile(const std::string &path) {
    std::vector<uint8_t> bytes;
    FILE *in = std::fopen(path.c_str(), "rb");
    // A file that can't be opened gives the same empty vector as an empty file.
    if (in == nullptr) return bytes;
    uint8_t block[65536];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof(block), in)) > 0) bytes.insert(bytes.end(), block, block + got);
    std::fclose(in);
    return bytes;
}
