#include "conversion/depth_conversion.h"

#include <algorithm>
#include <cstring>

namespace {

int32_t PaletteSize(int32_t depth) {
    return 1 << depth;
}

void NoteColour(Rgb colour, ColourCensus *census) {
    if (census->summary.colours >= MANY_COLOURS || !census->seen.insert(ColourKey(colour)).second) return;
    ++census->summary.colours;
    census->colours.push_back(colour);
}

// The leftmost pixel of the row that 5 bits per channel do not hold, or -1.
int32_t FirstNotFiveBit(const Image &layout, const uint8_t *row) {
    for (int32_t x = 0; x < layout.width; ++x) {
        if (!HeldByFiveBits(RowPixelColour(layout, row, x))) return x;
    }
    return -1;
}

void NoteFiveBits(ColourCensus *census, const Image &layout, const uint8_t *row, int32_t y) {
    ColourSummary &summary = census->summary;
    if (layout.depth == 16 || (!summary.heldByFiveBits && y >= summary.firstY)) return;
    int32_t x = FirstNotFiveBit(layout, row);
    if (x < 0) return;
    summary.heldByFiveBits = false;
    summary.firstX = x;
    summary.firstY = y;
    summary.firstColour = RowPixelColour(layout, row, x);
}

uint32_t IndexOf(RowConverter *converter, uint32_t key) {
    if (key == converter->lastKey) return converter->lastIndex;
    auto found = std::find(converter->keys.begin(), converter->keys.end(), key);
    converter->lastKey = key;
    converter->lastIndex = static_cast<uint32_t>(found - converter->keys.begin());
    return converter->lastIndex;
}

bool SamePalette(const Image &a, const Image &b) {
    if (a.palette.size() != b.palette.size()) return false;
    for (size_t i = 0; i < a.palette.size(); ++i) {
        if (ColourKey(a.palette[i]) != ColourKey(b.palette[i])) return false;
    }
    return true;
}

}  // namespace

ColourCensus StartCensus() {
    return ColourCensus{ColourSummary{0, true, 0, 0, Rgb{0, 0, 0}}, {}, {}};
}

void CountRow(ColourCensus *census, const Image &layout, const uint8_t *row, int32_t y) {
    if (census->summary.colours < MANY_COLOURS) {
        uint32_t last = 0xFFFFFFFFu;
        for (int32_t x = 0; x < layout.width; ++x) {
            Rgb colour = RowPixelColour(layout, row, x);
            if (ColourKey(colour) == last) continue;
            last = ColourKey(colour);
            NoteColour(colour, census);
        }
    }
    NoteFiveBits(census, layout, row, y);
}

bool DepthKeepsColours(const ColourSummary &summary, int32_t depth) {
    if (IsPaletteDepth(depth)) return summary.colours <= PaletteSize(depth);
    if (depth == 16) return summary.heldByFiveBits;
    return true;
}

std::string DepthLossReason(const ColourSummary &summary, int32_t depth) {
    if (depth == 16) {
        return "pixel (" + std::to_string(summary.firstX) + ", " + std::to_string(summary.firstY) + ") is " +
               ColourText(summary.firstColour) + ", which 5 bits per channel cannot hold exactly";
    }
    std::string colours = summary.colours >= MANY_COLOURS ? "more than 256" : std::to_string(summary.colours);
    return "the image has " + colours + " colours and depth " + std::to_string(depth) + " holds " +
           std::to_string(PaletteSize(depth));
}

bool DepthChangeNeedsCensus(int32_t from, int32_t to) {
    if (to == from || to == 24 || to == 32) return false;
    if (IsPaletteDepth(from) && IsPaletteDepth(to)) return to < from;
    return !(from == 16 && to > 16);
}

void TakePaletteFromCensus(const ColourCensus &census, Image *to) {
    size_t count = std::min(census.colours.size(), to->palette.size());
    std::copy(census.colours.begin(), census.colours.begin() + static_cast<std::ptrdiff_t>(count), to->palette.begin());
}

void StartConverter(RowConverter *converter, const Image &from, const Image &to) {
    *converter = RowConverter{&from, &to, false, {}, {}, 0xFFFFFFFFu, 0};
    converter->copy = from.depth == to.depth && SamePalette(from, to);
    if (IsPaletteDepth(from.depth) && !IsPaletteDepth(to.depth)) {
        for (const Rgb &colour : from.palette) converter->packed.push_back(PackColour(colour, to.depth));
    }
    if (IsPaletteDepth(to.depth)) {
        for (const Rgb &colour : to.palette) converter->keys.push_back(ColourKey(colour));
    }
}

void ConvertRow(RowConverter *converter, const uint8_t *source, uint8_t *target) {
    const Image &from = *converter->from;
    const Image &to = *converter->to;
    if (converter->copy) {
        std::memcpy(target, source, static_cast<size_t>(to.stride));
        return;
    }
    std::memset(target, 0, static_cast<size_t>(to.stride));
    for (int32_t x = 0; x < from.width; ++x) {
        uint32_t value;
        if (!converter->packed.empty()) value = converter->packed[RowPixelValue(source, from.depth, x)];
        else if (IsPaletteDepth(to.depth)) value = IndexOf(converter, ColourKey(RowPixelColour(from, source, x)));
        else value = PackColour(RowPixelColour(from, source, x), to.depth);
        SetRowPixelValue(target, to.depth, x, value);
    }
}
