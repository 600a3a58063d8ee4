/*
 * Generates the sample pictures and converts them to the forms they are compared in. Every pixel
 * comes from its coordinates and a hash, with no random state, so the same kind and size give the
 * same bytes on each run. MakeSample builds a picture row by row: direct-colour rows are written
 * straight into storage, while paletted rows are first made as one index per byte and then packed
 * to the file's depth. AsLoaded and RgbPixels read that stored layout back, so a change to the
 * byte order in DirectRow or PackRow needs the matching change in PixelRgb.
 */
#include "sample_images.h"

#include <algorithm>

namespace {

constexpr int32_t GRAPHICS_WINDOWS = 48;
constexpr int32_t TITLE_BAR_ROWS = 12;
constexpr int32_t TEXT_LINE_ROWS = 12;
constexpr int32_t GLYPH_ROWS = 7;
constexpr int32_t DIVIDER_PERIOD = 128;
// Entries 0 and 1 are kept for ink and desktop; window colours start at 2.
constexpr uint8_t BACKGROUND = 1;
constexpr uint8_t INK = 0;

// Mixes by shifts and multiplications that wrap at 32 bits. The seed is added to y, so another
// seed gives the same pattern moved by rows: row 5 with seed 1 equals row 4 with seed 2.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x9E3779B1u ^ (y + seed) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// Limits the value before narrowing it, since a plain cast would turn 256 into 0.
uint8_t Clamp(uint32_t value) {
    return static_cast<uint8_t>(std::min<uint32_t>(value, 255));
}

// A photograph: smooth gradients under a fine noise.
void PhotoRgb(int32_t width, int32_t height, int32_t x, int32_t y, uint8_t rgb[3]) {
    const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    // One hash serves all three channels, each taking its own bits: 0 to 3 for red, 4 to 7 for
    // green, 8 to 12 for blue.
    const uint32_t noise = Hash(ux, uy, 1);
    rgb[0] = Clamp(ux * 200 / w + uy * 40 / h + (noise & 15));
    rgb[1] = Clamp(uy * 200 / h + ((ux ^ uy) & 31) + ((noise >> 4) & 15));
    rgb[2] = Clamp((ux + uy) * 220 / (w + h) + ((noise >> 8) & 31));
}

uint8_t PhotoIndex(int32_t width, int32_t height, int32_t x, int32_t y) {
    const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    return static_cast<uint8_t>(ux * 192 / static_cast<uint32_t>(width) + uy * 64 / static_cast<uint32_t>(height) +
                                (Hash(ux, uy, 2) & 7));
}

struct Window {
    int32_t left, bottom, right, top;  // right and top exclusive
    uint8_t fill, title;
    bool text;
};

// The hash's second argument picks the property, from 0 for the left edge to 6 for text. Width and
// height are divisors here and must not be 0.
std::vector<Window> GraphicsWindows(int32_t width, int32_t height, uint32_t colours) {
    std::vector<Window> windows;
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    for (int32_t i = 0; i < GRAPHICS_WINDOWS; ++i) {
        const uint32_t ui = static_cast<uint32_t>(i);
        Window win{};
        win.left = static_cast<int32_t>(Hash(ui, 0, 10) % w);
        win.bottom = static_cast<int32_t>(Hash(ui, 1, 10) % h);
        // Clipping to the image keeps GraphicsRow inside its row buffer. At width 32 a window is
        // 16 to 26 pixels wide before clipping.
        win.right = std::min<int32_t>(width, win.left + 16 + static_cast<int32_t>(Hash(ui, 2, 10) % (w / 3 + 1)));
        win.top = std::min<int32_t>(height, win.bottom + 16 + static_cast<int32_t>(Hash(ui, 3, 10) % (h / 4 + 1)));
        // The remainder plus 2 gives 2 to colours - 1, so a window never has the ink or desktop
        // colour; colours must be above 2.
        win.fill = static_cast<uint8_t>(2 + Hash(ui, 4, 10) % (colours - 2));
        win.title = static_cast<uint8_t>(2 + Hash(ui, 5, 10) % (colours - 2));
        win.text = (Hash(ui, 6, 10) & 1) != 0;
        windows.push_back(win);
    }
    return windows;
}

uint8_t WindowPixel(const Window &win, int32_t x, int32_t y) {
    // Rows count from the bottom, so the title bar is the window's highest 12 rows; a window
    // clipped to 12 rows or fewer is all title.
    if (y >= win.top - TITLE_BAR_ROWS) return win.title;
    const bool glyphRow = (y - win.bottom) % TEXT_LINE_ROWS < GLYPH_ROWS;
    // Text runs for four blocks of 24 columns, then one block stays blank: 96 columns of words, 24
    // of gap.
    const bool inWord = (x - win.left) / 24 % 5 != 4;
    if (!win.text || !glyphRow || !inWord) return win.fill;
    // Halving x makes neighbouring pixels share a hash, so ink comes in cells two pixels wide,
    // about a third of them set.
    return Hash(static_cast<uint32_t>(x / 2), static_cast<uint32_t>(y), 7) % 3 == 0 ? INK : win.fill;
}

// A screenshot: a flat desktop, divider lines, overlapping flat windows with
// title bars, some of them holding lines of text.
void GraphicsRow(const std::vector<Window> &windows, int32_t width, int32_t y, uint8_t *values) {
    std::fill(values, values + width, y % DIVIDER_PERIOD == 0 ? INK : BACKGROUND);
    // Windows are painted in list order, so a later one covers an earlier one.
    for (const Window &win : windows) {
        if (y < win.bottom || y >= win.top) continue;
        for (int32_t x = win.left; x < win.right; ++x) values[x] = WindowPixel(win, x, y);
    }
}

// A natural picture in few colours: a gradient under noise, a pixel
// repeating its left neighbour now and then, so that runs stay short.
void NaturalRow(int32_t width, int32_t height, int32_t y, uint32_t colours, uint8_t *values) {
    const uint32_t uy = static_cast<uint32_t>(y);
    const uint32_t spread = colours / 32 + 2;  // the noise's span in palette levels: 10 of 256, 2 of 16
    uint8_t previous = 0;
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t ux = static_cast<uint32_t>(x);
        const uint32_t noise = Hash(ux, uy, 3);
        // About one pixel in four repeats its neighbour; the first of a row has none and is always
        // generated.
        if (x > 0 && (noise & 3) == 0) {
            values[x] = previous;
            continue;
        }
        // The remainder leaves room for the noise above the base, so the index stays within the
        // palette. With 16 colours the spread is 2, the base at most 13 and the index at most 14.
        const uint32_t base = (ux * (colours - spread) / static_cast<uint32_t>(width) +
                               uy * (colours / 4) / static_cast<uint32_t>(height)) %
                              (colours - spread);
        previous = static_cast<uint8_t>(base + (noise >> 8) % spread);
        values[x] = previous;
    }
}

std::vector<uint8_t> Palette(uint32_t entries) {
    std::vector<uint8_t> palette(entries * 4);
    for (uint32_t i = 0; i < entries; ++i) {
        // Spreads the levels over 0 to 255: 16 entries step by 17. Each entry gets a different
        // level, so no two colours are alike. At least 2 entries are needed, or the divisor is 0.
        const uint32_t level = i * 255 / (entries - 1);
        palette[i * 4 + 0] = static_cast<uint8_t>(level);
        palette[i * 4 + 1] = static_cast<uint8_t>((level * 3 + 40) & 0xFF);
        palette[i * 4 + 2] = static_cast<uint8_t>(255 - level);
        palette[i * 4 + 3] = 0;
    }
    return palette;
}

void PackRow(const uint8_t *values, int32_t width, int32_t depth, uint8_t *row) {
    if (depth == 8) {
        std::copy(values, values + width, row);
        return;
    }
    // The left pixel takes the high four bits: 3 and 10 become 0x3A. An odd width leaves the last
    // low half 0. Values must be below 16.
    for (int32_t x = 0; x < width; x += 2) {
        const uint8_t low = x + 1 < width ? values[x + 1] : 0;
        row[x / 2] = static_cast<uint8_t>((values[x] << 4) | low);
    }
}

void DirectRow(SampleKind kind, int32_t width, int32_t height, int32_t y, uint8_t *row) {
    for (int32_t x = 0; x < width; ++x) {
        uint8_t rgb[3];
        PhotoRgb(width, height, x, y, rgb);
        if (kind == SampleKind::Rgb565) {
            // Keeps the top 5, 6 and 5 bits and stores the low byte first: pure red is 0xF800,
            // written as 00 F8.
            const uint32_t word = (static_cast<uint32_t>(rgb[0] >> 3) << 11) |
                                  (static_cast<uint32_t>(rgb[1] >> 2) << 5) | (rgb[2] >> 3);
            row[x * 2] = static_cast<uint8_t>(word);
            row[x * 2 + 1] = static_cast<uint8_t>(word >> 8);
            continue;
        }
        const int32_t bytes = kind == SampleKind::Photo32 ? 4 : 3;
        row[x * bytes + 0] = rgb[2];
        row[x * bytes + 1] = rgb[1];
        row[x * bytes + 2] = rgb[0];
        if (bytes == 4) row[x * bytes + 3] = 0;
    }
}

// Refills the lost low bits from the value's top bits, so that full intensity stays full: 31 in 5
// bits gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
uint8_t Expand(uint32_t value, uint32_t bits) {
    return static_cast<uint8_t>((value << (8 - bits)) | (value >> (2 * bits - 8)));
}

// Red, green and blue of the pixel at column x of row y (row 0 the bottom).
void PixelRgb(const StoredImage &image, int32_t x, int32_t y, uint8_t rgb[3]) {
    const uint8_t *row = image.rows.data() + static_cast<size_t>(y) * image.stride;
    const uint8_t *entry = nullptr;
    switch (image.depth) {
        case 4: entry = &image.palette[((x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4) * 4u]; break;
        case 8: entry = &image.palette[row[x] * 4u]; break;
        case 16: {
            const uint32_t word = row[x * 2] | (static_cast<uint32_t>(row[x * 2 + 1]) << 8);
            if (image.bitFields565) {
                rgb[0] = Expand(word >> 11, 5);
                rgb[1] = Expand((word >> 5) & 63, 6);
            } else {
                rgb[0] = Expand((word >> 10) & 31, 5);
                rgb[1] = Expand((word >> 5) & 31, 5);
            }
            rgb[2] = Expand(word & 31, 5);
            return;
        }
        default: entry = row + x * (image.depth / 8); break;
    }
    // Palette entries and direct pixels both begin blue, green, red, so one ending serves both.
    rgb[0] = entry[2];
    rgb[1] = entry[1];
    rgb[2] = entry[0];
}

}  // namespace

int32_t SampleDepth(SampleKind kind) {
    switch (kind) {
        case SampleKind::Photo24: return 24;
        case SampleKind::Photo32: return 32;
        case SampleKind::Rgb565: return 16;
        case SampleKind::Palette8:
        case SampleKind::Graphics8:
        case SampleKind::Natural8: return 8;
        case SampleKind::Graphics4:
        case SampleKind::Natural4: return 4;
    }
    return 0;
}

uint32_t StoredRowBytes(int32_t width, int32_t depth) {
    // Rounds the row's bits up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 4 words
    // or 16 bytes.
    return (static_cast<uint32_t>(width) * static_cast<uint32_t>(depth) + 31) / 32 * 4;
}

StoredImage MakeSample(SampleKind kind, int32_t width, int32_t height) {
    StoredImage image{};
    image.width = width;
    image.height = height;
    image.depth = SampleDepth(kind);
    image.stride = StoredRowBytes(width, image.depth);
    // Rows start as zeros because the row writers touch only pixel bytes; the padding stays 0.
    image.rows.assign(static_cast<size_t>(image.stride) * static_cast<size_t>(height), 0);
    image.bitFields565 = kind == SampleKind::Rgb565;
    const uint32_t colours = image.depth == 4 ? 16 : 256;
    if (image.depth <= 8) image.palette = Palette(colours);

    const std::vector<Window> windows = GraphicsWindows(width, height, colours);
    std::vector<uint8_t> values(static_cast<size_t>(width));
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *row = image.rows.data() + static_cast<size_t>(y) * image.stride;
        switch (kind) {
            case SampleKind::Photo24:
            case SampleKind::Photo32:
            // These rows are already in stored form, so continue passes over the packing below.
            case SampleKind::Rgb565: DirectRow(kind, width, height, y, row); continue;
            case SampleKind::Palette8:
                for (int32_t x = 0; x < width; ++x) values[x] = PhotoIndex(width, height, x, y);
                break;
            case SampleKind::Graphics8:
            case SampleKind::Graphics4: GraphicsRow(windows, width, y, values.data()); break;
            case SampleKind::Natural8:
            case SampleKind::Natural4: NaturalRow(width, height, y, colours, values.data()); break;
        }
        PackRow(values.data(), width, image.depth, row);
    }
    return image;
}

StoredImage AsLoaded(const StoredImage &image) {
    StoredImage converted = image;
    if (!image.bitFields565) return converted;
    converted.bitFields565 = false;
    for (size_t i = 0; i + 1 < converted.rows.size(); i += 2) {
        const uint32_t p = converted.rows[i] | (static_cast<uint32_t>(converted.rows[i + 1]) << 8);
        // The mask keeps red, the upper five green bits and bit 0, which the shift then drops;
        // blue is put back unshifted. Pure green 0x07E0 becomes 0x03E0. Padding of zeros stays
        // zero.
        const uint32_t q = ((p & 0xFFC1u) >> 1) | (p & 0x001Fu);
        converted.rows[i] = static_cast<uint8_t>(q);
        converted.rows[i + 1] = static_cast<uint8_t>(q >> 8);
    }
    return converted;
}

std::vector<uint8_t> RgbPixels(const StoredImage &image) {
    std::vector<uint8_t> rgb(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3);
    size_t at = 0;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x, at += 3) PixelRgb(image, x, y, &rgb[at]);
    }
    return rgb;
}
