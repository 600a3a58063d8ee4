#include "conversion/target.h"

#include <algorithm>
#include <vector>

namespace {

// A bitmap file's sizes are 32-bit fields.
constexpr uint64_t LARGEST_BITMAP_FILE = 0xFFFFFFFFu;
// File header, the longest info header the module writes, a full colour table.
constexpr uint64_t BITMAP_HEADERS = 14 + 64 + 4 * 256;

std::string Alternatives(const std::vector<int32_t> &depths) {
    std::string text;
    for (size_t i = 0; i < depths.size(); ++i) {
        if (i > 0) text += i + 1 == depths.size() ? " or " : ", ";
        text += std::to_string(depths[i]);
    }
    return text;
}

std::vector<int32_t> KeepingDepths(const ColourSummary &summary, const OutputKind &kind) {
    std::vector<int32_t> depths;
    for (int32_t depth : kind.depths) {
        if (DepthKeepsColours(summary, depth)) depths.push_back(depth);
    }
    return depths;
}

std::string Advice(const ColourSummary &summary, const OutputKind &kind) {
    std::vector<int32_t> depths = KeepingDepths(summary, kind);
    if (!depths.empty()) return "--depth " + Alternatives(depths) + " keeps every pixel";
    const OutputKind &fallback = DefaultOutputKind();
    return "no depth of format " + std::string(kind.name) +
           " keeps every pixel (reduce the colours first), but --format " + fallback.name + " --depth " +
           Alternatives(KeepingDepths(summary, fallback)) + " does";
}

// Why the picture cannot be written at the target, or empty when it can.
std::string RefusalReason(const OutputKind &kind, const SourceLayout &source, const ColourCensus *census,
                          int32_t depth) {
    const ColourSummary summary = census != nullptr ? census->summary : StartCensus().summary;
    if (!KindHoldsDepth(kind, depth)) {
        return "format " + std::string(kind.name) + " holds depths " + DepthListText(kind.depths) + ", not " +
               std::to_string(depth) + " (the input's depth); " + Advice(summary, kind);
    }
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

// A palette depth at least the source's own keeps the source's palette.
bool SourceGivesPalette(const Image &from, int32_t depth) {
    return IsPaletteDepth(depth) && IsPaletteDepth(from.depth) && depth >= from.depth;
}

}  // namespace

Image PlanTarget(const TargetRequest &request, const SourceLayout &source) {
    const Image &from = source.layout;
    if (!IsBitmapKind(*request.kind)) return from;
    Image target;
    int32_t depth = request.depth != 0 ? request.depth : source.ownDepth;
    DescribeImage(&target, from.width, from.height, depth);
    target.xResolution = from.xResolution;
    target.yResolution = from.yResolution;
    if (SourceGivesPalette(from, depth)) std::copy(from.palette.begin(), from.palette.end(), target.palette.begin());
    return target;
}

bool TargetFitsFile(const TargetRequest &request, const Image &target, std::string *refusal) {
    if (!IsBitmapKind(*request.kind)) return true;
    *refusal = TooLargeForBitmap(target);
    return refusal->empty();
}

bool TargetNeedsCensus(const TargetRequest &request, const SourceLayout &source, const Image &target) {
    if (!IsBitmapKind(*request.kind)) return false;
    return DepthChangeNeedsCensus(source.layout.depth, target.depth) || !KindHoldsDepth(*request.kind, target.depth);
}

bool SettleTarget(const TargetRequest &request, const SourceLayout &source, const ColourCensus *census, Image *target,
                  std::string *refusal) {
    if (!IsBitmapKind(*request.kind)) return true;
    *refusal = RefusalReason(*request.kind, source, census, target->depth);
    if (!refusal->empty()) return false;
    if (census != nullptr && IsPaletteDepth(target->depth) && !SourceGivesPalette(source.layout, target->depth))
        TakePaletteFromCensus(*census, target);
    return true;
}
