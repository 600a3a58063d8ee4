// flthost convert: bitmap or PNG in, bitmap or PNG out, with lossless depth
// changes only; OUT takes its name only once it is complete.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bitmap_file.h"
#include "bitmap_formats.h"
#include "commands.h"
#include "depth_conversion.h"
#include "output_file.h"
#include "png_file.h"

namespace {

struct Target {
    const BitmapFormat *format;  // null for a PNG output
    int32_t depth;
};

bool LoadInput(const FilterModule &module, const std::string &path, Image *image, int32_t *ownDepth,
               std::string *problem) {
    if (HasPngSignature(path)) return LoadPngFile(path, image, ownDepth, problem);
    if (!LoadBitmapFile(module, path, image, problem)) return false;
    *ownDepth = image->depth;
    return true;
}

// "8", "8 or 24", "4, 8 or 24"
std::string Alternatives(const std::vector<int32_t> &depths) {
    std::string text;
    for (size_t i = 0; i < depths.size(); ++i) {
        if (i > 0) text += i + 1 == depths.size() ? " or " : ", ";
        text += std::to_string(depths[i]);
    }
    return text;
}

std::vector<int32_t> KeepingDepths(const ColourSummary &summary, const BitmapFormat &format) {
    std::vector<int32_t> depths;
    for (int32_t depth : format.depths) {
        if (DepthKeepsColours(summary, depth)) depths.push_back(depth);
    }
    return depths;
}

std::string Advice(const ColourSummary &summary, const BitmapFormat &format) {
    std::vector<int32_t> depths = KeepingDepths(summary, format);
    if (!depths.empty()) return "--depth " + Alternatives(depths) + " keeps every pixel";
    const BitmapFormat &fallback = *DefaultFormat();
    return "no depth of format " + std::string(format.name) +
           " keeps every pixel (reduce the colours first), but --format " + fallback.name + " --depth " +
           Alternatives(KeepingDepths(summary, fallback)) + " does";
}

// Why the image cannot be written at the target, or empty when it can.
std::string RefusalReason(const Image &image, int32_t ownDepth, const Target &target) {
    bool fits = FormatHoldsDepth(*target.format, target.depth);
    if (fits && target.depth == image.depth) return "";
    ColourSummary summary = SummariseColours(image);
    if (!fits) {
        return "format " + std::string(target.format->name) + " holds depths " + DepthListText(target.format->depths) +
               ", not " + std::to_string(target.depth) + " (the input's depth); " + Advice(summary, *target.format);
    }
    if (DepthKeepsColours(summary, target.depth)) return "";
    std::string from = ownDepth == target.depth ? "" : " (from depth " + std::to_string(ownDepth) + ")";
    return "depth " + std::to_string(target.depth) + from + " would lose colours: " +
           DepthLossReason(summary, target.depth) + "; " + Advice(summary, *target.format);
}

std::string TargetText(const Image &image, const Target &target) {
    std::string size = std::to_string(image.width) + " x " + std::to_string(image.height);
    if (target.format == nullptr) return "png, " + size;
    return std::string(target.format->name) + ", " + std::to_string(target.depth) + " bits, " + size;
}

int Fail(const std::string &path, const std::string &problem) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), problem.c_str());
    return EXIT_SOME_FAILED;
}

// The bitmap variant and depth asked for, or for a PNG output none.
Target ChooseTarget(const CommandLine &line, bool pngOut, int32_t ownDepth) {
    if (pngOut) return Target{nullptr, 0};
    return Target{line.format != nullptr ? line.format : DefaultFormat(), line.depth != 0 ? line.depth : ownDepth};
}

// Brings the image to the target's depth, or says why that would lose something.
bool ReachTarget(Image *image, int32_t ownDepth, const Target &target, std::string *problem) {
    if (target.format == nullptr) return true;
    *problem = RefusalReason(*image, ownDepth, target);
    if (!problem->empty()) return false;
    if (target.depth == image->depth) return true;
    Image converted;
    if (!ConvertDepth(*image, target.depth, &converted, problem)) return false;
    *image = std::move(converted);
    return true;
}

bool WriteOutput(const FilterModule &module, const std::string &path, const Image &image, const Target &target,
                 std::string *problem) {
    std::string temporary = TemporaryPathFor(path);
    bool written = target.format == nullptr ? SavePngFile(temporary, image, problem)
                                            : SaveBitmapFile(module, temporary, image, target.format->code, problem);
    if (!written) {
        DiscardOutput(temporary);
        return false;
    }
    return CommitOutput(temporary, path, problem);
}

}  // namespace

int RunConvert(const FilterModule &module, const CommandLine &line) {
    const std::string &in = line.operands[0];
    const std::string &out = line.operands[1];
    bool pngOut = HasPngName(out);
    if (pngOut && (line.format != nullptr || line.depth != 0)) {
        std::fprintf(stderr,
                     "flthost convert: --format and --depth choose the bitmap written, and %s is written as PNG\n",
                     out.c_str());
        return EXIT_USAGE;
    }
    Image image;
    int32_t ownDepth = 0;
    std::string problem;
    if (!LoadInput(module, in, &image, &ownDepth, &problem)) return Fail(in, problem);
    Target target = ChooseTarget(line, pngOut, ownDepth);
    if (!ReachTarget(&image, ownDepth, target, &problem)) return Fail(in, problem);
    if (!WriteOutput(module, out, image, target, &problem)) return Fail(out, problem);
    std::printf("%s -> %s: %s\n", in.c_str(), out.c_str(), TargetText(image, target).c_str());
    return EXIT_ALL_SUCCEEDED;
}
