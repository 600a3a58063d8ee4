/*
 * Computes synthetic pictures from pixel coordinates and integer hashes, with no random state, so
 * rows can be made in any order. PictureRow chooses between the colour fields and the screen. A
 * screen pixel is traced from its grid cell to that cell's window, then to the title bar, menu,
 * text, scroll bar or status bar it falls in. WritePictureFile puts a header before the same rows,
 * asked for from the bottom up.
 */
#include "picture_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Each step can be undone, so different inputs always give different results. Unsigned overflow is
// intended.
uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// The third argument separates decisions about the same pair: windows pass 1 and glyph strokes 2,
// so their values do not follow each other.
uint32_t Hash(uint32_t a, uint32_t b, uint32_t c = 0) {
    return Hash(a * 73856093u ^ b * 19349663u ^ c * 83492791u);
}

uint8_t Clamp(int value) {
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// -1, 0 or +1 for the pixel.
int Grain(uint32_t x, uint32_t y, uint32_t seed) {
    // The remainder is taken while the value is unsigned, giving 0 to 2; a signed one could be
    // negative.
    return static_cast<int>(Hash(x * 73856093u ^ y * 19349663u ^ seed) % 3) - 1;
}

struct Colour {
    int red, green, blue;
};

void PutPixel(uint8_t *pixel, Colour colour) {
    pixel[0] = Clamp(colour.blue);
    pixel[1] = Clamp(colour.green);
    pixel[2] = Clamp(colour.red);
}

// One row of the photograph or the smooth picture. Variant 0 adds nothing:
// the same fields and grain, bit for bit.
void FieldRow(bool grain, int width, int height, int y, uint32_t variant, uint8_t *row) {
    const double shift = 0.37 * variant;
    const uint32_t grainSeed = variant * 2654435761u;
    double v = static_cast<double>(y) / height;
    for (int x = 0; x < width; ++x) {
        double u = static_cast<double>(x) / width;
        // The amplitudes keep every channel within a byte even with grain: red stays between 120 -
        // 80 - 30 = 10 and 230, green between 15 and 205, blue between 10 and 190.
        double red = 120 + 80 * std::sin(6.1 * u + 2.3 * v + shift) + 30 * std::cos(17 * v * u);
        double green = 110 + 70 * std::sin(4.3 * v - 1.7 * u + 1 + shift) + 25 * std::sin(23 * u);
        double blue = 100 + 90 * std::cos(3.7 * u * v + 5 * v + shift);
        // One value serves all three channels, so the grain changes brightness rather than hue.
        int noise = grain ? Grain(static_cast<uint32_t>(x), static_cast<uint32_t>(y), grainSeed) : 0;
        PutPixel(row + 3 * x, Colour{static_cast<int>(red) + noise, static_cast<int>(green) + noise,
                                     static_cast<int>(blue) + noise});
    }
}

// ---- The screen ----

constexpr Colour DESKTOP = {58, 110, 165};
constexpr Colour FACE = {212, 208, 200};  // menus, buttons, status bars, the task bar
constexpr Colour SHADOW = {128, 128, 128};
constexpr Colour FRAME = {64, 64, 64};
constexpr Colour PAPER = {255, 255, 255};
constexpr Colour INK = {0, 0, 0};
constexpr Colour LINK = {0, 0, 238};
constexpr Colour TRACK = {236, 233, 216};
constexpr Colour THUMB = {200, 200, 200};
constexpr Colour TITLE_TEXT = {255, 255, 255};
constexpr Colour ACTIVE_LEFT = {0, 0, 128}, ACTIVE_RIGHT = {16, 132, 208};
constexpr Colour IDLE_LEFT = {128, 128, 128}, IDLE_RIGHT = {192, 192, 192};

constexpr int CELL_WIDTH = 960;  // one window in each cell of this grid
constexpr int CELL_HEIGHT = 720;
constexpr int TASK_BAR = 40;
constexpr int TITLE_BOTTOM = 24;
constexpr int MENU_BOTTOM = 44;
constexpr int STATUS_BAR = 20;
constexpr int SCROLL_BAR = 17;
constexpr int LINE_HEIGHT = 16;
constexpr int CHAR_WIDTH = 8;
constexpr int GLYPH_HEIGHT = 12;
constexpr int TEXT_LEFT = 8;
constexpr int SHADES = 3;  // text edges: ink over paper in thirds
constexpr int TITLE_STEPS = 32;

// Step 0 gives `from` and step `steps` gives `to` exactly. Multiplying before dividing keeps the
// steps between: blue from 128 to 208 at step 15 of 31 is 128 + 1200 / 31 = 166.
Colour Blend(Colour from, Colour to, int step, int steps) {
    return Colour{from.red + (to.red - from.red) * step / steps, from.green + (to.green - from.green) * step / steps,
                  from.blue + (to.blue - from.blue) * step / steps};
}

struct Window {
    int left, top, width, height;
    bool active;
    uint32_t seed;
};

// One hash supplies every property from different bits, so a cell always gets the same window.
// Widths run from 729 to 928 and heights from 529 to 688. With an offset of up to 79 a window can
// pass its cell's edge, where it is cut off, because ScreenPixel looks only in the pixel's own
// cell.
Window WindowOfCell(int column, int row) {
    uint32_t h = Hash(static_cast<uint32_t>(column), static_cast<uint32_t>(row), 1);
    Window window;
    window.left = column * CELL_WIDTH + 16 + static_cast<int>(h % 64);
    window.top = row * CELL_HEIGHT + 16 + static_cast<int>((h >> 6) % 64);
    window.width = CELL_WIDTH - 32 - static_cast<int>((h >> 12) % 200);
    window.height = CELL_HEIGHT - 32 - static_cast<int>((h >> 20) % 160);
    window.active = (h >> 28) % 4 == 0;
    window.seed = h;
    return window;
}

// How much ink covers pixel (gx, gy) of a character's cell: 0 to SHADES.
// A glyph is three strokes, upright or across, with a softer pixel beside
// each upright one.
int GlyphCoverage(uint32_t character, int gx, int gy) {
    int coverage = 0;
    for (uint32_t stroke = 0; stroke < 3; ++stroke) {
        uint32_t h = Hash(character, stroke, 2);
        bool upright = h % 3 != 0;
        int at = static_cast<int>((h >> 2) % (upright ? 5 : 9)) + 1;
        // Strokes start at 1 or later in both directions, so column 0 and row 0 of a cell stay
        // empty and neighbouring letters keep a gap.
        int from = static_cast<int>((h >> 6) % 4) + 1;
        int to = from + static_cast<int>((h >> 9) % 6) + 3;
        int along = upright ? gy : gx;
        int across = upright ? gx : gy;
        if (along < from || along > (upright ? to + 1 : to - 2)) continue;
        // Full ink cannot be exceeded, so later strokes need no look; a soft pixel must go on, as
        // another stroke may cover it fully.
        if (across == at) return SHADES;
        if (upright && across == at + 1) coverage = std::max(coverage, 1 + static_cast<int>(h >> 14) % 2);
    }
    return coverage;
}

// Lines of text: words of 2 to 9 letters, lines of uneven length, a blank
// line between paragraphs. Pixel (u, v) of a text area with `columns`
// characters a line, or -1 where no letter covers it.
int TextCoverage(uint32_t seed, int u, int v, int columns) {
    int line = v / LINE_HEIGHT;
    int gy = v % LINE_HEIGHT - 2;
    int column = (u - TEXT_LEFT) / CHAR_WIDTH;
    if (u < TEXT_LEFT || gy < 0 || gy >= GLYPH_HEIGHT || Hash(seed, static_cast<uint32_t>(line), 3) % 7 == 0) return 0;
    // Lines keep at least half their columns: 100 columns give 50 to 100. The + 1 keeps the
    // divisor above zero.
    int length = columns - static_cast<int>(Hash(seed, static_cast<uint32_t>(line), 4) % (columns / 2 + 1));
    if (column >= length) return 0;
    // Words start where the hash of the column before says so.
    uint32_t h = Hash(seed, static_cast<uint32_t>(line), static_cast<uint32_t>(column));
    if (column > 0 && h % 6 == 0) return 0;  // a space
    // Lines have far fewer than 977 columns, so no two positions in a text share a hash input. The
    // remainder limits the text to 60 different glyphs.
    uint32_t character = Hash(seed, static_cast<uint32_t>(line * 977 + column)) % 60;
    return GlyphCoverage(character, (u - TEXT_LEFT) % CHAR_WIDTH, gy);
}

// Coverage 0 returns the paper unchanged and SHADES the pure ink.
Colour Text(Colour paper, Colour ink, int coverage) {
    return Blend(paper, ink, coverage, SHADES);
}

Colour TitleBar(const Window &window, int u, int v) {
    // Steps run from 0 to 31, and blending over TITLE_STEPS - 1 lets the last band reach the
    // right-hand colour exactly.
    int step = u * TITLE_STEPS / window.width;
    Colour shade = window.active ? Blend(ACTIVE_LEFT, ACTIVE_RIGHT, step, TITLE_STEPS - 1)
                                 : Blend(IDLE_LEFT, IDLE_RIGHT, step, TITLE_STEPS - 1);
    int buttons = window.width - 4 - 3 * 18;
    if (u >= buttons && v >= 4 && v < 20) {
        int bu = (u - buttons) % 18;
        if (bu >= 16) return shade;
        if (bu == 15 || v == 19) return SHADOW;
        // The two diagonals of a cross, 8 pixels wide: at bu = 4 the ink is at v = 7 and v = 18.
        return (bu - 4 == v - 7 || bu - 4 == 18 - v) && bu >= 4 && bu < 12 ? INK : FACE;
    }
    int title = window.width / 3 / CHAR_WIDTH;
    // Only full coverage counts, so title letters have hard edges and add no blended colours to
    // the shaded bar.
    bool lettered = v >= 6 && u < buttons && TextCoverage(window.seed + 5, u, v - 4, title) == SHADES;
    return lettered ? TITLE_TEXT : shade;
}

Colour ScrollBar(const Window &window, int v, int clientHeight) {
    // The thumb starts in the upper half and is a third long, so it always fits: in 600 rows it
    // starts by 299 and ends by 499.
    int thumbTop = static_cast<int>(window.seed >> 8) % (clientHeight / 2);
    int thumb = v - thumbTop;
    if (thumb < 0 || thumb >= clientHeight / 3) return TRACK;
    return thumb == 0 || thumb == clientHeight / 3 - 1 ? SHADOW : THUMB;
}

// The tests go from the frame inwards and from top to bottom, and each relies on those before it.
// Different seed offsets give the title, menu, status bar and body their own texts.
Colour WindowPixel(const Window &window, int u, int v) {
    if (u == 0 || v == 0 || u == window.width - 1 || v == window.height - 1) return FRAME;
    if (v < TITLE_BOTTOM) return TitleBar(window, u, v);
    int columns = (window.width - SCROLL_BAR - 2 * TEXT_LEFT) / CHAR_WIDTH;
    if (v < MENU_BOTTOM) return Text(FACE, INK, TextCoverage(window.seed + 1, u, v - TITLE_BOTTOM - 2, columns / 4));
    int status = window.height - STATUS_BAR;
    if (v == status) return SHADOW;
    if (v > status) return Text(FACE, INK, TextCoverage(window.seed + 2, u, v - status - 2, columns / 2));
    if (u >= window.width - SCROLL_BAR) return ScrollBar(window, v - MENU_BOTTOM, status - MENU_BOTTOM);
    // This must count lines as TextCoverage does, from the same origin, or the link colour would
    // change in the middle of a line.
    uint32_t line = static_cast<uint32_t>((v - MENU_BOTTOM) / LINE_HEIGHT);
    Colour ink = Hash(window.seed, line, 6) % 9 == 0 ? LINK : INK;
    return Text(PAPER, ink, TextCoverage(window.seed, u, v - MENU_BOTTOM, columns));
}

Colour ScreenPixel(int height, int x, int y) {
    // The task bar is tested first, so it covers any window reaching that far down.
    if (y >= height - TASK_BAR) return y == height - TASK_BAR ? PAPER : FACE;
    Window window = WindowOfCell(x / CELL_WIDTH, y / CELL_HEIGHT);
    int u = x - window.left;
    int v = y - window.top;
    if (u < 0 || v < 0 || u >= window.width || v >= window.height) return DESKTOP;
    return WindowPixel(window, u, v);
}

void ScreenRow(int width, int height, int y, uint8_t *row) {
    for (int x = 0; x < width; ++x) PutPixel(row + 3 * x, ScreenPixel(height, x, y));
}

// Writes the low byte first whatever the host's byte order: 54 in 4 bytes becomes 36 00 00 00 in
// hexadecimal.
void Put(uint8_t *bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// Fills exactly 3 * width bytes and leaves any padding to the caller.
void PictureRow(PictureKind kind, int width, int height, int y, uint32_t variant, uint8_t *row) {
    if (kind == PictureKind::SCREEN) ScreenRow(width, height, y, row);
    else FieldRow(kind == PictureKind::PHOTOGRAPH, width, height, y, variant, row);
}

bool WritePictureFile(const char *path, PictureKind kind, int width, int height, uint32_t variant) {
    // Rows are padded to a multiple of 4 bytes: width 5 needs 15 and takes 16.
    uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) / 4 * 4;
    // Header fields not set below stay zero, compression among them.
    uint8_t header[54] = {'B', 'M'};
    Put(header + 2, 54 + stride * static_cast<uint32_t>(height), 4);
    Put(header + 10, 54, 4);
    Put(header + 14, 40, 4);
    Put(header + 18, static_cast<uint32_t>(width), 4);
    // A positive height declares the bottom row first, which the loop below must match.
    Put(header + 22, static_cast<uint32_t>(height), 4);
    Put(header + 26, 1, 2);
    Put(header + 28, 24, 2);
    Put(header + 34, stride * static_cast<uint32_t>(height), 4);
    std::FILE *file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    // The padding is zeroed once and stays so, since PictureRow never writes to it.
    std::vector<uint8_t> row(stride, 0);
    for (int y = height - 1; written && y >= 0; --y) {
        PictureRow(kind, width, height, y, variant, row.data());
        written = std::fwrite(row.data(), 1, stride, file) == stride;
    }
    // The close comes first so that it happens even after a failed write, and its own failure to
    // flush counts too. A failed call leaves the partial file behind.
    return std::fclose(file) == 0 && written;
}
