/*
 * Finds out which depths hold an image's colours exactly, and converts an image to such a depth.
 * SummariseColours makes one pass over the pixels, and DepthKeepsColours and DepthLossReason
 * answer from its summary without reading the image again. ConvertDepth does not check for loss
 * itself, so DepthKeepsColours must have admitted the depth beforehand.
 */
#include "depth_conversion.h"

#include <unordered_map>
#include <unordered_set>

namespace {

int32_t PaletteSize(int32_t depth) {
    return 1 << depth;
}

void NoteColour(Rgb colour, int32_t x, int32_t y, std::unordered_set<uint32_t> *seen, ColourSummary *summary) {
    // Once 257 colours are counted nothing more goes into the set, which bounds its memory on
    // pictures with many colours.
    if (summary->colours < MANY_COLOURS && seen->insert(ColourKey(colour)).second) ++summary->colours;
    if (summary->heldByFiveBits && !HeldByFiveBits(colour)) {
        summary->heldByFiveBits = false;
        summary->firstX = x;
        summary->firstY = y;
        summary->firstColour = colour;
    }
}

// Palette indices in the order the colours first appear.
void ConvertToPalette(const Image &source, Image *target) {
    std::unordered_map<uint32_t, uint32_t> indexOf;
    for (int32_t y = 0; y < source.height; ++y) {
        int32_t row = RowOfY(source, y);
        for (int32_t x = 0; x < source.width; ++x) {
            Rgb colour = PixelColour(source, x, row);
            // The size is taken before the insertion, so a new colour gets the next free index: 0,
            // then 1, and so on. More colours than the depth holds would run past the palette.
            auto [entry, added] = indexOf.emplace(ColourKey(colour), static_cast<uint32_t>(indexOf.size()));
            if (added) target->palette[entry->second] = colour;
            SetPixelValue(target, x, row, entry->second);
        }
    }
}

void ConvertToDirect(const Image &source, Image *target) {
    for (int32_t row = 0; row < source.height; ++row) {
        for (int32_t x = 0; x < source.width; ++x)
            SetPixelValue(target, x, row, PackColour(PixelColour(source, x, row), target->depth));
    }
}

}  // namespace

ColourSummary SummariseColours(const Image &image) {
    ColourSummary summary{0, true, 0, 0, Rgb{0, 0, 0}};
    std::unordered_set<uint32_t> seen;
    for (int32_t y = 0; y < image.height; ++y) {
        int32_t row = RowOfY(image, y);
        for (int32_t x = 0; x < image.width; ++x) NoteColour(PixelColour(image, x, row), x, y, &seen, &summary);
        // Stops early only when both answers are settled: a picture with 257 colours may still fit
        // 16 bits, so its remaining rows must be read.
        if (summary.colours >= MANY_COLOURS && !summary.heldByFiveBits) break;
    }
    return summary;
}

bool DepthKeepsColours(const ColourSummary &summary, int32_t depth) {
    // Depth 8 holds 1 << 8 = 256 colours, so a count that stopped at 257 fails every palette depth
    // up to 8.
    if (IsPaletteDepth(depth)) return summary.colours <= PaletteSize(depth);
    if (depth == 16) return summary.heldByFiveBits;
    return true;
}

std::string DepthLossReason(const ColourSummary &summary, int32_t depth) {
    // The first pixel's fields are set only when heldByFiveBits is false, so call this just for a
    // depth that DepthKeepsColours turned down.
    if (depth == 16) {
        return "pixel (" + std::to_string(summary.firstX) + ", " + std::to_string(summary.firstY) + ") is " +
               ColourText(summary.firstColour) + ", which 5 bits per channel cannot hold exactly";
    }
    std::string colours = summary.colours >= MANY_COLOURS ? "more than 256" : std::to_string(summary.colours);
    return "the image has " + colours + " colours and depth " + std::to_string(depth) + " holds " +
           std::to_string(PaletteSize(depth));
}

bool ConvertDepth(const Image &source, int32_t depth, Image *target, std::string *problem) {
    if (!AllocateImage(target, source.width, source.height, depth, problem)) return false;
    target->xResolution = source.xResolution;
    target->yResolution = source.yResolution;
    if (IsPaletteDepth(depth)) ConvertToPalette(source, target);
    else ConvertToDirect(source, target);
    return true;
}
