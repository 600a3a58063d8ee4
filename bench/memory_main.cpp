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

#include "bmp_files.h"
#include "counting_kernel.h"
#include "heap_count.h"
#include "module/dll_main.h"
#include "module_host.h"
#include "peers.h"
#include "sample_images.h"

namespace {

constexpr int32_t WIDTH = 256;
constexpr int32_t HEIGHTS[] = {1, 1000, 100000};
constexpr uint32_t READ_BUFFER_SIZES[] = {4096, 65536, 262144, 1048576};
constexpr uint32_t PEAK_READ_BUFFER_SIZE = 65536;
constexpr uint32_t ROW_BUFFER_BYTES_PER_PIXEL = 4;
constexpr const char *MODULE = "module";

struct MemoryFile {
    const char *name;
    SampleKind kind;
    bool compressed;
    bool topDown;  // rows stored top row first, read backwards
};

// clang-format off
constexpr MemoryFile FILES[] = {
    {"rgb24", SampleKind::Photo24, false, false},
    {"rgb24-top-down", SampleKind::Photo24, false, true},
    {"palette8", SampleKind::Palette8, false, false},
    {"natural-rle8", SampleKind::Natural8, true, false},
    {"natural-rle4", SampleKind::Natural4, true, false},
};
// clang-format on

[[noreturn]] void Fail(const std::string &what) {
    std::fprintf(stderr, "bench_memory: %s\n", what.c_str());
    std::exit(1);
}

std::string FilePath(const std::string &directory, const MemoryFile &file, int32_t height, const char *ending) {
    return directory + "/memory-" + file.name + "-" + std::to_string(height) + ending + ".bmp";
}

void WriteFiles(const std::string &directory) {
    for (const MemoryFile &file : FILES) {
        for (int32_t height : HEIGHTS) {
            const StoredImage image = MakeSample(file.kind, WIDTH, height);
            if (!file.compressed) {
                WriteWholeFile(FilePath(directory, file, height, ""),
                               file.topDown ? TopDownBmpFile(image) : PlainBmpFile(image));
                continue;
            }
            WriteWholeFile(FilePath(directory, file, height, ""),
                           RleBmpFile(image, RleEnding::EndOfLineThenEndOfBitmap));
            WriteWholeFile(FilePath(directory, file, height, "-eob"), RleBmpFile(image, RleEnding::EndOfBitmapOnly));
        }
    }
}

// ---- The module's peak, counted by the kernel.

struct CountedLoad {
    int32_t result;
    uint64_t peak;
    bool blocksLeft;
};

CountedLoad CountLoad(const std::string &path, uint32_t readBufferSize) {
    HostImage host{};
    const uint64_t before = CountedLiveBytes();
    RestartPeakCount();
    CountedLoad load{};
    load.result = ModuleLoad(path, readBufferSize, &host);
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
bool ReportCountedPeaks(const std::string &directory) {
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
    for (const MemoryFile &file : FILES) {
        for (int32_t height : HEIGHTS) {
            std::printf("| %s | %s |", file.name, Grouped(static_cast<uint64_t>(height)).c_str());
            for (uint32_t size : READ_BUFFER_SIZES) {
                const CountedLoad load = CountLoad(FilePath(directory, file, height, ""), size);
                const bool exact = load.result == FLT_OK && load.peak == rowBuffer + size && !load.blocksLeft;
                if (!exact)
                    std::fprintf(stderr,
                                 "MEMORY CHECK FAILED: %s, height %d, read buffer %u: fltLoad %d, peak %llu, "
                                 "expected %llu, %s\n",
                                 file.name, height, size, load.result, static_cast<unsigned long long>(load.peak),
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

bool LoadWith(const std::string &codec, const std::string &path) {
    if (codec != MODULE) return FindLoadPeer(codec)->load(path);
    HostImage host{};
    const bool loaded = ModuleLoad(path, PEAK_READ_BUFFER_SIZE, &host) == FLT_OK;
    ReleaseHostImage(&host);
    return loaded;
}

// The most heap bytes that one load of `path` held on top of what was live
// before it, after a load of `warmUp` has made what the codec keeps from
// one load to the next; false when the codec refused the file.
bool HeapPeak(const std::string &codec, const std::string &warmUp, const std::string &path, uint64_t *peak) {
    LoadWith(codec, warmUp);
    const uint64_t before = HeapLiveBytes();
    RestartHeapPeak();
    const bool loaded = LoadWith(codec, path);
    *peak = HeapPeakBytes() - before;
    return loaded;
}

// A codec's peak in KiB on the file, or on its end-of-bitmap variant
// (marked *) when the codec refuses the file itself.
std::string PeakCell(const std::string &directory, const MemoryFile &file, int32_t height, const std::string &codec,
                     bool *variantUsed) {
    uint64_t peak = 0;
    if (HeapPeak(codec, FilePath(directory, file, 1, ""), FilePath(directory, file, height, ""), &peak))
        return Grouped(peak / 1024);
    if (!file.compressed ||
        !HeapPeak(codec, FilePath(directory, file, 1, "-eob"), FilePath(directory, file, height, "-eob"), &peak))
        return "refused";
    *variantUsed = true;
    return Grouped(peak / 1024) + " *";
}

void ReportPeaks(const std::string &directory) {
    std::printf(
        "Peak memory of one load, in KiB: the module's blocks as counted by the kernel, and the most bytes "
        "of the C heap held during the load beyond what was held before it (the image the codec returns "
        "included; for the module, its host's copy of the rows and the kernel's blocks; module read buffer "
        "%s bytes):\n\n",
        Grouped(PEAK_READ_BUFFER_SIZE).c_str());
    std::printf("| file | height | image rows | module, counted | module + host image |");
    for (const LoadPeer &peer : LOAD_PEERS) std::printf(" %s |", peer.name);
    std::printf("\n|---|---:|---:|---:|---:|");
    for (int i = 0; i < LOAD_PEER_COUNT; ++i) std::printf("---:|");
    std::printf("\n");
    bool variantUsed = false;
    for (const MemoryFile &file : FILES) {
        for (int32_t height : HEIGHTS) {
            const uint64_t rows =
                static_cast<uint64_t>(StoredRowBytes(WIDTH, SampleDepth(file.kind))) * static_cast<uint64_t>(height);
            const CountedLoad counted = CountLoad(FilePath(directory, file, height, ""), PEAK_READ_BUFFER_SIZE);
            std::printf("| %s | %s | %s | %s | %s |", file.name, Grouped(static_cast<uint64_t>(height)).c_str(),
                        Grouped(rows / 1024).c_str(), Grouped(counted.peak / 1024).c_str(),
                        PeakCell(directory, file, height, MODULE, &variantUsed).c_str());
            for (const LoadPeer &peer : LOAD_PEERS) {
                const bool reads = !file.compressed || peer.readsRle;
                const std::string cell = reads ? PeakCell(directory, file, height, peer.name, &variantUsed) : "—";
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
    WriteFiles(directory);
    const bool exact = ReportCountedPeaks(directory);
    ReportPeaks(directory);
    DllMain(nullptr, FLT_DLL_PROCESS_DETACH, nullptr);
    return exact ? 0 : 1;
}
