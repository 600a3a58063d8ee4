// Pixel access for the stored row layouts of the six depths.
#include "adapter/image.h"

#include <cstdio>
#include <new>

namespace {

// Works down from the last byte so that the first ends up lowest: bytes 11 22 33 (hex) give
// 0x332211. A pixel stored as blue, green, red thus reads as 0xRRGGBB.
uint32_t ReadLittleEndian(const uint8_t *bytes, int32_t count) {
    uint32_t value = 0;
    for (int32_t i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

void WriteLittleEndian(uint8_t *bytes, int32_t count, uint32_t value) {
    for (int32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Depths below 8: pixel x sits in byte x * depth / 8, the leftmost pixel in
// the most significant bits.
int32_t SubByteShift(int32_t x, int32_t depth) {
    int32_t perByte = 8 / depth;
    // At depth 2, pixel 5 is the second of four in its byte: (4 - 1 - 1) * 2 = 4, so it takes bits
    // 4 and 5.
    return (perByte - 1 - x % perByte) * depth;
}

uint8_t ExpandFiveBits(uint32_t value) {
    // Repeating the top bits at the bottom stretches the range to both ends: 0 stays 0, 31 becomes
    // 255, and 16 becomes 128 | 4 = 132.
    return static_cast<uint8_t>((value << 3) | (value >> 2));
}

}  // namespace

bool IsPaletteDepth(int32_t depth) {
    return depth == 1 || depth == 2 || depth == 4 || depth == 8;
}

int32_t RowStride(int32_t width, int32_t depth) {
    // The product is formed in 64 bits because width times depth can pass the 32-bit range.
    // Rounding up then goes by whole 32-bit groups: 5 pixels at depth 24 are 120 bits, hence 4
    // groups or 16 bytes.
    int64_t bits = int64_t{width} * depth;
    return static_cast<int32_t>((bits + 31) / 32 * 4);
}

void DescribeImage(Image *image, int32_t width, int32_t height, int32_t depth) {
    image->width = width;
    image->height = height;
    image->depth = depth;
    image->stride = RowStride(width, depth);
    // One entry for each value a pixel of this depth can store, so that a palette lookup by stored
    // value stays in range.
    image->palette.assign(IsPaletteDepth(depth) ? size_t{1} << depth : 0, Rgb{0, 0, 0});
    image->pixels.clear();
}

bool AllocateImage(Image *image, int32_t width, int32_t height, int32_t depth, std::string *problem) {
    if (width < 0 || height < 0) {
        *problem = std::to_string(width) + " x " + std::to_string(height) + " is no image size";
        return false;
    }
    // A negative size leaves the image as it was, but from here on it is described anew: after a
    // failed allocation it has a size and no pixels. A width or height of 0 succeeds with empty
    // storage.
    DescribeImage(image, width, height, depth);
    try {
        image->pixels.assign(static_cast<size_t>(image->stride) * static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc &) {
        *problem = "not enough memory for " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        return false;
    }
    return true;
}

int32_t RowOfY(const Image &image, int32_t y) {
    // The subtraction is its own inverse, so it also turns a row back into y: with height 10, 0
    // gives 9 and 9 gives 0.
    return image.height - 1 - y;
}

uint8_t *ImageRow(Image *image, int32_t row) {
    return image->pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(image->stride);
}

const uint8_t *ImageRow(const Image &image, int32_t row) {
    return image.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(image.stride);
}

uint32_t RowPixelValue(const uint8_t *row, int32_t depth, int32_t x) {
    if (depth < 8) {
        uint32_t mask = (1u << depth) - 1;
        return (row[x * depth / 8] >> SubByteShift(x, depth)) & mask;
    }
    int32_t size = depth / 8;
    // Depth 32 reads just three of its four bytes, which keeps the unused one out of the colour.
    return ReadLittleEndian(row + x * size, size == 4 ? 3 : size);
}

void SetRowPixelValue(uint8_t *row, int32_t depth, int32_t x, uint32_t value) {
    if (depth < 8) {
        int32_t shift = SubByteShift(x, depth);
        // The mask spares the neighbours in the same byte and cuts off value bits beyond the
        // depth. At depth 4, pixel 2 has shift 4 and mask 0xF0 in byte 1.
        uint32_t mask = ((1u << depth) - 1) << shift;
        uint8_t *byte = &row[x * depth / 8];
        *byte = static_cast<uint8_t>((*byte & ~mask) | ((value << shift) & mask));
        return;
    }
    int32_t size = depth / 8;
    WriteLittleEndian(row + x * size, size, value);
}

void SetPixelValue(Image *image, int32_t x, int32_t row, uint32_t value) {
    SetRowPixelValue(ImageRow(image, row), image->depth, x, value);
}

bool HeldByFiveBits(Rgb colour) {
    // 132 passes, since 132 >> 3 is 16 and expands to 132 again; 128 also gives 16 and so fails.
    return ExpandFiveBits(colour.red >> 3) == colour.red && ExpandFiveBits(colour.green >> 3) == colour.green &&
           ExpandFiveBits(colour.blue >> 3) == colour.blue;
}

Rgb PixelColour(const Image &image, int32_t x, int32_t row) {
    return RowPixelColour(image, ImageRow(image, row), x);
}

Rgb RowPixelColour(const Image &layout, const uint8_t *row, int32_t x) {
    uint32_t value = RowPixelValue(row, layout.depth, x);
    // The stored value is used as an index unchecked, so the layout needs a palette entry for each
    // value in the row.
    if (IsPaletteDepth(layout.depth)) return layout.palette[value];
    if (layout.depth == 16) {
        return Rgb{ExpandFiveBits((value >> 10) & 0x1F), ExpandFiveBits((value >> 5) & 0x1F),
                   ExpandFiveBits(value & 0x1F)};
    }
    return ColourOfKey(value);
}

uint32_t PackColour(Rgb colour, int32_t depth) {
    // Orange FF8000 packs as 31 << 10 | 16 << 5 | 0 = 0x7E00; the top bit stays 0.
    if (depth == 16) return (uint32_t{colour.red} >> 3) << 10 | (uint32_t{colour.green} >> 3) << 5 | colour.blue >> 3;
    return ColourKey(colour);
}

uint32_t ColourKey(Rgb colour) {
    return uint32_t{colour.red} << 16 | uint32_t{colour.green} << 8 | colour.blue;
}

std::string ColourText(Rgb colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", colour.red, colour.green, colour.blue);
    return text;
}

bool ParseColourText(std::string_view text, Rgb *colour) {
    // The names become digits first and share the path below. "#white" is refused, as five
    // characters remain once the sign is gone.
    if (text == "white") text = "FFFFFF";
    if (text == "black") text = "000000";
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6) return false;
    uint32_t value = 0;
    for (char c : text) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        // Returning here leaves *colour untouched, because it is written after the last digit has
        // passed.
        if (digit < 0) return false;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    *colour = ColourOfKey(value);
    return true;
}
