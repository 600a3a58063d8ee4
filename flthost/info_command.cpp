// flthost info: one line (or JSON object) per file with what fltInfo reports.
// The uncompressed size is flthost's own, in 64 bits; --json adds fltInfo's
// 32-bit field beside it.
#include <cstdio>
#include <string>
#include <vector>

#include "bitmap_file.h"
#include "bitmap_formats.h"
#include "commands.h"
#include "input_paths.h"
#include "json_text.h"
#include "progress.h"
#include "status_text.h"
#include "uncompressed_size.h"

namespace {

// Both values must be 0 to count as unstated; a single 0 is printed, as in "0 x 300 dpi".
std::string ResolutionText(const FltFileInfo &info) {
    if (info.xResolution == 0 && info.yResolution == 0) return "no resolution";
    return std::to_string(info.xResolution) + " x " + std::to_string(info.yResolution) + " dpi";
}

std::string DepthText(int32_t bitsPerPixel) {
    return std::to_string(bitsPerPixel) + (bitsPerPixel == 1 ? " bit" : " bits") + " per pixel";
}

std::string UncompressedSizeText(const FltFileInfo &info) {
    uint64_t bytes = 0;
    // A false return means there is no size to print, so the initial 0 is never shown as one.
    if (!UncompressedSize(info.width, info.height, info.bitsPerPixel, &bytes)) return "no uncompressed size";
    return std::to_string(bytes) + " bytes uncompressed";
}

// The size as a JSON number, or null where there is none.
std::string UncompressedSizeJson(const FltFileInfo &info) {
    uint64_t bytes = 0;
    // The condition is evaluated before either branch, so bytes is filled by the time it is turned
    // into text.
    return UncompressedSize(info.width, info.height, info.bitsPerPixel, &bytes) ? std::to_string(bytes) : "null";
}

std::string InfoLine(const std::string &path, const FltFileInfo &info) {
    return path + ": " + FormatCodeName(info.format) + " (" + std::to_string(info.format) + "), " +
           std::to_string(info.width) + " x " + std::to_string(info.height) + ", " + DepthText(info.bitsPerPixel) +
           ", compression " + info.compressionText + ", " + UncompressedSizeText(info) + ", " + ResolutionText(info);
}

// Names and texts pass through JsonString, since a quote or backslash in a path would otherwise
// break the object. Numbers go in bare.
std::string InfoJson(const std::string &path, const FltFileInfo &info) {
    return "{\"file\": " + JsonString(path) + ", \"format\": " + JsonString(FormatCodeName(info.format)) +
           ", \"formatCode\": " + std::to_string(info.format) + ", \"width\": " + std::to_string(info.width) +
           ", \"height\": " + std::to_string(info.height) + ", \"bitsPerPixel\": " + std::to_string(info.bitsPerPixel) +
           ", \"compression\": " + JsonString(info.compressionText) +
           ", \"uncompressedSize\": " + UncompressedSizeJson(info) +
           ", \"fltInfoUncompressedSize32\": " + std::to_string(info.uncompressedSize) +
           ", \"xResolution\": " + std::to_string(info.xResolution) +
           ", \"yResolution\": " + std::to_string(info.yResolution) + "}";
}

std::string FailureJson(const std::string &path, int32_t status, const std::string &problem) {
    // The name can be null, which a std::string must not be built from, so an empty string takes
    // its place below.
    const char *name = StatusName(status);
    return "{\"file\": " + JsonString(path) + ", \"error\": " + JsonString(problem) +
           ", \"status\": " + std::to_string(status) + ", \"statusName\": " + JsonString(name != nullptr ? name : "") +
           "}";
}

// The status tells which member counts: info when it is FLT_OK, problem otherwise.
struct FileReport {
    FltFileInfo info;
    std::string problem;
    int32_t status;
};

FileReport ExamineFile(const FilterModule &module, const std::string &path) {
    FileReport report;
    report.status = QueryFileInfo(module, path, &report.info, &report.problem);
    return report;
}

// In JSON a failed file still gets its object in the array on standard output; in plain text its
// message goes to standard error.
void PrintReport(const std::string &path, const FileReport &report, bool json, bool first) {
    if (json) {
        std::string object = report.status == FLT_OK ? InfoJson(path, report.info)
                                                     : FailureJson(path, report.status, report.problem);
        // The separator comes before each object but the first, so no comma trails the last. The
        // line end after the last object is left to RunInfo.
        std::printf("%s  %s", first ? "" : ",\n", object.c_str());
    } else if (report.status == FLT_OK) {
        std::printf("%s\n", InfoLine(path, report.info).c_str());
    } else {
        // Sends out the buffered lines first, so that reports and errors keep the order of the
        // files when both streams go to one place.
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", path.c_str(), report.problem.c_str());
    }
}

}  // namespace

// A file that fails does not stop the run: the rest are still examined, and the failure shows in
// the exit status.
int RunInfo(const FilterModule &module, const CommandLine &line) {
    std::vector<std::string> paths = ExpandInputPaths(line.operands);
    // Tested before the opening bracket is printed, so this failure writes nothing to standard
    // output, even with --json.
    if (paths.empty()) {
        std::fprintf(stderr, "flthost info: no files in the folders given\n");
        return EXIT_SOME_FAILED;
    }
    if (line.json) std::printf("[\n");
    Progress progress = StartProgress(paths.size());
    bool allRecognised = true;
    for (size_t i = 0; i < paths.size(); ++i) {
        ShowProgress(&progress, i, paths[i]);
        FileReport report = ExamineFile(module, paths[i]);
        // Progress is cleared before the report is printed, so the two do not share a line.
        ClearProgress(&progress);
        PrintReport(paths[i], report, line.json, i == 0);
        // Once false this stays false, whatever later files report.
        allRecognised = allRecognised && report.status == FLT_OK;
    }
    // The leading line end closes the last object's line; at least one object was printed, as
    // empty paths returned earlier.
    if (line.json) std::printf("\n]\n");
    return allRecognised ? EXIT_ALL_SUCCEEDED : EXIT_SOME_FAILED;
}
