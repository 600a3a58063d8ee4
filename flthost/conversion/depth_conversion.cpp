/*
 * Counts an image's colours row by row, judges from the count which depths hold them, and rewrites
 * rows at another depth. A census runs from StartCensus through CountRow, and its summary feeds
 * DepthKeepsColours and DepthLossReason. When a palette target takes the census's colours,
 * TakePaletteFromCensus must come before StartConverter, which builds the lookup tables that
 * ConvertRow reads. Counting and palette output look a colour up once per run of equal stored
 * values.
 */
#include "conversion/depth_conversion.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

// No stored value of any depth: a row's first pixel always differs from it.
constexpr uint32_t NO_VALUE = 0xFFFFFFFFu;
// The stored values of 16-bit pixels: 5-5-5, the top bit unused.
constexpr uint32_t FIVE_FIVE_FIVE = 0x7FFF;

int32_t PaletteSize(int32_t depth) {
    return 1 << depth;
}

// Runs `visit` with the depth as a constant, so that the loops over a row's
// pixels are made for each depth.
template <typename Visit>
void WithDepth(int32_t depth, Visit visit) {
    switch (depth) {
        case 1: visit(std::integral_constant<int32_t, 1>{}); break;
        case 2: visit(std::integral_constant<int32_t, 2>{}); break;
        case 4: visit(std::integral_constant<int32_t, 4>{}); break;
        case 8: visit(std::integral_constant<int32_t, 8>{}); break;
        case 16: visit(std::integral_constant<int32_t, 16>{}); break;
        case 24: visit(std::integral_constant<int32_t, 24>{}); break;
        case 32: visit(std::integral_constant<int32_t, 32>{}); break;
        default: break;
    }
}

// The stored value of pixel x, as RowPixelValue reads it (16 bits without
// the unused top bit), made for one depth: 24 and 32 bits give the
// colour's key.
template <int32_t DEPTH>
uint32_t StoredValue(const uint8_t *row, int32_t x) {
    if constexpr (DEPTH < 8) {
        constexpr int32_t PER_BYTE = 8 / DEPTH;
        // The leftmost pixel sits in the high bits: at depth 4, x = 3 reads byte 1 with shift (2 -
        // 1 - 1) * 4 = 0, its low four bits.
        return (row[x / PER_BYTE] >> ((PER_BYTE - 1 - x % PER_BYTE) * DEPTH)) & ((1u << DEPTH) - 1);
    } else if constexpr (DEPTH == 8) {
        return row[x];
    } else if constexpr (DEPTH == 16) {
        return (row[2 * x] | uint32_t{row[2 * x + 1]} << 8) & FIVE_FIVE_FIVE;
    } else {
        constexpr int32_t SIZE = DEPTH / 8;
        // At 32 bits the fourth byte is left out, so pixels that differ only there count as one
        // colour, and no value can equal NO_VALUE.
        return row[SIZE * x] | uint32_t{row[SIZE * x + 1]} << 8 | uint32_t{row[SIZE * x + 2]} << 16;
    }
}

// The key of the colour a stored value of `layout` stands for.
uint32_t KeyOfValue(const Image &layout, uint32_t value) {
    if (IsPaletteDepth(layout.depth)) return ColourKey(layout.palette[value]);
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), 0};
    return ColourKey(RowPixelColour(layout, bytes, 0));
}

// ---- Counting ----

void NoteColour(ColourCensus *census, uint32_t key) {
    if (!census->seen.Add(key, static_cast<uint32_t>(census->summary.colours))) return;
    ++census->summary.colours;
    census->colours.push_back(ColourOfKey(key));
}

void NoteNotFiveBit(ColourSummary *summary, int32_t x, int32_t y, Rgb colour) {
    summary->heldByFiveBits = false;
    summary->firstX = x;
    summary->firstY = y;
    summary->firstColour = colour;
}

// Each run of equal pixels is looked at once: its colour counted (until
// there are too many for a palette) and, until the row's first pixel that
// 5 bits per channel do not hold is found, checked. A row below that
// pixel's row needs no check.
template <int32_t DEPTH>
void CountRowOf(ColourCensus *census, const Image &layout, const uint8_t *row, int32_t y) {
    ColourSummary &summary = census->summary;
    // Rows may come bottom first, so a row above the pixel noted so far is still checked and may
    // replace it: with firstY = 9, row 4 is checked and row 12 is not. 16-bit pixels have five
    // bits per channel already.
    bool checking = DEPTH != 16 && (summary.heldByFiveBits || y < summary.firstY);
    uint32_t last = NO_VALUE;
    for (int32_t x = 0; x < layout.width; ++x) {
        // Asked again at each pixel, as the 257th colour can turn up mid-row; once counting and
        // checking have both ended, the rest of the row tells nothing new.
        const bool counting = summary.colours < MANY_COLOURS;
        if (!counting && !checking) return;
        const uint32_t value = StoredValue<DEPTH>(row, x);
        if (value == last) continue;
        last = value;
        const uint32_t key = DEPTH >= 24 ? value : KeyOfValue(layout, value);
        if (counting) NoteColour(census, key);
        if (checking && !HeldByFiveBits(ColourOfKey(key))) {
            NoteNotFiveBit(&summary, x, y, ColourOfKey(key));
            checking = false;
        }
    }
}

// ---- Converting ----

bool SamePalette(const Image &a, const Image &b) {
    if (a.palette.size() != b.palette.size()) return false;
    for (size_t i = 0; i < a.palette.size(); ++i) {
        if (ColourKey(a.palette[i]) != ColourKey(b.palette[i])) return false;
    }
    return true;
}

// `to`'s index of each colour of its palette; the first where one repeats.
ColourTable PaletteIndex(const Image &to) {
    ColourTable index;
    for (size_t i = 0; i < to.palette.size(); ++i) index.Add(ColourKey(to.palette[i]), static_cast<uint32_t>(i));
    return index;
}

void StartIndexing(RowConverter *converter, const Image &from, const Image &to) {
    ColourTable index = PaletteIndex(to);
    // A table over every stored value would need 2^24 entries here, so ToIndices looks keys up run
    // by run; up to 16 bits the table below has at most 32768 one-byte entries.
    if (from.depth >= 24) {
        converter->indexOfKey = index;
        return;
    }
    const uint32_t values = IsPaletteDepth(from.depth) ? static_cast<uint32_t>(PaletteSize(from.depth))
                                                       : FIVE_FIVE_FIVE + 1;
    converter->indexOfValue.resize(values);
    for (uint32_t value = 0; value < values; ++value) {
        const uint32_t found = index.Find(KeyOfValue(from, value));
        // A value whose colour the target palette lacks gets index 0. An unused entry of the
        // source palette can be such a case, as the census lists only colours that pixels have.
        converter->indexOfValue[value] = static_cast<uint8_t>(found == ColourTable::NONE ? 0 : found);
    }
}

template <int32_t DEPTH>
uint32_t TargetIndex(const RowConverter &converter, uint32_t value) {
    if constexpr (DEPTH <= 16) {
        return converter.indexOfValue[value];
    } else {
        const uint32_t found = converter.indexOfKey.Find(value);
        return found == ColourTable::NONE ? 0 : found;
    }
}

// A row of palette indices, packed leftmost pixel first into the high bits.
template <int32_t DEPTH>
void ToIndices(const RowConverter &converter, const uint8_t *source, uint8_t *target) {
    const int32_t bits = converter.to->depth;
    uint32_t last = NO_VALUE;
    uint32_t index = 0;
    uint32_t pending = 0;
    int32_t filled = 0;
    for (int32_t x = 0; x < converter.from->width; ++x) {
        const uint32_t value = StoredValue<DEPTH>(source, x);
        if (value != last) {
            last = value;
            index = TargetIndex<DEPTH>(converter, value);
        }
        pending = pending << bits | index;
        filled += bits;
        // A palette depth is 1, 2, 4 or 8 bits and so divides 8: bytes fill exactly and no index
        // straddles two.
        if (filled == 8) {
            *target++ = static_cast<uint8_t>(pending);
            pending = 0;
            filled = 0;
        }
    }
    // A last partial byte is shifted up to the high bits: indices 1, 2, 3 at 4 bits give 0x12,
    // then 0x30.
    if (filled > 0) *target = static_cast<uint8_t>(pending << (8 - filled));
}

}  // namespace

ColourCensus StartCensus() {
    return ColourCensus{ColourSummary{0, true, 0, 0, Rgb{0, 0, 0}}, {}, {}};
}

void CountRow(ColourCensus *census, const Image &layout, const uint8_t *row, int32_t y) {
    WithDepth(layout.depth, [&]<int32_t DEPTH>(std::integral_constant<int32_t, DEPTH>) {
        CountRowOf<DEPTH>(census, layout, row, y);
    });
}

bool DepthKeepsColours(const ColourSummary &summary, int32_t depth) {
    // The count stops at 257, one past the largest palette, so a stopped count fails even depth 8:
    // 256 colours pass, 257 do not.
    if (IsPaletteDepth(depth)) return summary.colours <= PaletteSize(depth);
    if (depth == 16) return summary.heldByFiveBits;
    return true;
}

// Fits only a depth that DepthKeepsColours has refused: the pixel quoted for 16 bits is set only
// once one has failed the check.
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
    // Between palettes only narrowing can run out of entries: 4 to 8 bits always fits, 8 to 4 must
    // be counted.
    if (IsPaletteDepth(from) && IsPaletteDepth(to)) return to < from;
    return !(from == 16 && to > 16);
}

void TakePaletteFromCensus(const ColourCensus &census, Image *to) {
    size_t count = std::min(census.colours.size(), to->palette.size());
    std::copy(census.colours.begin(), census.colours.begin() + static_cast<std::ptrdiff_t>(count), to->palette.begin());
}

// The converter keeps pointers to both layouts, so they must outlive it, and `to`'s palette must
// be final, since its index is built here.
void StartConverter(RowConverter *converter, const Image &from, const Image &to) {
    *converter = RowConverter{&from, &to, false, {}, {}, {}};
    converter->copy = from.depth == to.depth && SamePalette(from, to);
    if (converter->copy) return;
    if (IsPaletteDepth(to.depth)) {
        StartIndexing(converter, from, to);
    } else if (IsPaletteDepth(from.depth)) {
        for (const Rgb &colour : from.palette) converter->packed.push_back(PackColour(colour, to.depth));
    }
}

void ConvertRow(const RowConverter &converter, const uint8_t *source, uint8_t *target) {
    const Image &from = *converter.from;
    const Image &to = *converter.to;
    if (converter.copy) {
        std::memcpy(target, source, static_cast<size_t>(to.stride));
        return;
    }
    // The pixel loops do not reach bytes past the last pixel, such as a row's padding; they are
    // zero only because of this.
    std::memset(target, 0, static_cast<size_t>(to.stride));
    if (IsPaletteDepth(to.depth)) {
        WithDepth(from.depth, [&]<int32_t DEPTH>(std::integral_constant<int32_t, DEPTH>) {
            ToIndices<DEPTH>(converter, source, target);
        });
        return;
    }
    for (int32_t x = 0; x < from.width; ++x) {
        // `packed` is filled only for a palette source with a direct target, so its being
        // non-empty chooses the lookup by index over packing the pixel's colour afresh.
        uint32_t value = !converter.packed.empty() ? converter.packed[RowPixelValue(source, from.depth, x)]
                                                   : PackColour(RowPixelColour(from, source, x), to.depth);
        SetRowPixelValue(target, to.depth, x, value);
    }
}
