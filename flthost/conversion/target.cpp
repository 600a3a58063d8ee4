#include "conversion/target.h"

#include <algorithm>
#include <vector>

#include "formats/png_writer.h"

namespace {

// A bitmap file's sizes are 32-bit fields.
constexpr uint64_t LARGEST_BITMAP_FILE = 0xFFFFFFFFu;
// File header, the longest info header the module writes, a full colour table.
constexpr uint64_t BITMAP_HEADERS = 14 + 64 + 4 * 256;

std::vector<int32_t> KeepingDepths(const ColourSummary &summary, const OutputKind &kind) {
    std::vector<int32_t> depths;
    for (int32_t depth : kind.depths) {
        if (DepthKeepsColours(summary, depth)) depths.push_back(depth);
    }
    return depths;
}

std::string Advice(const ColourSummary &summary, const OutputKind &kind) {
    std::vector<int32_t> depths = KeepingDepths(summary, kind);
    if (!depths.empty()) return "--depth " + DepthListText(depths, "or") + " keeps every pixel";
    const OutputKind &fallback = DefaultOutputKind();
    return "no depth of format " + std::string(kind.name) +
           " keeps every pixel (reduce the colours first), but --format " + fallback.name + " --depth " +
           DepthListText(KeepingDepths(summary, fallback), "or") + " does";
}

// Why the picture cannot be written at the target, or empty when it can.
std::string RefusalReason(const OutputKind &kind, const SourceLayout &source, const ColourCensus *census,
                          int32_t depth) {
    const ColourSummary summary = census != nullptr ? census->summary : StartCensus().summary;
    if (!KindHoldsDepth(kind, depth))
        return DepthNotHeld(kind, depth) + " (the input's depth); " + Advice(summary, kind);
    if (census == nullptr || DepthKeepsColours(summary, depth)) return "";
    std::string from = source.ownDepth == depth ? "" : " (from depth " + std::to_string(source.ownDepth) + ")";
    return "depth " + std::to_string(depth) + from + " would lose colours: " + DepthLossReason(summary, depth) + "; " +
           Advice(summary, kind);
}

std::string SizeText(uint64_t bytes) {
    return std::to_string(bytes) + " bytes";
}

std::string TooLargeForBitmap(const Image &target) {
    uint64_t rows = static_cast<uint64_t>(target.stride) * static_cast<uint64_t>(target.height);
    uint64_t size = BITMAP_HEADERS + rows;
    if (size <= LARGEST_BITMAP_FILE) return "";
    return "a bitmap file of " + std::to_string(target.width) + " x " + std::to_string(target.height) + " pixels at " +
           std::to_string(target.depth) + " bits would take " + SizeText(size) + ", and its size fields hold " +
           SizeText(LARGEST_BITMAP_FILE) + " at most";
}

// A layout of `depth` with the size and resolution of `from`.
Image SizedLike(const Image &from, int32_t depth) {
    Image target;
    DescribeImage(&target, from.width, from.height, depth);
    target.xResolution = from.xResolution;
    target.yResolution = from.yResolution;
    return target;
}

// A palette depth at least the source's own keeps the source's palette.
bool SourceGivesPalette(const Image &from, int32_t depth) {
    return IsPaletteDepth(depth) && IsPaletteDepth(from.depth) && depth >= from.depth;
}

// ---- PNG output ----

constexpr int32_t PNG_RGB_DEPTH = 24;

// Whether a grey PNG of `depth` bits holds every colour counted.
bool GreyHolds(const ColourCensus &census, int32_t depth) {
    const std::vector<Rgb> levels = GreyPalette(depth);
    return std::all_of(census.colours.begin(), census.colours.end(), [&levels](Rgb colour) {
        return std::any_of(levels.begin(), levels.end(),
                           [colour](Rgb level) { return ColourKey(level) == ColourKey(colour); });
    });
}

// RGB from the source's own direct colour, which the writer reads as it is.
Image PngRgbTarget(const Image &from) {
    return IsPaletteDepth(from.depth) ? SizedLike(from, PNG_RGB_DEPTH) : from;
}

// At a palette depth: grey where the levels fit, else the colours counted.
Image PngPaletteTarget(const Image &from, const ColourCensus &census, int32_t depth) {
    Image target = SizedLike(from, depth);
    target.palette = GreyHolds(census, depth) ? GreyPalette(depth) : census.colours;
    return target;
}

// The depth asked for, else the smallest that keeps every pixel: a grey or
// palette PNG at a smaller depth is smaller and faster to write than one at
// a larger depth, and a grey one than a palette one of the same depth.
bool SettlePngTarget(const TargetRequest &request, const SourceLayout &source, const ColourCensus *census,
                     Image *target, std::string *refusal) {
    if (census == nullptr) return true;
    const OutputKind &kind = *request.kind;
    if (request.depth != 0) {
        *refusal = RefusalReason(kind, source, census, request.depth);
        if (!refusal->empty()) return false;
    }
    const int32_t depth = request.depth != 0 ? request.depth : KeepingDepths(census->summary, kind).front();
    *target = IsPaletteDepth(depth) ? PngPaletteTarget(source.layout, *census, depth) : PngRgbTarget(source.layout);
    return true;
}

}  // namespace

Image PlanTarget(const TargetRequest &request, const SourceLayout &source) {
    const Image &from = source.layout;
    if (!IsBitmapKind(*request.kind)) return request.depth == PNG_RGB_DEPTH ? PngRgbTarget(from) : from;
    int32_t depth = request.depth != 0 ? request.depth : source.ownDepth;
    Image target = SizedLike(from, depth);
    if (SourceGivesPalette(from, depth)) std::copy(from.palette.begin(), from.palette.end(), target.palette.begin());
    return target;
}

bool TargetFitsFile(const TargetRequest &request, const Image &target, std::string *refusal) {
    if (!IsBitmapKind(*request.kind)) return true;
    *refusal = TooLargeForBitmap(target);
    return refusal->empty();
}

bool TargetNeedsCensus(const TargetRequest &request, const SourceLayout &source, const Image &target) {
    if (!IsBitmapKind(*request.kind)) return request.depth != PNG_RGB_DEPTH;
    return DepthChangeNeedsCensus(source.layout.depth, target.depth) || !KindHoldsDepth(*request.kind, target.depth);
}

bool CensusSettlesTarget(const TargetRequest &request, const ColourSummary &summary) {
    return !IsBitmapKind(*request.kind) && summary.colours >= MANY_COLOURS;
}

bool SettleTarget(const TargetRequest &request, const SourceLayout &source, const ColourCensus *census, Image *target,
                  std::string *refusal) {
    if (!IsBitmapKind(*request.kind)) return SettlePngTarget(request, source, census, target, refusal);
    *refusal = RefusalReason(*request.kind, source, census, target->depth);
    if (!refusal->empty()) return false;
    if (census != nullptr && IsPaletteDepth(target->depth) && !SourceGivesPalette(source.layout, target->depth))
        TakePaletteFromCensus(*census, target);
    return true;
}
