// flthost's PNG path on hostile input: the PNG file is read by flthost's
// reader, its target chosen by flthost's policy, and its rows saved through
// the bitmap writer, the host adapter and the module, linked in as its shared
// object would be, with the reference kernel on real files. An input that is
// no PNG file goes through flthost's look at a bitmap's headers and the
// module's load instead. Input layout:
//
//   0      bits 0-1: the bitmap kind (bmp, bmp-rle, os2, os2v2); bits 2-4:
//          the depth asked for, one of DEPTHS; bit 5: 16-bit channels
//          reduced to 8; bit 6: pixels that are not opaque composited
//   1..    the PNG file
//
// A conversion that succeeds must leave a bitmap that the module loads with
// the layout written; one that fails must say why. The pixel limit keeps
// every picture's rows in memory. Every input must leave no file handle and
// no memory block of the kernel behind.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "adapter/module_calls.h"
#include "conversion/conversion.h"
#include "conversion/memory_budget.h"
#include "imgkernel_extras.h"

namespace {

constexpr const char *BITMAP_KINDS[] = {"bmp", "bmp-rle", "os2", "os2v2"};
constexpr int32_t DEPTHS[] = {0, 1, 4, 8, 16, 24, 32, 0};
constexpr uint64_t PIXEL_LIMIT = uint64_t{1} << 20;

void Require(bool condition, const char *what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

struct Files {
    std::string folder;
    std::string input;
    std::string output;
};

const Files &Scratch();

void RemoveScratch() {
    std::remove(Scratch().input.c_str());
    std::remove(Scratch().output.c_str());
    rmdir(Scratch().folder.c_str());
}

// A folder of the fuzz target's own, gone when it ends.
const Files &Scratch() {
    static Files files = [] {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/png-fuzz-XXXXXX";
        Require(mkdtemp(pattern.data()) != nullptr, "no scratch folder");
        return Files{pattern, pattern + "/in.png", pattern + "/out.bmp"};
    }();
    static const bool removedAtExit = std::atexit(RemoveScratch) == 0;
    Require(removedAtExit, "no removal at exit");
    return files;
}

const FilterModule &Module() {
    static FilterModule module = [] {
        FilterModule opened;
        std::string problem;
        Require(OpenFilterModule(&opened, &problem), "the module is not there");
        return opened;
    }();
    return module;
}

void WriteInput(const uint8_t *data, size_t size) {
    std::FILE *file = std::fopen(Scratch().input.c_str(), "wb");
    Require(file != nullptr, "the input could not be written");
    Require(std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0, "the input could not be written");
}

// The saved bitmap, loaded again, has the layout the conversion says it wrote.
void CheckWritten(const ConversionResult &result) {
    Image loaded;
    std::string problem;
    Require(LoadBitmapFile(Module(), Scratch().output, &loaded, &problem) == FLT_OK,
            "the bitmap written does not load");
    const Image &written = result.written;
    Require(loaded.width == written.width && loaded.height == written.height && loaded.depth == written.depth,
            "the bitmap loaded is not the one written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint32_t options = data[0];
    WriteInput(data + 1, size - 1);
    const int32_t blocksBefore = KernelLiveBlockCount();

    ConversionRequest request;
    request.module = &Module();
    request.input = Scratch().input;
    request.output = Scratch().output;
    request.outputName = "out.bmp";
    request.kind = FindOutputKind(BITMAP_KINDS[options & 3u]);
    request.depth = DEPTHS[(options >> 2) & 7u];
    request.budget = SMALLEST_MEMORY_BUDGET;
    request.pixelLimit = PIXEL_LIMIT;
    request.pngSteps = PngSteps{(options & 0x20u) != 0, (options & 0x40u) != 0, Rgb{10, 200, 30}};
    ConversionResult result;
    if (RunConversion(request, &result)) CheckWritten(result);
    else Require(!result.problem.empty(), "a failed conversion said nothing");

    Require(KernelOpenFileCount() == 0, "a file handle was left open");
    Require(KernelLiveBlockCount() == blocksBefore, "a memory block was left");
    std::remove(Scratch().output.c_str());
    return 0;
}
