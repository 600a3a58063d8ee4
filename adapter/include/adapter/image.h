// The host's image: rows stored exactly as bitmap files store them (bottom
// row first, each padded to a multiple of 4 bytes), so that rows go to and
// come from the module unchanged, with the palette as plain colours. An
// Image without pixels describes the rows that a conversion streams.
#ifndef ADAPTER_IMAGE_H
#define ADAPTER_IMAGE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Rgb {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 24;       // 1, 2, 4, 8 (palette; 2 in PNG files only), 16 (5-5-5), 24 (B,G,R), 32 (B,G,R,unused)
    int32_t stride = 0;       // bytes per stored row
    int32_t xResolution = 0;  // dots per inch; 0: not stated
    int32_t yResolution = 0;
    // 2^depth entries for the palette depths (an output may name only the
    // colours it uses), else empty
    std::vector<Rgb> palette;
    std::vector<uint8_t> pixels;
};

bool IsPaletteDepth(int32_t depth);
int32_t RowStride(int32_t width, int32_t depth);

// Sets size, depth, stride and a black palette, and no pixels.
void DescribeImage(Image *image, int32_t width, int32_t height, int32_t depth);
// Sets the image up with every pixel value 0 and a black palette. False, with
// the reason, when memory is short.
bool AllocateImage(Image *image, int32_t width, int32_t height, int32_t depth, std::string *problem);

// Rows are counted from the bottom, as the module counts them; y counts from
// the top, as people read an image.
int32_t RowOfY(const Image &image, int32_t y);
uint8_t *ImageRow(Image *image, int32_t row);
const uint8_t *ImageRow(const Image &image, int32_t row);

// Sets the stored value of one pixel: a palette index, or the packed colour.
void SetPixelValue(Image *image, int32_t x, int32_t row, uint32_t value);

Rgb PixelColour(const Image &image, int32_t x, int32_t row);

// The same for one stored row at the image's depth.
uint32_t RowPixelValue(const uint8_t *row, int32_t depth, int32_t x);
void SetRowPixelValue(uint8_t *row, int32_t depth, int32_t x, uint32_t value);
Rgb RowPixelColour(const Image &layout, const uint8_t *row, int32_t x);
// Packs a colour for depth 16, 24 or 32; 16 keeps the upper 5 bits of each channel.
uint32_t PackColour(Rgb colour, int32_t depth);

// Whether 5 bits per channel hold a colour exactly: a 5-bit channel v stands
// for the 8-bit value (v << 3) | (v >> 2).
bool HeldByFiveBits(Rgb colour);

// 0xRRGGBB, and back.
uint32_t ColourKey(Rgb colour);
inline Rgb ColourOfKey(uint32_t key) {
    return Rgb{static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)};
}
std::string ColourText(Rgb colour);  // "#RRGGBB"
// "#RRGGBB" or "RRGGBB" in hexadecimal digits, "white" or "black"; false for
// anything else.
bool ParseColourText(std::string_view text, Rgb *colour);

#endif  // ADAPTER_IMAGE_H
