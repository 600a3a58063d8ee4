/*
 * Assembles bitmap files in memory from a BmpFixture, and supplies palettes and row data to put in
 * one. BuildBmp first collects the info header, colour table and masks in a ByteWriter, because
 * their total size decides where the pixel data starts, and then writes the file header, that
 * block, any gap and the pixels. Fields are written as the fixture gives them, without checking
 * that they agree, so a test can also describe an inconsistent file.
 */
#include "bmp_builder.h"

ByteWriter &ByteWriter::u8(uint32_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    return *this;
}

// Low byte first: 0x1234 is appended as 34 12. Bits above the low 16 are dropped.
ByteWriter &ByteWriter::u16(uint32_t value) {
    return u8(value).u8(value >> 8);
}

ByteWriter &ByteWriter::u32(uint32_t value) {
    return u16(value).u16(value >> 16);
}

ByteWriter &ByteWriter::raw(const std::vector<uint8_t> &more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
}

ByteWriter &ByteWriter::raw(std::initializer_list<uint8_t> more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
}

ByteWriter &ByteWriter::zeros(size_t count) {
    bytes.insert(bytes.end(), count, 0);
    return *this;
}

namespace {

// A pixel-data offset farther than this past the tables is only written
// into the header: the file is not padded out to it.
constexpr uint32_t MAX_GAP = 1u << 20;

uint32_t DefaultLength(Layout layout) {
    switch (layout) {
        case Layout::Core: return 12;
        case Layout::Long: return 64;
        default: return 40;
    }
}

std::vector<uint8_t> InfoHeader(const BmpFixture &f, uint32_t length) {
    ByteWriter w;
    w.u32(length);
    if (f.layout == Layout::Core) {
        w.u16(static_cast<uint32_t>(f.width)).u16(static_cast<uint32_t>(f.height)).u16(1).u16(f.depth);
    } else {
        w.s32(f.width).s32(f.height).u16(1).u16(f.depth).u32(f.compression);
        w.u32(0).s32(f.xPelsPerMeter).s32(f.yPelsPerMeter).u32(f.clrUsed).u32(0);
    }
    // A length of 16 keeps the size, width, height, planes and depth (4 + 4 + 4 + 2 + 2) and loses
    // the compression and everything after it.
    w.bytes.resize(length, 0);  // shorter layouts are cut, longer ones padded with zeros
    return w.bytes;
}

}  // namespace

std::vector<uint8_t> BuildBmp(const BmpFixture &f) {
    const uint32_t length = f.headerLength != 0 ? f.headerLength : DefaultLength(f.layout);
    ByteWriter body;
    body.raw(InfoHeader(f, length));
    for (uint32_t colour : f.palette) {
        // A colour 0xRRGGBB is stored as blue, green, red.
        body.u8(colour).u8(colour >> 8).u8(colour >> 16);
        if (f.layout != Layout::Core) body.u8(f.paletteReserved);
    }
    for (uint32_t mask : f.masks) body.u32(mask);

    const uint32_t prefix = f.arrayHeader ? 14u : 0u;
    // Offsets count from the start of the whole file, so a bitmap-array header shifts them. With
    // 256 four-byte colours the data starts at 14 + 40 + 1024 = 1078, or at 1092 behind that
    // header.
    const uint32_t dataStart = prefix + 14u + static_cast<uint32_t>(body.bytes.size());
    const uint32_t offBits = f.offBits >= 0 ? static_cast<uint32_t>(f.offBits) : dataStart;

    ByteWriter file;
    if (f.arrayHeader) file.raw({'B', 'A'}).u32(0).u32(0).u16(0).u16(0);
    file.raw({'B', 'M'}).u32(dataStart + static_cast<uint32_t>(f.pixels.size())).u16(0).u16(0).u32(offBits);
    file.raw(body.bytes);
    // The first comparison guards the unsigned subtraction. An offset at or before dataStart adds
    // no gap, and the pixels then follow the tables directly.
    if (offBits > dataStart && offBits - dataStart <= MAX_GAP) file.zeros(offBits - dataStart);
    file.raw(f.pixels);
    return file.bytes;
}

std::vector<uint32_t> RampPalette(uint32_t entries) {
    std::vector<uint32_t> palette;
    // Entry 200 is red 200, green 55, blue 100, that is 0xC83764.
    for (uint32_t i = 0; i < entries; ++i)
        palette.push_back(((i & 0xFF) << 16) | ((255 - (i & 0xFF)) << 8) | ((i / 2) & 0xFF));
    return palette;
}

std::vector<uint8_t> PackRows(const std::vector<std::vector<uint8_t>> &rows, uint32_t stride) {
    std::vector<uint8_t> bytes;
    for (const auto &row : rows) {
        std::vector<uint8_t> padded = row;
        // A row longer than the stride is cut to it.
        padded.resize(stride, 0);
        bytes.insert(bytes.end(), padded.begin(), padded.end());
    }
    return bytes;
}

uint32_t StoredRowBytes(uint32_t width, uint32_t depth) {
    // Rounds up to whole 32-bit units: 13 pixels at 4 bits are 52 bits, which take 8 bytes. The
    // product width * depth must fit in 32 bits.
    return ((width * depth + 31) / 32) * 4;
}

// Needs a positive height and uncompressed pixels of at least height * stride bytes, because rows
// are found by a fixed stride; run-length rows vary in length.
BmpFixture StoredTopRowFirst(const BmpFixture &bottomUp) {
    BmpFixture file = bottomUp;
    file.height = -bottomUp.height;
    const size_t stride = StoredRowBytes(static_cast<uint32_t>(file.width), file.depth);
    const size_t rows = static_cast<size_t>(bottomUp.height);
    file.pixels.clear();
    for (size_t k = 0; k < rows; ++k) {
        auto row = bottomUp.pixels.begin() + static_cast<std::ptrdiff_t>((rows - 1 - k) * stride);
        file.pixels.insert(file.pixels.end(), row, row + static_cast<std::ptrdiff_t>(stride));
    }
    return file;
}
