// One input converted to one output, as convert does it for each file: the
// output written as careful tools write theirs (platform/output_file.h),
// and what happened told in a report that the caller prints, at once or in
// a batch's order.
#ifndef FLTHOST_COMMANDS_FILE_CONVERSION_H
#define FLTHOST_COMMANDS_FILE_CONVERSION_H

#include <string>

#include "conversion/conversion.h"

struct FileReport {
    int status = 0;                       // the exit status this file alone would give
    std::string notices;                  // for standard error: notes, the early-end warning, the failure
    std::string summary;                  // "IN -> OUT: png, 640 x 480"; empty when it failed
    bool summaryOnStandardError = false;  // the picture went to standard output
};

FileReport ConvertFile(const ConversionOptions &settings, const std::string &in, const std::string &out);
// The report of a conversion that failed: "PATH: PROBLEM" and status 1.
FileReport FailedReport(const std::string &path, const std::string &problem);
// The summary line is left out when `quiet`.
void PrintFileReport(const FileReport &report, bool quiet);

#endif  // FLTHOST_COMMANDS_FILE_CONVERSION_H
