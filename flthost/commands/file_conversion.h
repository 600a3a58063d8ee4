// One input converted to one output, as convert does it for each file: the
// output written as careful tools write theirs (platform/output_file.h),
// and what happened told in a report that the caller prints, at once or in
// a batch's order.
#ifndef FLTHOST_COMMANDS_FILE_CONVERSION_H
#define FLTHOST_COMMANDS_FILE_CONVERSION_H

#include <cstdint>
#include <string>

#include "adapter/filter_module.h"
#include "conversion/conversion.h"
#include "conversion/memory_share.h"
#include "formats/output_kinds.h"
#include "platform/progress.h"

struct FileConversionSettings {
    const FilterModule *module = nullptr;
    const OutputKind *kind = nullptr;
    int32_t depth = 0;    // 0: the input's own
    uint64_t budget = 0;  // bytes
    uint64_t pixelLimit = DEFAULT_PIXEL_LIMIT;
    PngSteps pngSteps;  // the lossy steps a PNG input may take, when asked for
    int pngLevel = CHOSEN_PNG_SETTINGS;
    MemoryShare *share = nullptr;  // a batch's budget; null: the budget is the conversion's own
    Progress *progress = nullptr;  // the rows written, when shown
};

struct FileReport {
    int status = 0;                       // the exit status this file alone would give
    std::string notices;                  // for standard error: notes, the early-end warning, the failure
    std::string summary;                  // "IN -> OUT: png, 640 x 480"; empty when it failed
    bool summaryOnStandardError = false;  // the picture went to standard output
};

FileReport ConvertFile(const FileConversionSettings &settings, const std::string &in, const std::string &out);
// The report of a conversion that failed: "PATH: PROBLEM" and status 1.
FileReport FailedReport(const std::string &path, const std::string &problem);
// The summary line is left out when `quiet`.
void PrintFileReport(const FileReport &report, bool quiet);

#endif  // FLTHOST_COMMANDS_FILE_CONVERSION_H
