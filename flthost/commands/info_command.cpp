// flthost info: one line (or JSON object) per file with what fltInfo reports.
// A folder on the command line stands for the files in it. The uncompressed
// size is flthost's own, in 64 bits; --json adds fltInfo's 32-bit field
// beside it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "adapter/module_calls.h"
#include "adapter/status_text.h"
#include "bmp/file_layout.h"
#include "bmp/format_rules.h"
#include "commands/commands.h"
#include "formats/bitmap_input.h"
#include "formats/input_file.h"
#include "formats/output_kinds.h"
#include "formats/png_reader.h"
#include "platform/progress.h"

namespace {

// ---- The files named ----

std::vector<std::string> FilesInDirectory(const std::filesystem::path &directory) {
    std::vector<std::string> files;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code typeError;
        if (entry->is_regular_file(typeError)) files.push_back(entry->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Each operand as it is, or for a directory its regular files sorted by name.
std::vector<std::string> ExpandInputPaths(const std::vector<std::string> &operands) {
    std::vector<std::string> paths;
    for (const std::string &operand : operands) {
        std::error_code error;
        if (!std::filesystem::is_directory(operand, error)) {
            paths.push_back(operand);
            continue;
        }
        std::vector<std::string> files = FilesInDirectory(operand);
        paths.insert(paths.end(), files.begin(), files.end());
    }
    return paths;
}

// ---- What is said about each ----

// ((width * depth + 31) / 32) * 4 bytes per row, times the number of rows
// (a negative height counts its rows, stored top row first). False for a
// negative width, which describes no pixel data, and for a depth outside 0
// to 32, which no bitmap file has.
bool UncompressedSize(int32_t width, int32_t height, int32_t bitsPerPixel, uint64_t *bytes) {
    if (width < 0 || bitsPerPixel < 0 || bitsPerPixel > 32) return false;
    // At most (2^31 - 1) * 4 bytes per row and 2^31 rows: below 2^64.
    uint64_t rowBytes = (static_cast<uint64_t>(width) * static_cast<uint64_t>(bitsPerPixel) + 31) / 32 * 4;
    uint64_t rows = height < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(height)) : static_cast<uint64_t>(height);
    *bytes = rowBytes * rows;
    return true;
}

// Quoted, with quotes, backslashes and control characters escaped.
std::string JsonString(const std::string &text) {
    std::string quoted = "\"";
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string ResolutionText(const FltFileInfo &info) {
    if (info.xResolution == 0 && info.yResolution == 0) return "no resolution";
    return std::to_string(info.xResolution) + " x " + std::to_string(info.yResolution) + " dpi";
}

std::string DepthText(int32_t bitsPerPixel) {
    return std::to_string(bitsPerPixel) + (bitsPerPixel == 1 ? " bit" : " bits") + " per pixel";
}

std::string UncompressedSizeText(const FltFileInfo &info) {
    uint64_t bytes = 0;
    if (!UncompressedSize(info.width, info.height, info.bitsPerPixel, &bytes)) return "no uncompressed size";
    return std::to_string(bytes) + " bytes uncompressed";
}

// The size as a JSON number, or null where there is none.
std::string UncompressedSizeJson(const FltFileInfo &info) {
    uint64_t bytes = 0;
    return UncompressedSize(info.width, info.height, info.bitsPerPixel, &bytes) ? std::to_string(bytes) : "null";
}

// What a file is, by the module's fltInfo for a bitmap (with what its
// headers say besides), or by its header for a PNG file.
struct FileReport {
    int32_t status = FLT_OK;
    std::string problem;
    bool png = false;
    FltFileInfo info{};
    BitmapInspection inspection;
    PngReader reader;
};

// fltInfo's compression text where it describes the code (a code it does
// not call "Run Length", or a run-length code at its own depth), else the
// code and its name.
std::string CompressionText(const FileReport &report) {
    const BitmapInspection &inspection = report.inspection;
    const uint32_t code = inspection.compression;
    PixelCoding coding;
    if (inspection.headerLength == 0 || !InfoNamesRunLength(code) ||
        LoadPixelCoding(static_cast<uint32_t>(inspection.depth), code, &coding))
        return report.info.compressionText;
    return std::to_string(code) + " (" +
           CompressionName(code, static_cast<uint32_t>(inspection.depth), inspection.headerLength) + ")";
}

// What the user should know beside fltInfo's fields: a long header the
// module names by the OS/2 2.x layout, and a file it identifies but will
// not load.
std::string Notes(const FileReport &report) {
    const BitmapInspection &inspection = report.inspection;
    std::string notes;
    if (inspection.headerLength > BMP_LONG_HEADER_SIZE)
        notes += "; the module reads its " + std::to_string(inspection.headerLength) +
                 "-byte header as the OS/2 2.x layout, by its first 64 bytes";
    if (!inspection.refusal.empty()) notes += "; the module does not load it: " + inspection.refusal;
    return notes;
}

std::string InfoLine(const std::string &path, const FileReport &report) {
    const FltFileInfo &info = report.info;
    if (report.png) return path + ": " + DescribePng(report.reader);
    return path + ": " + FormatCodeName(info.format) + " (" + std::to_string(info.format) + "), " +
           std::to_string(info.width) + " x " + std::to_string(info.height) + ", " + DepthText(info.bitsPerPixel) +
           ", compression " + CompressionText(report) + ", " + UncompressedSizeText(info) + ", " +
           ResolutionText(info) + Notes(report);
}

std::string PngJson(const std::string &path, const PngReader &reader) {
    const Image &layout = reader.layout;
    return "{\"file\": " + JsonString(path) + ", \"format\": \"png\", \"width\": " + std::to_string(layout.width) +
           ", \"height\": " + std::to_string(layout.height) + ", \"colourType\": " + JsonString(PngColourKind(reader)) +
           ", \"bitDepth\": " + std::to_string(reader.bitDepth) +
           ", \"interlaced\": " + (reader.interlaced ? "true" : "false") +
           ", \"xResolution\": " + std::to_string(layout.xResolution) +
           ", \"yResolution\": " + std::to_string(layout.yResolution) + "}";
}

std::string InfoJson(const std::string &path, const FileReport &report) {
    if (report.png) return PngJson(path, report.reader);
    const FltFileInfo &info = report.info;
    const BitmapInspection &inspection = report.inspection;
    const std::string refusal = inspection.refusal.empty() ? "null" : JsonString(inspection.refusal);
    return "{\"file\": " + JsonString(path) + ", \"format\": " + JsonString(FormatCodeName(info.format)) +
           ", \"formatCode\": " + std::to_string(info.format) + ", \"width\": " + std::to_string(info.width) +
           ", \"height\": " + std::to_string(info.height) + ", \"bitsPerPixel\": " + std::to_string(info.bitsPerPixel) +
           ", \"compression\": " + JsonString(info.compressionText) +
           ", \"compressionCode\": " + std::to_string(inspection.compression) + ", \"compressionName\": " +
           JsonString(CompressionName(inspection.compression, static_cast<uint32_t>(inspection.depth),
                                      inspection.headerLength)) +
           ", \"headerLength\": " + std::to_string(inspection.headerLength) +
           ", \"uncompressedSize\": " + UncompressedSizeJson(info) +
           ", \"fltInfoUncompressedSize32\": " + std::to_string(info.uncompressedSize) +
           ", \"xResolution\": " + std::to_string(info.xResolution) +
           ", \"yResolution\": " + std::to_string(info.yResolution) + ", \"notLoadedBecause\": " + refusal + "}";
}

std::string FailureJson(const std::string &path, int32_t status, const std::string &problem) {
    const char *name = StatusName(status);
    return "{\"file\": " + JsonString(path) + ", \"error\": " + JsonString(problem) +
           ", \"status\": " + std::to_string(status) + ", \"statusName\": " + JsonString(name != nullptr ? name : "") +
           "}";
}

// The file is opened once by flthost, to tell a PNG file from a bitmap and
// read a bitmap's headers, and once by the kernel for fltInfo.
void ExamineFile(const FilterModule &module, const std::string &path, FileReport *report) {
    InputFile input;
    if (!OpenInputFile(path, &input, &report->problem)) {
        report->status = FLT_ERR_OPEN;
        return;
    }
    if (input.damagedPng) {
        CloseInputFile(&input);
        report->status = FLT_ERR_FORMAT;
        report->problem = DAMAGED_PNG_SIGNATURE;
        return;
    }
    if (input.png) {
        report->png = true;
        // Only the header is read: a picture the conversion needs a step for is described all the same.
        const PngSteps describeAll{true, true, Rgb{0, 0, 0}};
        // The reader takes the file and closes it.
        if (!OpenPngReader(&report->reader, input.file, describeAll, &report->problem)) report->status = FLT_ERR_FORMAT;
        ClosePngReader(&report->reader);
        return;
    }
    report->inspection = InspectBitmap(input.file, input.size);
    CloseInputFile(&input);
    report->status = QueryFileInfo(module, path, &report->info);
    if (report->status == FLT_ERR_OPEN) report->problem = DescribeStatus(report->status, WhyNotOpened(path));
    else if (report->status != FLT_OK)
        report->problem = DescribeStatus(report->status, HeaderRefusal(report->inspection));
}

void PrintReport(const std::string &path, const FileReport &report, bool json, bool first) {
    if (json) {
        std::string object = report.status == FLT_OK ? InfoJson(path, report)
                                                     : FailureJson(path, report.status, report.problem);
        std::printf("%s  %s", first ? "" : ",\n", object.c_str());
    } else if (report.status == FLT_OK) {
        std::printf("%s\n", InfoLine(path, report).c_str());
    } else {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", path.c_str(), report.problem.c_str());
    }
}

}  // namespace

int RunInfo(const FilterModule &module, const CommandLine &line) {
    std::vector<std::string> paths = ExpandInputPaths(line.operands);
    if (paths.empty()) {
        std::fprintf(stderr, "flthost info: no files in the folders given\n");
        return EXIT_SOME_FAILED;
    }
    if (line.json) std::printf("[\n");
    Progress progress = StartProgress(paths.size(), true);
    bool allRecognised = true;
    for (size_t i = 0; i < paths.size(); ++i) {
        ShowProgress(&progress, i, paths[i]);
        FileReport report;
        ExamineFile(module, paths[i], &report);
        ClearProgress(&progress);
        PrintReport(paths[i], report, line.json, i == 0);
        allRecognised = allRecognised && report.status == FLT_OK;
    }
    if (line.json) std::printf("\n]\n");
    return allRecognised ? EXIT_ALL_SUCCEEDED : EXIT_SOME_FAILED;
}
