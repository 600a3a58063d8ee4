// bench_speed: the filter module's loads and saves, timed through the real
// shared library and the reference kernel, beside the other bitmap codecs
// built in (peers.h) and beside the machine's limit, all in one run so that
// the ratios hold on a shared, noisy machine.
//
//   bench_speed DIRECTORY [SIDE] [--benchmark_... options]
//
// The files are made in DIRECTORY (best a memory file system: the file
// system is not what is measured), SIDE × SIDE pixels (LARGE_SIDE by
// default), and beside them sets of small files (small_files.h), each
// loaded once per timing.
// Every codec is checked pixel for pixel on what it is timed on first; a
// codec that fails a file is not timed on it, and the check's outcome is in
// the report's context either way, beside the names the report's tables
// take (report_context.h).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "adapter/filter_module.h"
#include "bmp_files.h"
#include "file_kinds.h"
#include "image_checks.h"
#include "machine_limit.h"
#include "module_host.h"
#include "peers.h"
#include "report_context.h"
#include "sample_images.h"
#include "small_files.h"

namespace {

// Repetitions of each figure, which is their median: a single timing on a
// shared machine is disturbed now and then, the median of many is steady
// from one run to the next. The other codecs' RLE loads are far slower than
// the rest and are repeated less, to keep the run's length in bounds; a
// small-file figure is a pass over a whole set.
constexpr int REPETITIONS = 31;
constexpr int SLOW_PEER_REPETITIONS = 7;
constexpr int SMALL_REPETITIONS = 11;

struct LoadFile {
    const FileKind *kind;
    StoredImage original;  // as the file stores it
    StoredImage hostRows;  // as a load hands it to the host (AsLoaded)
    std::string directory;
    std::string path;
    uint32_t pixelOffset;
    uint64_t bytes;
};

struct SaveCase {
    std::string name;
    bool compressed;
    int32_t format;
    SaveSource source;                 // the image as a load hands it over
    std::vector<uint8_t> moduleBytes;  // the module's file: what the limit writes
};

// Peer images prepared for saving, released after the run.
struct PreparedSave {
    const Codec *peer;
    void *image;
};

void Note(const std::string &key, const std::string &value) {
    benchmark::AddCustomContext(key, value);
}

[[noreturn]] void Fail(const std::string &what) {
    std::fprintf(stderr, "bench_speed: %s\n", what.c_str());
    std::exit(1);
}

// Every codec allocates its image anew for each load. With freed memory
// kept in the heap, never handed back to the system and never mapped
// afresh, no timed operation pays page faults for it, whichever codec runs.
void KeepFreedMemory() {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

// One operation per timing, repeated: the figure is the median.
benchmark::internal::Benchmark *Timed(benchmark::internal::Benchmark *benchmark, int repetitions) {
    return benchmark->Iterations(1)->Repetitions(repetitions)->UseRealTime()->Unit(benchmark::kMillisecond);
}

// ---- Files.

LoadFile MakeLoadFile(const std::string &directory, int32_t side, const FileKind &kind) {
    LoadFile file{};
    file.kind = &kind;
    file.original = MakeSample(kind.picture, side, side);
    file.hostRows = AsLoaded(file.original);
    file.directory = directory;
    file.path = directory + "/" + kind.name + ".bmp";
    const std::vector<uint8_t> bytes = FileOfKind(kind, file.original);
    WriteWholeFile(file.path, bytes);
    file.pixelOffset = PixelDataOffset(bytes);
    file.bytes = bytes.size();
    return file;
}

std::vector<LoadFile> MakeLoadFiles(const std::string &directory, int32_t side) {
    std::vector<LoadFile> files;
    for (const FileKind *kind : LARGE_FILES) files.push_back(MakeLoadFile(directory, side, *kind));
    return files;
}

// ---- The module's loads: checked byte for byte at every read size.

std::string ModuleLoadDifference(const FilterModule &module, const std::string &path, uint32_t readBufferSize,
                                 const StoredImage &expected) {
    HostImage host{};
    std::string problem;
    const int32_t result = ModuleLoad(module, path, readBufferSize, &host, &problem);
    std::string difference = result != FLT_OK ? problem
                                              : RowDifference(host.pixels, host.width, host.height,
                                                              static_cast<uint32_t>(host.stride), expected);
    ReleaseHostImage(&host);
    return difference;
}

void CheckModuleLoads(const FilterModule &module, const std::vector<LoadFile> &files) {
    for (const LoadFile &file : files) {
        for (uint32_t size : READ_BUFFER_SIZES) {
            const std::string difference = ModuleLoadDifference(module, file.path, size, file.hostRows);
            if (!difference.empty())
                Fail(std::string("the module misreads ") + file.kind->name + " with a read buffer of " +
                     std::to_string(size) + ": " + difference);
        }
    }
}

void TimeModuleLoad(benchmark::State &state, const FilterModule *module, const LoadFile *file,
                    uint32_t readBufferSize) {
    for (auto _ : state) {
        if (!ModuleLoadOnly(*module, file->path, readBufferSize)) state.SkipWithError("fltLoad failed");
    }
    state.counters["bytes"] = static_cast<double>(file->bytes);
}

void TimeLimitLoad(benchmark::State &state, const LoadFile *file, uint32_t readSize) {
    const StoredImage &image = file->hostRows;
    for (auto _ : state) {
        const bool done = Compressed(*file->kind)
                              ? LimitLoadRle(file->path, file->pixelOffset, readSize, image.stride, image.height)
                              : LimitLoadPlain(file->path, file->pixelOffset, readSize, image.stride, image.height);
        if (!done) state.SkipWithError("the limit's read failed");
    }
    state.counters["bytes"] = static_cast<double>(file->bytes);
}

void TimePeerLoad(benchmark::State &state, const Codec *peer, std::string path, uint64_t bytes) {
    for (auto _ : state) {
        if (!peer->load(path)) state.SkipWithError("the codec refused the file");
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The file a peer is timed on: the file itself when the peer reads it
// right; for an RLE file that it misreads, the same codes with the
// end-of-bitmap code in place of the last end-of-line code, when it reads
// that right; otherwise none (empty).
std::string PeerLoadPath(const Codec &peer, const LoadFile &file) {
    const std::string name = file.kind->name;
    const std::string key = "check load " + name + " " + peer.name;
    const std::string difference = RgbDifference(peer.loadRgb(file.path), file.original);
    if (difference.empty()) {
        Note(key, "ok");
        return file.path;
    }
    if (!Compressed(*file.kind)) {
        Note(key, "not timed: " + difference);
        return "";
    }
    const std::string variant = file.directory + "/" + name + "-eob.bmp";
    WriteWholeFile(variant, RleBmpFile(file.original, RleEnding::EndOfBitmapOnly));
    const std::string variantDifference = RgbDifference(peer.loadRgb(variant), file.original);
    if (!variantDifference.empty()) {
        Note(key, "not timed: " + difference +
                      "; with the end-of-bitmap code in place of the last end-of-line: " + variantDifference);
        return "";
    }
    Note(key,
         "timed on the same codes with the end-of-bitmap code in place of the last end-of-line; on the file "
         "itself (last row ended by an end-of-line, then the end-of-bitmap code): " +
             difference);
    return variant;
}

void RegisterLoads(const FilterModule *module, const std::vector<LoadFile> &files) {
    for (const LoadFile &file : files) {
        const bool compressed = Compressed(*file.kind);
        const std::string prefix = std::string("load/") + file.kind->name + "/";
        for (uint32_t size : READ_BUFFER_SIZES) {
            const std::string suffix = "/" + std::to_string(size);
            Timed(benchmark::RegisterBenchmark((prefix + "module" + suffix).c_str(), TimeModuleLoad, module, &file,
                                               size),
                  REPETITIONS);
            Timed(benchmark::RegisterBenchmark((prefix + "limit" + suffix).c_str(), TimeLimitLoad, &file, size),
                  REPETITIONS);
        }
        for (const Codec *peer : LoadCodecs()) {
            if (compressed && !peer->readsRle) continue;
            const std::string path = PeerLoadPath(*peer, file);
            if (path.empty()) continue;
            const uint64_t bytes = ReadWholeFile(path).size();
            Timed(benchmark::RegisterBenchmark((prefix + peer->name).c_str(), TimePeerLoad, peer, path, bytes),
                  compressed ? SLOW_PEER_REPETITIONS : REPETITIONS);
        }
    }
}

// ---- Small files: every file of a set through fltInfo and fltLoad, or
// through the codec's own load, per timing.

void TimeSmallModule(benchmark::State &state, const FilterModule *module, const SmallFileSet *set, bool identify) {
    for (auto _ : state) {
        const bool passed = identify ? ModulePass(*module, *set) : ModuleLoadPass(*module, *set);
        if (!passed) state.SkipWithError("a small load failed");
    }
    state.counters["files"] = static_cast<double>(set->paths.size());
    state.counters["bytes"] = static_cast<double>(set->fileBytes);
}

void TimeSmallPeer(benchmark::State &state, const Codec *peer, const SmallFileSet *set) {
    for (auto _ : state) {
        if (!PeerPass(*peer, *set)) state.SkipWithError("the codec refused a small file");
    }
    state.counters["files"] = static_cast<double>(set->paths.size());
    state.counters["bytes"] = static_cast<double>(set->fileBytes);
}

// The module's rows of the set's first file, compared with the picture.
std::string SmallModuleDifference(const FilterModule &module, const SmallFileSet &set) {
    if (!ModuleIdentifyAndLoad(module, set.paths.front())) return "fltInfo or fltLoad failed";
    return ModuleLoadDifference(module, set.paths.front(), SMALL_LOAD_READ_BUFFER_SIZE, set.image);
}

void RegisterSmallFiles(const FilterModule *module, const std::vector<SmallFileSet> &sets) {
    for (const SmallFileSet &set : sets) {
        const std::string prefix = "small/" + set.name + "/";
        const std::string difference = SmallModuleDifference(*module, set);
        if (!difference.empty()) Fail("the module misreads " + set.name + ": " + difference);
        Timed(benchmark::RegisterBenchmark((prefix + "module").c_str(), TimeSmallModule, module, &set, true),
              SMALL_REPETITIONS);
        Timed(benchmark::RegisterBenchmark((prefix + "module-load-only").c_str(), TimeSmallModule, module, &set, false),
              SMALL_REPETITIONS);
        for (const Codec *peer : LoadCodecs()) {
            if (peer->smallFileCall == nullptr || (Compressed(*set.kind) && !peer->readsRle)) continue;
            const std::string peerDifference = RgbDifference(peer->loadRgb(set.paths.front()), set.image);
            const std::string key = "check small " + set.name + " " + peer->name;
            Note(key, peerDifference.empty() ? "ok" : "not timed: " + peerDifference);
            if (!peerDifference.empty()) continue;
            Timed(benchmark::RegisterBenchmark((prefix + peer->name).c_str(), TimeSmallPeer, peer, &set),
                  SMALL_REPETITIONS);
        }
    }
}

// ---- Saves: each written file is read back and compared with the image.

std::string FileFormatText(const std::vector<uint8_t> &file) {
    static const char *const COMPRESSION[] = {"uncompressed", "RLE8", "RLE4", "bit fields"};
    const uint32_t compression = FileCompression(file);
    return std::to_string(FileDepth(file)) + "-bit " +
           (compression < 4 ? COMPRESSION[compression] : "compression " + std::to_string(compression));
}

// Empty when the saved-file reader (peers.h), or else the module, reads
// the file back as the image; otherwise what was found different.
std::string SavedFileDifference(const FilterModule &module, const std::string &path, const StoredImage &image) {
    const Codec *reader = SavedFileReader();
    std::string readerDifference;
    if (reader != nullptr) {
        readerDifference = RgbDifference(reader->loadRgb(path), image);
        if (readerDifference.empty()) return "";
    }
    const std::string moduleDifference = RgbDifference(ModuleLoadRgb(module, path), image);
    if (moduleDifference.empty()) return "";
    if (reader == nullptr) return "the module reads it back with " + moduleDifference;
    return std::string(reader->name) + " reads it back with " + readerDifference;
}

void TimeModuleSave(benchmark::State &state, const FilterModule *module, const SaveCase *save, std::string path) {
    std::string problem;
    for (auto _ : state) {
        if (ModuleSave(*module, path, save->source, save->format, &problem) != FLT_OK)
            state.SkipWithError(problem.c_str());
    }
    state.counters["bytes"] = static_cast<double>(save->moduleBytes.size());
}

void TimeLimitSave(benchmark::State &state, const SaveCase *save, std::string path) {
    for (auto _ : state) {
        if (!LimitSave(path, save->moduleBytes, KERNEL_WRITE_BLOCK)) state.SkipWithError("the limit's write failed");
    }
    state.counters["bytes"] = static_cast<double>(save->moduleBytes.size());
}

void TimePeerSave(benchmark::State &state, const PreparedSave *prepared, bool rle, std::string path, uint64_t bytes) {
    for (auto _ : state) {
        if (!prepared->peer->save(prepared->image, path, rle)) state.SkipWithError("the codec's save failed");
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

std::vector<SaveCase> MakeSaveCases(const FilterModule &module, const std::vector<LoadFile> &files,
                                    const std::string &directory) {
    std::vector<SaveCase> saves;
    for (const LoadFile &file : files) {
        if (file.kind->savedAs == nullptr) continue;
        SaveCase save{};
        save.name = file.kind->savedAs;
        save.compressed = Compressed(*file.kind);
        save.format = SaveFormat(*file.kind);
        save.source = MakeSaveSource(&file.hostRows);
        const std::string path = directory + "/saved-" + save.name + "-module.bmp";
        std::string problem;
        if (ModuleSave(module, path, save.source, save.format, &problem) != FLT_OK)
            Fail("fltSave of " + save.name + ": " + problem);
        const std::string difference = SavedFileDifference(module, path, *save.source.image);
        if (!difference.empty()) Fail("the module's save of " + save.name + " is wrong: " + difference);
        save.moduleBytes = ReadWholeFile(path);
        saves.push_back(std::move(save));
    }
    return saves;
}

// Whether the codec reads back the file it wrote: noted when it does not.
void NoteOwnReading(const Codec &peer, const SaveCase &save, const std::string &path) {
    const std::string difference = RgbDifference(peer.loadRgb(path), *save.source.image);
    if (!difference.empty())
        Note("check reread " + save.name + " " + peer.name, "its own load of the file it wrote: " + difference);
}

// A peer's save of one image, once, checked; whether it is to be timed.
bool PeerSaveChecked(const FilterModule &module, const Codec &peer, const SaveCase &save, void *image,
                     const std::string &path) {
    const std::string key = "check save " + save.name + " " + peer.name;
    if (image == nullptr || !peer.save(image, path, save.compressed)) {
        Note(key, "not timed: the codec could not save the image");
        return false;
    }
    const std::vector<uint8_t> written = ReadWholeFile(path);
    const std::string difference = SavedFileDifference(module, path, *save.source.image);
    const std::string format = FileFormatText(written);
    const bool compressionKept = !save.compressed || FileCompression(written) == FileCompression(save.moduleBytes);
    if (!difference.empty() || !compressionKept) {
        Note(key, "not timed: wrote " + format + (difference.empty() ? "" : "; " + difference));
        return false;
    }
    Note(key, "ok, wrote " + format);
    NoteOwnReading(peer, save, path);
    return true;
}

void RegisterSaves(const FilterModule *module, const std::vector<SaveCase> &saves, const std::string &directory,
                   std::vector<PreparedSave> *prepared) {
    prepared->reserve(saves.size() * SaveCodecs().size());
    for (const SaveCase &save : saves) {
        const std::string prefix = "save/" + save.name + "/";
        const std::string stem = directory + "/saved-" + save.name + "-";
        Timed(benchmark::RegisterBenchmark((prefix + "module").c_str(), TimeModuleSave, module, &save,
                                           stem + "module.bmp"),
              REPETITIONS);
        Timed(benchmark::RegisterBenchmark((prefix + "limit").c_str(), TimeLimitSave, &save, stem + "limit.bmp"),
              REPETITIONS);
        for (const Codec *peer : SaveCodecs()) {
            if (save.compressed && !(peer->writesRle8 && save.source.image->depth == 8)) continue;
            const std::string path = stem + peer->name + ".bmp";
            prepared->push_back(PreparedSave{peer, peer->prepare(*save.source.image)});
            const PreparedSave *mine = &prepared->back();
            if (!PeerSaveChecked(*module, *peer, save, mine->image, path)) continue;
            const uint64_t bytes = ReadWholeFile(path).size();
            Timed(benchmark::RegisterBenchmark((prefix + peer->name).c_str(), TimePeerSave, mine, save.compressed, path,
                                               bytes),
                  REPETITIONS);
        }
    }
}

void ReleasePrepared(const std::vector<PreparedSave> &prepared) {
    for (const PreparedSave &save : prepared) {
        if (save.image != nullptr) save.peer->release(save.image);
    }
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (argc < 2 || argc > 3) Fail("usage: bench_speed DIRECTORY [SIDE] [--benchmark_... options]");
    const std::string directory = argv[1];
    const int32_t side = argc == 3 ? std::atoi(argv[2]) : LARGE_SIDE;
    if (side < 1) Fail("the side must be 1 or more");
    FilterModule module{};
    std::string problem;
    if (!OpenFilterModule(&module, &problem)) Fail(problem);
    KeepFreedMemory();
    Note("image side", std::to_string(side));

    const std::vector<LoadFile> files = MakeLoadFiles(directory, side);
    CheckModuleLoads(module, files);
    RegisterLoads(&module, files);
    const std::vector<SmallFileSet> smallSets = MakeSmallFileSets(directory, SMALL_FILE_COUNT);
    Note("small files per set", std::to_string(SMALL_FILE_COUNT));
    RegisterSmallFiles(&module, smallSets);
    const std::vector<SaveCase> saves = MakeSaveCases(module, files, directory);
    std::vector<PreparedSave> prepared;
    RegisterSaves(&module, saves, directory, &prepared);
    NoteReportTables(smallSets);

    benchmark::RunSpecifiedBenchmarks();
    ReleasePrepared(prepared);
    benchmark::Shutdown();
    return 0;
}
