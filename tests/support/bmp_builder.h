// Builds bitmap files for the tests, field by field, from a description, so
// that fixtures are readable in the test that uses them.
#ifndef TESTS_SUPPORT_BMP_BUILDER_H
#define TESTS_SUPPORT_BMP_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

// Little-endian byte sequences.
struct ByteWriter {
    std::vector<uint8_t> bytes;
    ByteWriter &u8(uint32_t value);
    ByteWriter &u16(uint32_t value);
    ByteWriter &u32(uint32_t value);
    ByteWriter &s32(int32_t value) { return u32(static_cast<uint32_t>(value)); }
    ByteWriter &raw(const std::vector<uint8_t> &more);
    ByteWriter &raw(std::initializer_list<uint8_t> more);
    ByteWriter &zeros(size_t count);
};

enum class Layout { Windows, Core, Long };

struct BmpFixture {
    Layout layout = Layout::Windows;
    uint32_t headerLength = 0;  // 0: the layout's own length (40, 12 or 64)
    bool arrayHeader = false;   // a "BA" bitmap-array header in front
    int32_t width = 1;
    int32_t height = 1;
    uint32_t depth = 8;
    uint32_t compression = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    std::vector<uint32_t> palette;  // 0xRRGGBB; written as stored: 4 bytes (3 for the core layout)
    uint8_t paletteReserved = 0;    // reserved byte of each 4-byte entry
    std::vector<uint32_t> masks;    // written right after the header (and table) when present
    std::vector<uint8_t> pixels;    // pixel data as stored
    int64_t offBits = -1;           // -1: where the pixel data begins; a gap up to 1 MiB is zero-filled
};

std::vector<uint8_t> BuildBmp(const BmpFixture &fixture);

// A grey-ramp palette of `entries` colours: entry i is (i, 255 - i, i / 2).
std::vector<uint32_t> RampPalette(uint32_t entries);

// Rows, each padded with zeros to `stride` bytes, one after another.
std::vector<uint8_t> PackRows(const std::vector<std::vector<uint8_t>> &rows, uint32_t stride);

// Bytes of a stored row: ((width * depth + 31) / 32) * 4.
uint32_t StoredRowBytes(uint32_t width, uint32_t depth);

// The same picture stored top row first: the stored rows of a bottom-up
// fixture in reverse order, under the negated height.
BmpFixture StoredTopRowFirst(const BmpFixture &bottomUp);

#endif  // TESTS_SUPPORT_BMP_BUILDER_H
