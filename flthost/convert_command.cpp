// flthost convert: bitmap or PNG in, bitmap or PNG out, with lossless depth
// changes only, in bounded memory (conversion.h), written as careful tools
// write their outputs (output_file.h), with what the module changed or
// could not read said on standard error.
#include <cstdio>
#include <string>

#include "commands.h"
#include "conversion.h"
#include "memory_budget.h"
#include "output_file.h"
#include "pixel_data_check.h"
#include "png_file.h"
#include "progress.h"
#include "standard_input.h"
#include "temporary_files.h"

namespace {

// The summary says what was written, not what was asked for: size and depth come from the result's
// layout, so a requested depth of 0 still prints the real number of bits. A null format is legal
// only when pngOut is true, because the bitmap branch reads format->name.
std::string TargetText(const ConversionResult &result, bool pngOut, const BitmapFormat *format) {
    const Image &written = result.written;
    std::string size = std::to_string(written.width) + " x " + std::to_string(written.height);
    if (pngOut) return "png, " + size;
    return std::string(format->name) + ", " + std::to_string(written.depth) + " bits, " + size;
}

int Fail(const std::string &path, const std::string &problem) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), problem.c_str());
    return EXIT_SOME_FAILED;
}

// Called only once the output is committed. The 5-6-5 note is information and leaves the exit
// status alone, while a shortfall also makes RunConvert return EXIT_INPUT_INCOMPLETE.
void ReportPixelData(const std::string &in, const PixelDataReport &report) {
    if (report.fiveSixFive) {
        std::fprintf(stderr,
                     "%s: note: its 16-bit pixels are 5-6-5, and the module delivers them as 5-5-5: the lowest bit "
                     "of green is dropped (64 levels of green become 32)\n",
                     in.c_str());
    }
    if (!report.shortfall.empty()) std::fprintf(stderr, "%s: warning: %s\n", in.c_str(), report.shortfall.c_str());
}

struct Input {
    std::string path;  // the file read: IN, or the copy of standard input
    bool copied = false;
};

bool OpenInput(const std::string &in, Input *input, std::string *problem) {
    input->path = in;
    if (in != "-") return true;
    // Set before the copy is tried, so that CloseInput runs its removal after a failed copy too.
    input->copied = true;
    return CopyStandardInput(&input->path, problem);
}

// Removes only a copy of standard input. A file the user named is left alone, so every path out of
// RunConvert after OpenInput can call this.
void CloseInput(Input *input) {
    if (input->copied) RemoveTemporary(input->path);
}

}  // namespace

int RunConvert(const FilterModule &module, const CommandLine &line) {
    const std::string &in = line.operands[0];
    const std::string &out = line.operands[1];
    // The name decides only when no PNG option was given, and "-" has no name to judge by:
    // standard output gets a bitmap unless PNG was asked for.
    bool pngOut = line.pngOutput || (out != "-" && HasPngName(out));
    if (pngOut && (line.format != nullptr || line.depth != 0)) {
        std::fprintf(stderr,
                     "flthost convert: --format and --depth choose the bitmap written, and %s is written as PNG\n",
                     out.c_str());
        return EXIT_USAGE;
    }
    // Comes before OpenInput, which may make the first temporary file.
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
    request.output = output.writePath;
    request.outputName = out;
    // Null is how RunConversion is told to write PNG, so a bitmap without a chosen format must get
    // the default one here.
    request.format = pngOut ? nullptr : line.format != nullptr ? line.format : DefaultFormat();
    request.depth = line.depth;
    // Zero stands for no memory option given, and just below a negative level stands for no PNG
    // level given.
    request.budget = line.memory != 0 ? line.memory : DEFAULT_MEMORY_BUDGET;
    request.pngLevel = line.pngLevel >= 0 ? line.pngLevel : CHOSEN_PNG_SETTINGS;
    request.progress = &progress;
    ConversionResult result;
    bool converted = RunConversion(request, &result);
    ClearProgress(&progress);
    // The output is either committed or abandoned: a failed conversion never reaches CommitOutput,
    // and its problem stays in result.problem, while a failed commit fills the local problem.
    bool committed = converted && CommitOutput(&output, &problem);
    if (!converted) AbandonOutput(&output);
    // Reads the input again, so it has to run before CloseInput removes a copy of standard input.
    PixelDataReport report = converted ? CheckPixelData(input.path) : PixelDataReport{};
    CloseInput(&input);
    if (!converted) return Fail(result.inputAtFault ? in : out, result.problem);
    if (!committed) return Fail(out, problem);
    ReportPixelData(in, report);
    // With the picture on standard output, the summary goes to standard error.
    std::FILE *summary = output.toStandardOutput ? stderr : stdout;
    std::string written = TargetText(result, pngOut, request.format);
    std::fprintf(summary, "%s -> %s: %s\n", in.c_str(), out.c_str(), written.c_str());
    return report.shortfall.empty() ? EXIT_ALL_SUCCEEDED : EXIT_INPUT_INCOMPLETE;
}
