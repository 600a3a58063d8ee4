/*
 * Converts one input to one output and turns whatever happens into a FileReport. ConvertFile opens
 * the input, with standard input going through a temporary copy, prepares the output, runs the
 * conversion and then commits or abandons the output; the copy is discarded on each way out.
 * Nothing of the report is printed until the caller hands it to PrintFileReport, which splits it
 * between the two streams.
 */
#include "commands/file_conversion.h"

#include <cstdio>

#include "commands/commands.h"
#include "conversion/conversion.h"
#include "platform/output_file.h"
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

// What the conversion changed at the user's asking, or the module without a
// word.
std::string PixelDataNotices(const std::string &in, const ConversionResult &result, Rgb background) {
    std::string notices;
    if (result.fiveSixFive) {
        notices += in +
                   ": note: its 16-bit pixels are 5-6-5, and the module delivers them as 5-5-5: the lowest bit of "
                   "green is dropped (64 levels of green become 32)\n";
    }
    if (result.reducedTo8Bits)
        notices += in + ": note: its 16-bit channels are reduced to 8 bits (--reduce-to-8-bit)\n";
    if (result.composited) {
        notices += in + ": note: its pixels that are not opaque are composited onto " + ColourText(background) +
                   " (--background)\n";
    }
    // A warning and not a failure: the output is written all the same, and ConvertFile gives the
    // status EXIT_INPUT_INCOMPLETE.
    if (!result.shortfall.empty()) notices += in + ": warning: " + result.shortfall + "\n";
    return notices;
}

// Goes to CloseInput even when OpenInput failed, and for ordinary files too, whose `copy` is still
// as it was constructed.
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

}  // namespace

FileReport FailedReport(const std::string &path, const std::string &problem) {
    FileReport report;
    report.status = EXIT_SOME_FAILED;
    report.notices = path + ": " + problem + "\n";
    return report;
}

FileReport ConvertFile(const ConversionOptions &settings, const std::string &in, const std::string &out) {
    std::string problem;
    Input input;
    if (!OpenInput(in, &input, &problem)) {
        CloseInput(&input);
        return FailedReport(in, problem);
    }
    OutputFile output;
    // Prepared before the conversion starts, so an output that is refused here costs no conversion
    // work.
    if (!PrepareOutput(out, &output, &problem)) {
        CloseInput(&input);
        return FailedReport(out, problem);
    }
    const ConversionRequest request{settings, input.path, WritePath(output), out};
    ConversionResult result;
    bool converted = RunConversion(request, &result);
    if (settings.progress != nullptr) ClearProgress(settings.progress);
    // The output is committed only after a successful conversion. `committed` is therefore false
    // in two cases, and the code below tests `converted` first to pick the message that fits.
    bool committed = converted && CommitOutput(&output, &problem);
    if (!converted) AbandonOutput(&output);
    CloseInput(&input);
    // The failure is put under the name of the file at fault: the input's when the conversion
    // blames it, else the output's.
    if (!converted)
        return result.inputAtFault ? FailedReport(in, result.problem)
                                   : FailedReport(out, OutputWriteProblem(output, result.problem));
    if (!committed) return FailedReport(out, problem);
    FileReport report;
    report.status = result.shortfall.empty() ? EXIT_ALL_SUCCEEDED : EXIT_INPUT_INCOMPLETE;
    report.notices = PixelDataNotices(in, result, settings.pngSteps.background);
    report.summary = in + " -> " + out + ": " + TargetText(result, *settings.kind) + "\n";
    // With the picture on standard output, a summary printed there would land among the picture's
    // bytes.
    report.summaryOnStandardError = output.toStandardOutput;
    return report;
}

void PrintFileReport(const FileReport &report, bool quiet) {
    // What went before on standard output stays before, where both streams
    // go to one place.
    if (!report.notices.empty()) std::fflush(stdout);
    // Notices are printed even when `quiet`. A failed report has an empty summary, so the line
    // after this one then writes nothing.
    std::fputs(report.notices.c_str(), stderr);
    if (!quiet) std::fputs(report.summary.c_str(), report.summaryOnStandardError ? stderr : stdout);
}
