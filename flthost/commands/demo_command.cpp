// flthost demo: the sample image saved through the module in every format and
// depth that fltSave writes, loaded back and compared, with a PNG preview of
// each loaded image and a table of the results.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "adapter/module_calls.h"
#include "adapter/status_text.h"
#include "commands/commands.h"
#include "commands/demo_images.h"
#include "formats/output_kinds.h"
#include "imgkernel_extras.h"
#include "platform/output_file.h"
#include "platform/progress.h"

namespace {

constexpr char DEFAULT_FOLDER[] = "flthost-demo";
constexpr char OK[] = "ok";

// What one table row needs. A time stays 0 when its step was not reached, so a failed save still
// gives a complete row, with 0.00 as its load time.
struct VariantResult {
    int64_t fileSize;  // -1 when no file was written
    int64_t saveMicroseconds;
    int64_t loadMicroseconds;
    std::string outcome;  // "ok" or what went wrong
};

// The file sizes of the plain bmp files, by depth: the ratio's reference.
struct UncompressedSizes {
    // Indexed by the depth itself, so depth 32 needs the 33rd element. An entry still at 0, or at
    // -1 after a failed save, makes RatioText print "-".
    int64_t byDepth[33];
};

// A monotonic clock: setting the system's time during a save or load cannot distort the span or
// make it negative.
typedef std::chrono::steady_clock Clock;

int64_t MicrosecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

// A format named bmp at depth 8 with ".bmp" gives "bmp-8.bmp" in the folder. Format name and depth
// together must be unique to a variant, or one variant would overwrite another's files.
std::string VariantPath(const std::string &folder, const OutputKind &format, int32_t depth, const char *extension) {
    std::string name = std::string(format.name) + "-" + std::to_string(depth) + extension;
    return (std::filesystem::path(folder) / name).string();
}

// fltInfo must describe the file as it was saved.
std::string CheckFileInfo(const FilterModule &module, const std::string &path, const OutputKind &format,
                          const Image &sample) {
    FltFileInfo info;
    int32_t status = QueryFileInfo(module, path, &info);
    if (status != FLT_OK) return "fltInfo: " + DescribeStatus(status);
    // A run-length file is expected to be reported as FLT_FMT_BMP, with only the compression text
    // "Run Length" telling it apart. The other formats must come back under their own code with
    // "None".
    bool rle = format.moduleFormat == FLT_FMT_BMP_RLE;
    int32_t expectedFormat = rle ? FLT_FMT_BMP : format.moduleFormat;
    const char *expectedText = rle ? "Run Length" : "None";
    if (info.format != expectedFormat || info.width != sample.width || info.height != sample.height ||
        info.bitsPerPixel != sample.depth || std::strcmp(info.compressionText, expectedText) != 0) {
        return "fltInfo reports format " + std::to_string(info.format) + ", " + std::to_string(info.width) + " x " +
               std::to_string(info.height) + ", " + std::to_string(info.bitsPerPixel) + " bits, " +
               info.compressionText;
    }
    return "";
}

// A load or save must give back every file handle and memory block it took.
std::string CheckKernelBalance(int32_t filesBefore, int32_t blocksBefore) {
    // Differences from the counts taken earlier, so handles and blocks that were already in use do
    // not count. A negative difference, more given back than taken, is reported too.
    int32_t files = KernelOpenFileCount() - filesBefore;
    int32_t blocks = KernelLiveBlockCount() - blocksBefore;
    if (files == 0 && blocks == 0) return "";
    return std::to_string(files) + " file handles and " + std::to_string(blocks) + " memory blocks left behind";
}

// Saves, loads, then checks in a fixed order: pixels, fltInfo, kernel balance, preview. Each check
// runs only while `finding` is empty, so the outcome names the first problem and later ones go
// untold.
VariantResult RunVariant(const FilterModule &module, const std::string &folder, const OutputKind &format,
                         const Image &sample) {
    VariantResult result{-1, 0, 0, OK};
    std::string bitmapPath = VariantPath(folder, format, sample.depth, ".bmp");
    // Counted before the save, so that the balance checked below spans the save, the load and the
    // fltInfo call together.
    int32_t filesBefore = KernelOpenFileCount();
    int32_t blocksBefore = KernelLiveBlockCount();
    std::string problem;

    Clock::time_point start = Clock::now();
    bool saved = SaveBitmapFile(module, bitmapPath, sample, format.moduleFormat, &problem) == FLT_OK;
    result.saveMicroseconds = MicrosecondsSince(start);
    if (!saved) {
        DiscardOutput(bitmapPath);
        result.outcome = "save failed: " + problem;
        return result;
    }
    std::error_code error;
    // The overload with an error code does not throw. On failure it returns the largest uintmax_t,
    // which the cast turns into -1, the mark for no file.
    result.fileSize = static_cast<int64_t>(std::filesystem::file_size(bitmapPath, error));

    Image loaded;
    start = Clock::now();
    bool wasLoaded = LoadBitmapFile(module, bitmapPath, &loaded, &problem) == FLT_OK;
    result.loadMicroseconds = MicrosecondsSince(start);
    if (!wasLoaded) {
        // The size is already stored, so a file that fails to load still shows its size and ratio
        // in the table.
        result.outcome = "load failed: " + problem;
        return result;
    }
    std::string finding = DescribeDifference(sample, loaded);
    if (finding.empty()) finding = CheckFileInfo(module, bitmapPath, format, sample);
    if (finding.empty()) finding = CheckKernelBalance(filesBefore, blocksBefore);
    // The preview is drawn from the loaded image, not from the sample, and only once the checks
    // above have passed. Failing to write it fails the variant like any other finding.
    if (finding.empty() && !WriteImageFile(*FindOutputKind("png"), VariantPath(folder, format, sample.depth, ".png"),
                                           loaded, OutputSettings{}, &problem))
        finding = "preview not written: " + problem;
    if (!finding.empty()) result.outcome = finding;
    return result;
}

std::string Milliseconds(int64_t microseconds) {
    char text[32];
    // Truncated to hundredths, not rounded: 12345 microseconds give 12 and 345 / 10 = 34, so
    // "12.34". The zero padding makes 1050 "1.05" rather than "1.5".
    std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(microseconds / 1000),
                  static_cast<long long>(microseconds % 1000 / 10));
    return text;
}

// Uncompressed size against this file's size, to two decimals, in integers
// so that every build prints the same.
std::string RatioText(int64_t uncompressed, int64_t size) {
    // Covers the -1 of a missing file, and keeps a zero size from becoming the divisor below.
    if (uncompressed <= 0 || size <= 0) return "-";
    // Adding half the divisor rounds to the nearest hundredth: 200 bytes against 300 give (20000 +
    // 150) / 300 = 67, printed "0.67:1", where plain division would give 66.
    int64_t hundredths = (uncompressed * 100 + size / 2) / size;
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld:1", static_cast<long long>(hundredths / 100),
                  static_cast<long long>(hundredths % 100));
    return text;
}

void PrintRow(const OutputKind &format, int32_t depth, const VariantResult &result, int64_t uncompressed) {
    std::string size = result.fileSize < 0 ? "-" : std::to_string(result.fileSize);
    // The column widths repeat those of the heading that RunDemo prints, so the two must change
    // together.
    std::printf("%-8s  %5d  %9s  %7s  %8s  %8s  %s\n", format.name, static_cast<int>(depth), size.c_str(),
                RatioText(uncompressed, result.fileSize).c_str(), Milliseconds(result.saveMicroseconds).c_str(),
                Milliseconds(result.loadMicroseconds).c_str(), result.outcome.c_str());
}

int CountVariants() {
    int count = 0;
    for (const OutputKind &format : OutputKinds()) {
        // The same filter as the loop in RunDemo; if they differed, the progress total would not
        // match the variants run.
        if (IsBitmapKind(format)) count += static_cast<int>(format.depths.size());
    }
    return count;
}

}  // namespace

int RunDemo(const FilterModule &module, const CommandLine &line) {
    std::string folder = line.operands.empty() ? DEFAULT_FOLDER : line.operands[0];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // A folder that already exists is no error, so the demo can be run again into the same one.
    if (error) {
        std::fprintf(stderr, "%s: the folder could not be made (%s)\n", folder.c_str(), error.message().c_str());
        return EXIT_SOME_FAILED;
    }
    std::printf(
        "A %d x %d sample image saved through the module in every format and depth it writes,\n"
        "loaded back and compared. Files and PNG previews: %s\n\n",
        static_cast<int>(SAMPLE_WIDTH), static_cast<int>(SAMPLE_HEIGHT), folder.c_str());
    std::printf("%-8s  %5s  %9s  %7s  %8s  %8s  %s\n", "variant", "depth", "file size", "ratio", "save ms", "load ms",
                "result");

    UncompressedSizes uncompressed{};
    Progress progress = StartProgress(static_cast<size_t>(CountVariants()), true);
    size_t done = 0;
    bool allOk = true;
    for (const OutputKind &format : OutputKinds()) {
        if (!IsBitmapKind(format)) continue;
        for (int32_t depth : format.depths) {
            ShowProgress(&progress, done++, std::string(format.name) + " " + std::to_string(depth));
            Image sample;
            std::string problem;
            // Without a sample there is nothing to save: the variant gets a failed row and the
            // loop goes on to the next.
            VariantResult result = MakeSampleImage(depth, &sample, &problem)
                                       ? RunVariant(module, folder, format, sample)
                                       : VariantResult{-1, 0, 0, "no sample: " + problem};
            // Stored before the row is printed, so a plain bmp row shows "1.00:1". A variant
            // listed in OutputKinds() ahead of the plain bmp of its depth would find 0 here and
            // show "-", so the ratios depend on the table's order.
            if (format.moduleFormat == FLT_FMT_BMP) uncompressed.byDepth[depth] = result.fileSize;
            ClearProgress(&progress);
            PrintRow(format, depth, result, uncompressed.byDepth[depth]);
            // Compares the text, since `outcome` is a std::string. One failure settles the exit
            // status but does not stop the loop.
            allOk = allOk && result.outcome == OK;
        }
    }
    std::printf(
        "\nratio: the plain bmp file of the same depth against this file.\n"
        "%s\n",
        allOk ? "Every variant came back pixel for pixel." : "Some variants did not come back intact.");
    return allOk ? EXIT_ALL_SUCCEEDED : EXIT_SOME_FAILED;
}
