// flthost convert: bitmap or PNG in, bitmap or PNG out, with lossless depth
// changes unless a lossy step is asked for, in bounded memory (conversion/conversion.h): one input to
// one output, or many inputs into a folder, several at a time
// (batch_conversion.h), each written as careful tools write their outputs.
#include <algorithm>
#include <cstdio>
#include <string>

#include "commands/batch_conversion.h"
#include "commands/commands.h"
#include "commands/file_conversion.h"
#include "commands/file_names.h"
#include "conversion/memory_budget.h"
#include "platform/processor_count.h"
#include "platform/progress.h"
#include "platform/temporary_files.h"

namespace {

ConversionOptions SettingsOf(const FilterModule &module, const CommandLine &line) {
    ConversionOptions settings;
    settings.module = &module;
    settings.kind = line.format != nullptr ? line.format : &DefaultOutputKind();
    settings.depth = line.depth;
    settings.budget = line.memory != 0 ? line.memory : DEFAULT_MEMORY_BUDGET;
    settings.pixelLimit = line.pixelLimit != 0 ? line.pixelLimit : DEFAULT_PIXEL_LIMIT;
    settings.pngSteps = PngSteps{line.reduceTo8Bits, line.composite, line.background};
    settings.pngLevel = line.pngLevel >= 0 ? line.pngLevel : CHOSEN_PNG_SETTINGS;
    return settings;
}

// A --depth the kind written cannot hold is refused before anything is read.
bool DepthHeld(const ConversionOptions &settings) {
    const std::string problem = settings.depth != 0 ? DepthNotHeld(*settings.kind, settings.depth) : "";
    if (!problem.empty()) std::fprintf(stderr, "flthost convert: %s\n", problem.c_str());
    return problem.empty();
}

int ConvertOne(ConversionOptions settings, const CommandLine &line) {
    const std::string &in = line.operands[0];
    const std::string &out = line.operands[1];
    // The kind --format names, else the one the output's name asks for, else
    // a bitmap.
    const OutputKind *named = out != "-" ? OutputKindOfName(out) : nullptr;
    if (line.format == nullptr && named != nullptr) settings.kind = named;
    const bool namedOther = named != nullptr && !IsBitmapKind(*named) && named != settings.kind;
    if (namedOther) {
        std::fprintf(stderr, "flthost convert: --format chooses the bitmap written, and %s is written as %s\n",
                     out.c_str(), named->name);
        return EXIT_USAGE;
    }
    if (!DepthHeld(settings)) return EXIT_USAGE;
    Progress progress = StartProgress(1, !line.quiet);
    settings.progress = &progress;
    const FileReport report = ConvertFile(settings, in, out);
    PrintFileReport(report, line.quiet);
    return report.status;
}

// Inputs whose outputs would take one name: refused before anything is
// written.
bool ReportNameClashes(const std::vector<BatchFile> &files) {
    std::vector<std::string> outputs;
    for (const BatchFile &file : files) outputs.push_back(file.out);
    const std::vector<NameClash> clashes = FindNameClashes(outputs);
    for (const NameClash &clash : clashes) {
        std::fprintf(stderr, "flthost convert: %s and %s would both be written as %s\n", files[clash.first].in.c_str(),
                     files[clash.second].in.c_str(), files[clash.second].out.c_str());
    }
    return !clashes.empty();
}

int ConvertIntoFolder(const ConversionOptions &settings, const CommandLine &line) {
    const std::string &folder = line.operands.back();
    std::vector<BatchFile> files;
    for (size_t i = 0; i + 1 < line.operands.size(); ++i) {
        const std::string &in = line.operands[i];
        files.push_back(BatchFile{in, NameInFolder(folder, in, FileExtension(*settings.kind))});
    }
    if (!DepthHeld(settings) || ReportNameClashes(files)) return EXIT_USAGE;
    BatchSettings batch;
    batch.file = settings;
    const unsigned wanted = line.jobs != 0 ? line.jobs : AvailableProcessors();
    batch.workers = std::min({wanted, static_cast<unsigned>(std::min<size_t>(files.size(), MOST_JOBS)),
                              MostSharingConversions(settings.budget)});
    batch.quiet = line.quiet;
    batch.folder = folder;
    return RunBatch(batch, files);
}

}  // namespace

int RunConvert(const FilterModule &module, const CommandLine &line) {
    InstallTemporaryRemoval();
    const ConversionOptions settings = SettingsOf(module, line);
    return line.intoFolder ? ConvertIntoFolder(settings, line) : ConvertOne(settings, line);
}
