// Lossless changes of depth: palette to direct colour, among 16, 24 and 32
// bits where no bits are lost, and direct colour to a palette when the image
// has few enough colours. A change that would lose anything is not made.
#ifndef FLTHOST_DEPTH_CONVERSION_H
#define FLTHOST_DEPTH_CONVERSION_H

#include <cstdint>
#include <string>

#include "image.h"

// What decides which depths hold an image exactly.
struct ColourSummary {
    int32_t colours;       // distinct colours, counted up to MANY_COLOURS
    bool heldByFiveBits;   // every colour survives 5 bits per channel
    int32_t firstX;        // the first pixel, from the top left, that does not
    int32_t firstY;
    Rgb firstColour;
};

// More colours than any palette holds.
constexpr int32_t MANY_COLOURS = 257;

ColourSummary SummariseColours(const Image &image);
bool DepthKeepsColours(const ColourSummary &summary, int32_t depth);
// Why `depth` cannot hold the image: "the image has 300 colours and depth 8 holds 256".
std::string DepthLossReason(const ColourSummary &summary, int32_t depth);

// The image at `depth`, which DepthKeepsColours admits.
bool ConvertDepth(const Image &source, int32_t depth, Image *target, std::string *problem);

#endif  // FLTHOST_DEPTH_CONVERSION_H
