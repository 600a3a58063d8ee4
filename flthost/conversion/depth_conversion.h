// Lossless changes of depth: palette to direct colour, among 16, 24 and 32
// bits where no bits are lost, and direct colour to a palette when the image
// has few enough colours. A change that would lose anything is not made.
// The colours are counted row by row, as a conversion streams them.
#ifndef FLTHOST_CONVERSION_DEPTH_CONVERSION_H
#define FLTHOST_CONVERSION_DEPTH_CONVERSION_H

#include <cstdint>
#include <string>
#include <vector>

#include "adapter/image.h"
#include "conversion/colour_table.h"

// What decides which depths hold an image exactly.
struct ColourSummary {
    int32_t colours;      // distinct colours, counted up to MANY_COLOURS
    bool heldByFiveBits;  // every colour survives 5 bits per channel
    int32_t firstX;       // the first pixel, from the top left, that does not
    int32_t firstY;
    Rgb firstColour;
};

// More colours than any palette holds.
constexpr int32_t MANY_COLOURS = 257;

struct ColourCensus {
    ColourSummary summary;
    ColourTable seen;          // each colour with its place in `colours`
    std::vector<Rgb> colours;  // in the order first met, MANY_COLOURS at most
};

ColourCensus StartCensus();
// Counts one row; y counts from the top. Rows may come in any order.
void CountRow(ColourCensus *census, const Image &layout, const uint8_t *row, int32_t y);

bool DepthKeepsColours(const ColourSummary &summary, int32_t depth);
// Why `depth` cannot hold the image: "the image has 300 colours and depth 8 holds 256".
std::string DepthLossReason(const ColourSummary &summary, int32_t depth);
// Whether a change from `from` to `to` needs the colours counted first.
bool DepthChangeNeedsCensus(int32_t from, int32_t to);

// The rows of a layout turned into rows of another that holds every colour
// they use: a palette target takes the census's colours, in order.
struct RowConverter {
    const Image *from;
    const Image *to;
    bool copy;                          // same depth and palette: bytes unchanged
    std::vector<uint32_t> packed;       // a palette source's entries packed for a direct target
    std::vector<uint8_t> indexOfValue;  // a palette target from up to 16 bits: the index of each stored value
    ColourTable indexOfKey;             // a palette target from 24 or 32 bits: the index of each colour
};

// Copies the census's colours, in the order first met, into `to`'s palette.
void TakePaletteFromCensus(const ColourCensus &census, Image *to);
void StartConverter(RowConverter *converter, const Image &from, const Image &to);
void ConvertRow(const RowConverter &converter, const uint8_t *source, uint8_t *target);

#endif  // FLTHOST_CONVERSION_DEPTH_CONVERSION_H
