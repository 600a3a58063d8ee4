// flthost convert: bitmap or PNG in, bitmap or PNG out, with lossless depth
// changes only, in bounded memory (conversion/conversion.h), written as
// careful tools write their outputs (platform/output_file.h), with what the
// module changed or could not read said on standard error.
#include <cstdio>
#include <string>

#include "commands/commands.h"
#include "conversion/conversion.h"
#include "conversion/memory_budget.h"
#include "platform/output_file.h"
#include "platform/progress.h"
#include "platform/standard_input.h"
#include "platform/temporary_files.h"

namespace {

// "bmp, 8 bits, 640 x 480"; "png, 640 x 480".
std::string TargetText(const ConversionResult &result, const OutputKind &kind) {
    const Image &written = result.written;
    std::string size = std::to_string(written.width) + " x " + std::to_string(written.height);
    if (!IsBitmapKind(kind)) return std::string(kind.name) + ", " + size;
    return std::string(kind.name) + ", " + std::to_string(written.depth) + " bits, " + size;
}

int Fail(const std::string &path, const std::string &problem) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), problem.c_str());
    return EXIT_SOME_FAILED;
}

// What the conversion changed without loss of the user's choosing, or the
// module without a word.
void ReportPixelData(const std::string &in, const ConversionResult &report, Rgb background) {
    if (report.fiveSixFive) {
        std::fprintf(stderr,
                     "%s: note: its 16-bit pixels are 5-6-5, and the module delivers them as 5-5-5: the lowest bit "
                     "of green is dropped (64 levels of green become 32)\n",
                     in.c_str());
    }
    if (report.reducedTo8Bits)
        std::fprintf(stderr, "%s: note: its 16-bit channels are reduced to 8 bits (--reduce-to-8-bit)\n", in.c_str());
    if (report.composited)
        std::fprintf(stderr, "%s: note: its pixels that are not opaque are composited onto %s (--background)\n",
                     in.c_str(), ColourText(background).c_str());
    if (!report.shortfall.empty()) std::fprintf(stderr, "%s: warning: %s\n", in.c_str(), report.shortfall.c_str());
}

struct Input {
    std::string path;    // the file read: IN, or the copy of standard input
    TemporaryFile copy;  // the copy, for "-"
};

bool OpenInput(const std::string &in, Input *input, std::string *problem) {
    input->path = in;
    if (in != "-") return true;
    if (!CopyStandardInput(&input->copy, problem)) return false;
    input->path = input->copy.path;
    return true;
}

void CloseInput(Input *input) {
    DiscardTemporaryFile(&input->copy);
}

// The kind --format names, else the one the output's name asks for, else a
// bitmap.
const OutputKind &KindToWrite(const CommandLine &line, const std::string &out) {
    if (line.format != nullptr) return *line.format;
    const OutputKind *named = out != "-" ? OutputKindOfName(out) : nullptr;
    return named != nullptr ? *named : DefaultOutputKind();
}

}  // namespace

int RunConvert(const FilterModule &module, const CommandLine &line) {
    const std::string &in = line.operands[0];
    const std::string &out = line.operands[1];
    const OutputKind &kind = KindToWrite(line, out);
    const OutputKind *named = out != "-" ? OutputKindOfName(out) : nullptr;
    const bool namedOther = named != nullptr && !IsBitmapKind(*named) && named != &kind;
    if (namedOther) {
        std::fprintf(stderr, "flthost convert: --format chooses the bitmap written, and %s is written as %s\n",
                     out.c_str(), named->name);
        return EXIT_USAGE;
    }
    const std::string depthNotHeld = line.depth != 0 ? DepthNotHeld(kind, line.depth) : "";
    if (!depthNotHeld.empty()) {
        std::fprintf(stderr, "flthost convert: %s\n", depthNotHeld.c_str());
        return EXIT_USAGE;
    }
    InstallTemporaryRemoval();
    std::string problem;
    Input input;
    if (!OpenInput(in, &input, &problem)) {
        CloseInput(&input);
        return Fail(in, problem);
    }
    OutputFile output;
    if (!PrepareOutput(out, &output, &problem)) {
        CloseInput(&input);
        return Fail(out, problem);
    }
    Progress progress = StartProgress(1);
    ConversionRequest request;
    request.module = &module;
    request.input = input.path;
    request.output = WritePath(output);
    request.outputName = out;
    request.kind = &kind;
    request.depth = line.depth;
    request.budget = line.memory != 0 ? line.memory : DEFAULT_MEMORY_BUDGET;
    request.pixelLimit = line.pixelLimit != 0 ? line.pixelLimit : DEFAULT_PIXEL_LIMIT;
    request.pngSteps = PngSteps{line.reduceTo8Bits, line.composite, line.background};
    request.pngLevel = line.pngLevel >= 0 ? line.pngLevel : CHOSEN_PNG_SETTINGS;
    request.progress = &progress;
    ConversionResult result;
    bool converted = RunConversion(request, &result);
    ClearProgress(&progress);
    bool committed = converted && CommitOutput(&output, &problem);
    if (!converted) AbandonOutput(&output);
    CloseInput(&input);
    if (!converted)
        return result.inputAtFault ? Fail(in, result.problem) : Fail(out, OutputWriteProblem(output, result.problem));
    if (!committed) return Fail(out, problem);
    ReportPixelData(in, result, line.background);
    // With the picture on standard output, the summary goes to standard error.
    std::FILE *summary = output.toStandardOutput ? stderr : stdout;
    std::fprintf(summary, "%s -> %s: %s\n", in.c_str(), out.c_str(), TargetText(result, kind).c_str());
    return result.shortfall.empty() ? EXIT_ALL_SUCCEEDED : EXIT_INPUT_INCOMPLETE;
}
