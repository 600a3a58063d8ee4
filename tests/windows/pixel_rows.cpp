/*
 * Makes test images row by row and computes, independently of the filter, the bytes a correct load
 * must return. Rows carry their zero filler from the start, so joining them gives file-ready pixel
 * data without further padding. The two converters give the expected form of 5-6-5 rows and of
 * palettes.
 */
#include "pixel_rows.h"

#include "bmp_builder.h"

Rows PatternRows(int32_t width, int32_t height, uint32_t depth, uint32_t seed) {
    const uint32_t stride = StoredRowBytes(static_cast<uint32_t>(width), depth);
    // Rounds up to whole bytes: 23 pixels at depth 1 need 3.
    const uint32_t pixelBytes = (static_cast<uint32_t>(width) * depth + 7) / 8;
    const uint32_t runBytes = pixelBytes / 3;
    Rows rows;
    for (int32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> row(stride, 0);
        const uint32_t line = static_cast<uint32_t>(y);
        for (uint32_t i = 0; i < pixelBytes; ++i) {
            // With 23 bytes, the first 7 are equal; after them neighbours differ by 37 modulo 256,
            // so never match.
            row[i] = static_cast<uint8_t>(i < runBytes ? 0x40 + 3 * line + seed : i * 37 + line * 11 + seed * 5 + 1);
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<uint8_t> JoinRows(const Rows &rows) {
    std::vector<uint8_t> bytes;
    for (const auto &row : rows) bytes.insert(bytes.end(), row.begin(), row.end());
    return bytes;
}

std::vector<uint8_t> Rgb565To555(const std::vector<uint8_t> &row) {
    std::vector<uint8_t> converted(row.size(), 0);
    for (size_t i = 0; i + 1 < row.size(); i += 2) {
        const uint32_t word = row[i] | (static_cast<uint32_t>(row[i + 1]) << 8);
        const uint32_t red = (word >> 11) & 0x1F;
        const uint32_t green6 = (word >> 5) & 0x3F;
        const uint32_t blue = word & 0x1F;
        // For example, 0xFFFF becomes 0x7FFF: green 63 is halved to 31.
        const uint32_t out = (red << 10) | ((green6 >> 1) << 5) | blue;
        converted[i] = static_cast<uint8_t>(out);
        converted[i + 1] = static_cast<uint8_t>(out >> 8);
    }
    return converted;
}

std::vector<uint8_t> PaletteEntryBytes(const std::vector<uint32_t> &colours) {
    std::vector<uint8_t> bytes;
    for (uint32_t colour : colours) {
        // 0x112233 is stored as 33 22 11 00.
        bytes.push_back(static_cast<uint8_t>(colour));
        bytes.push_back(static_cast<uint8_t>(colour >> 8));
        bytes.push_back(static_cast<uint8_t>(colour >> 16));
        bytes.push_back(0);
    }
    return bytes;
}
