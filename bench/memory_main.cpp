// bench_memory: the module's memory during a load, counted by a kernel of
// its own, with the peak memory of the other codecs' loads beside it.
//
//   bench_memory DIRECTORY
//
// Writes the report's memory section (Markdown) to standard output. For
// every file, height and read-buffer size the module's peak must be exactly
// its row buffer plus its read buffer, with nothing left allocated after
// the load; any other count fails the run (exit status 1).
//
// The peaks beside it, the module's included, are counted on the C heap of
// the process (heap_count.h), the image each codec returns included: the
// most bytes held during one load beyond those held before it, after a
// warm-up load of a one-row file of the same kind, so that what a codec
// sets up once and keeps is not counted.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "adapter/filter_module.h"
#include "bmp_files.h"
#include "counting_kernel.h"
#include "file_kinds.h"
#include "heap_count.h"
#include "module/dll_main.h"
#include "module_host.h"
#include "peers.h"
#include "sample_images.h"

namespace {

constexpr int32_t WIDTH = 256;
constexpr int32_t HEIGHTS[] = {1, 1000, 100000};
constexpr uint32_t PEAK_READ_BUFFER_SIZE = 65536;
constexpr uint32_t ROW_BUFFER_BYTES_PER_PIXEL = 4;
// A file of each way the module takes rows from a file: in file order, top
// row first (read backwards), through a palette and decoded from RLE8 and
// RLE4.
constexpr const FileKind *FILES[] = {&RGB24, &RGB24_TOP_DOWN, &PALETTE8, &NATURAL_RLE8, &NATURAL_RLE4};

[[noreturn]] void Fail(const std::string &what) {
    std::fprintf(stderr, "bench_memory: %s\n", what.c_str());
    std::exit(1);
}

std::string FilePath(const std::string &directory, const FileKind &file, int32_t height, const char *ending) {
    return directory + "/memory-" + file.name + "-" + std::to_string(height) + ending + ".bmp";
}

// An RLE file also with the end-of-bitmap code in place of the last
// end-of-line ("-eob"), for the codecs that refuse the file itself.
void WriteFiles(const std::string &directory) {
    for (const FileKind *file : FILES) {
        for (int32_t height : HEIGHTS) {
            const StoredImage image = MakeSample(file->picture, WIDTH, height);
            WriteWholeFile(FilePath(directory, *file, height, ""), FileOfKind(*file, image));
            if (Compressed(*file))
                WriteWholeFile(FilePath(directory, *file, height, "-eob"),
                               FileOfKind(*file, image, RleEnding::EndOfBitmapOnly));
        }
    }
}

// ---- The module's peak, counted by the kernel.

struct CountedLoad {
    int32_t result;
    uint64_t peak;
    bool blocksLeft;
};

CountedLoad CountLoad(const FilterModule &module, const std::string &path, uint32_t readBufferSize) {
    HostImage host{};
    std::string problem;
    const uint64_t before = CountedLiveBytes();
    RestartPeakCount();
    CountedLoad load{};
    load.result = ModuleLoad(module, path, readBufferSize, &host, &problem);
    load.peak = CountedPeakBytes() - before;
    load.blocksLeft = CountedLiveBytes() != before;
    ReleaseHostImage(&host);
    return load;
}

std::string Grouped(uint64_t value) {
    std::string digits = std::to_string(value);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, " ");
    return digits;
}

// One table row per file and height, one column per read-buffer size;
// false when any count is not the row buffer plus the read buffer.
bool ReportCountedPeaks(const FilterModule &module, const std::string &directory) {
    const uint64_t rowBuffer = ROW_BUFFER_BYTES_PER_PIXEL * WIDTH;
    std::printf(
        "Peak of the blocks the module holds during one load, in bytes, counted by the kernel "
        "(files %d pixels wide; row buffer 4 x width = %s bytes):\n\n",
        WIDTH, Grouped(rowBuffer).c_str());
    std::printf("| file | height |");
    for (uint32_t size : READ_BUFFER_SIZES) std::printf(" read buffer %s |", Grouped(size).c_str());
    std::printf("\n|---|---:|");
    for (size_t i = 0; i < std::size(READ_BUFFER_SIZES); ++i) std::printf("---:|");
    std::printf("\n");
    bool allExact = true;
    int loads = 0;
    for (const FileKind *file : FILES) {
        for (int32_t height : HEIGHTS) {
            std::printf("| %s | %s |", file->name, Grouped(static_cast<uint64_t>(height)).c_str());
            for (uint32_t size : READ_BUFFER_SIZES) {
                const CountedLoad load = CountLoad(module, FilePath(directory, *file, height, ""), size);
                const bool exact = load.result == FLT_OK && load.peak == rowBuffer + size && !load.blocksLeft;
                if (!exact)
                    std::fprintf(stderr,
                                 "MEMORY CHECK FAILED: %s, height %d, read buffer %u: fltLoad %d, peak %llu, "
                                 "expected %llu, %s\n",
                                 file->name, height, size, load.result, static_cast<unsigned long long>(load.peak),
                                 static_cast<unsigned long long>(rowBuffer + size),
                                 load.blocksLeft ? "blocks left after the load" : "nothing left after the load");
                std::printf(" %s%s |", Grouped(load.peak).c_str(), exact ? "" : " **WRONG**");
                allExact = allExact && exact;
                ++loads;
            }
            std::printf("\n");
        }
    }
    std::printf("\n%s\n\n", allExact ? ("Checked: in all " + std::to_string(loads) +
                                        " loads the peak is exactly row buffer + read buffer, whatever the height, "
                                        "and nothing is left allocated after the load.")
                                           .c_str()
                                     : "**CHECK FAILED: the peak is not row buffer + read buffer.**");
    return allExact;
}

// ---- Peaks of the codecs, counted on the C heap.

// A load with a codec, or with the module where `codec` is null.
struct Loader {
    const FilterModule *module;
    const Codec *codec;
};

bool LoadWith(const Loader &loader, const std::string &path) {
    if (loader.codec != nullptr) return loader.codec->load(path);
    return ModuleLoadOnly(*loader.module, path, PEAK_READ_BUFFER_SIZE);
}

// The most heap bytes that one load of `path` held on top of what was live
// before it, after a load of `warmUp` has made what the codec keeps from
// one load to the next; false when the codec refused the file.
bool HeapPeak(const Loader &loader, const std::string &warmUp, const std::string &path, uint64_t *peak) {
    LoadWith(loader, warmUp);
    const uint64_t before = HeapLiveBytes();
    RestartHeapPeak();
    const bool loaded = LoadWith(loader, path);
    *peak = HeapPeakBytes() - before;
    return loaded;
}

// A codec's peak in KiB on the file, or on its end-of-bitmap variant
// (marked *) when the codec refuses the file itself.
std::string PeakCell(const std::string &directory, const FileKind &file, int32_t height, const Loader &loader,
                     bool *variantUsed) {
    uint64_t peak = 0;
    if (HeapPeak(loader, FilePath(directory, file, 1, ""), FilePath(directory, file, height, ""), &peak))
        return Grouped(peak / 1024);
    if (!Compressed(file) ||
        !HeapPeak(loader, FilePath(directory, file, 1, "-eob"), FilePath(directory, file, height, "-eob"), &peak))
        return "refused";
    *variantUsed = true;
    return Grouped(peak / 1024) + " *";
}

void ReportPeaks(const FilterModule &module, const std::string &directory) {
    std::printf(
        "Peak memory of one load, in KiB: the module's blocks as counted by the kernel, and the most bytes "
        "of the C heap held during the load beyond what was held before it (the image the codec returns "
        "included; for the module, its host's copy of the rows and the kernel's blocks; module read buffer "
        "%s bytes):\n\n",
        Grouped(PEAK_READ_BUFFER_SIZE).c_str());
    std::printf("| file | height | image rows | module, counted | module + host image |");
    for (const Codec *peer : LoadCodecs()) std::printf(" %s |", peer->name);
    std::printf("\n|---|---:|---:|---:|---:|");
    for (size_t i = 0; i < LoadCodecs().size(); ++i) std::printf("---:|");
    std::printf("\n");
    bool variantUsed = false;
    for (const FileKind *file : FILES) {
        for (int32_t height : HEIGHTS) {
            const uint64_t rows = static_cast<uint64_t>(StoredRowBytes(WIDTH, SampleDepth(file->picture))) *
                                  static_cast<uint64_t>(height);
            const std::string path = FilePath(directory, *file, height, "");
            const CountedLoad counted = CountLoad(module, path, PEAK_READ_BUFFER_SIZE);
            const Loader moduleLoader{&module, nullptr};
            std::printf("| %s | %s | %s | %s | %s |", file->name, Grouped(static_cast<uint64_t>(height)).c_str(),
                        Grouped(rows / 1024).c_str(), Grouped(counted.peak / 1024).c_str(),
                        PeakCell(directory, *file, height, moduleLoader, &variantUsed).c_str());
            for (const Codec *peer : LoadCodecs()) {
                const bool reads = !Compressed(*file) || peer->readsRle;
                const Loader loader{&module, peer};
                const std::string cell = reads ? PeakCell(directory, *file, height, loader, &variantUsed) : "—";
                std::printf(" %s |", cell.c_str());
            }
            std::printf("\n");
        }
    }
    if (variantUsed)
        std::printf(
            "\n\\* refuses the file itself; measured on the same codes with the end-of-bitmap code in place "
            "of the last end-of-line.\n");
    std::printf("\n");
}

}  // namespace

int main(int argc, char **argv) {
    if (DllMain(nullptr, FLT_DLL_PROCESS_ATTACH, nullptr) != 1) Fail("the module did not attach");
    if (argc != 2) Fail("usage: bench_memory DIRECTORY");
    const std::string directory = argv[1];
    FilterModule module{};
    std::string problem;
    if (!OpenFilterModule(&module, &problem)) Fail(problem);
    WriteFiles(directory);
    const bool exact = ReportCountedPeaks(module, directory);
    ReportPeaks(module, directory);
    DllMain(nullptr, FLT_DLL_PROCESS_DETACH, nullptr);
    return exact ? 0 : 1;
}
