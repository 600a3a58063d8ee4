// bench_speed: the filter module's loads and saves, timed through the real
// shared library and the reference kernel, beside the other bitmap codecs
// of this machine and beside the machine's limit, all in one run so that
// the ratios hold on a shared, noisy machine.
//
//   bench_speed DIRECTORY [SIDE] [--benchmark_... options]
//
// The files are made in DIRECTORY (best a memory file system: the file
// system is not what is measured), SIDE × SIDE pixels (4096 by default),
// and beside them sets of 10 000 small files (small_files.h), each loaded
// once per timing.
// Every codec is checked pixel for pixel on what it is timed on first; a
// codec that fails a file is not timed on it, and the check's outcome is in
// the report's context either way.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bmp_files.h"
#include "image_checks.h"
#include "imgkernel_extras.h"
#include "machine_limit.h"
#include "module_host.h"
#include "peers.h"
#include "sample_images.h"
#include "small_files.h"

namespace {

constexpr uint32_t READ_BUFFER_SIZES[] = {4096, 65536, 262144, 1048576};
constexpr uint32_t CHECK_READ_BUFFER_SIZE = 65536;
constexpr int32_t DEFAULT_SIDE = 4096;
// Repetitions of each figure: on a shared machine single figures of the
// large files spread by 10 to 20 %, so that 15 repetitions leave their
// medians several percent apart from one run to the next. The other codecs'
// RLE loads, which take 0.2 to 0.7 s each at the default side, are repeated
// less.
constexpr int REPETITIONS = 31;
constexpr int SLOW_PEER_REPETITIONS = 7;
// Small files: passes over a whole set, each 0.05 to 6 s.
constexpr int SMALL_REPETITIONS = 11;
const char *const SMALL_LOAD_PEERS[] = {"stb_image", "SDL2", "FreeImage"};

struct FileKind {
    const char *name;
    SampleKind kind;
    bool compressed;
};

constexpr FileKind LOAD_FILES[] = {
    {"rgb24", SampleKind::Photo24, false},          {"rgb32", SampleKind::Photo32, false},
    {"palette8", SampleKind::Palette8, false},      {"rgb565", SampleKind::Rgb565, false},
    {"graphics-rle8", SampleKind::Graphics8, true}, {"natural-rle8", SampleKind::Natural8, true},
    {"graphics-rle4", SampleKind::Graphics4, true}, {"natural-rle4", SampleKind::Natural4, true},
};

// The first photograph again, stored top row first: its load is timed
// beside the one stored bottom row first.
constexpr FileKind TOP_DOWN_LOAD_FILES[] = {{"rgb24-top-down", SampleKind::Photo24, false}};

struct LoadFile {
    std::string name;
    StoredImage original;  // as the file stores it
    StoredImage hostRows;  // as a load hands it to the host: 5-6-5 turned into 5-5-5
    bool compressed;
    bool topDown;
    std::string directory;
    std::string path;
    uint32_t pixelOffset;
    uint64_t bytes;
};

struct SaveCase {
    std::string name;
    const StoredImage *image;
    bool compressed;
    std::vector<uint8_t> moduleBytes;  // the module's file: what the limit writes
};

// Peer images prepared for saving, released after the run.
struct PreparedSave {
    const SavePeer *peer;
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

void DropPalette(const FltBitmap &bitmap) {
    if (bitmap.colorCount != 0) KernelDestroyPalette(bitmap.palette);
}

// ---- Files.

std::vector<uint8_t> FileBytes(const StoredImage &image, bool compressed, bool topDown) {
    if (compressed) return RleBmpFile(image, RleEnding::EndOfLineThenEndOfBitmap);
    return topDown ? TopDownBmpFile(image) : PlainBmpFile(image);
}

LoadFile MakeLoadFile(const std::string &directory, int32_t side, const FileKind &kind, bool topDown) {
    LoadFile file{};
    file.name = kind.name;
    file.original = MakeSample(kind.kind, side, side);
    file.hostRows = file.original.bitFields565 ? As555(file.original) : file.original;
    file.compressed = kind.compressed;
    file.topDown = topDown;
    file.directory = directory;
    file.path = directory + "/" + kind.name + ".bmp";
    const std::vector<uint8_t> bytes = FileBytes(file.original, kind.compressed, topDown);
    WriteWholeFile(file.path, bytes);
    file.pixelOffset = PixelDataOffset(bytes);
    file.bytes = bytes.size();
    return file;
}

std::vector<LoadFile> MakeLoadFiles(const std::string &directory, int32_t side) {
    std::vector<LoadFile> files;
    for (const FileKind &kind : LOAD_FILES) files.push_back(MakeLoadFile(directory, side, kind, false));
    for (const FileKind &kind : TOP_DOWN_LOAD_FILES) files.push_back(MakeLoadFile(directory, side, kind, true));
    return files;
}

// ---- The module's loads: checked byte for byte at every read size.

std::string ModuleLoadDifference(const std::string &path, uint32_t readBufferSize, const StoredImage &expected) {
    HostImage host{};
    const int32_t result = ModuleLoad(path, readBufferSize, &host);
    std::string difference = result != FLT_OK
                                 ? "fltLoad returned " + std::to_string(result)
                                 : RowDifference(host.pixels, host.bitmap.width, host.bitmap.height,
                                                 static_cast<uint32_t>(host.bitmap.bytesPerLine), expected);
    DropPalette(host.bitmap);
    ReleaseHostImage(&host);
    return difference;
}

void CheckModuleLoads(const std::vector<LoadFile> &files) {
    for (const LoadFile &file : files) {
        for (uint32_t size : READ_BUFFER_SIZES) {
            const std::string difference = ModuleLoadDifference(file.path, size, file.hostRows);
            if (!difference.empty())
                Fail("the module misreads " + file.name + " with a read buffer of " + std::to_string(size) + ": " +
                     difference);
        }
    }
}

void TimeModuleLoad(benchmark::State &state, const LoadFile *file, uint32_t readBufferSize) {
    for (auto _ : state) {
        if (!ModuleLoadOnly(file->path, readBufferSize)) state.SkipWithError("fltLoad failed");
    }
    state.counters["bytes"] = static_cast<double>(file->bytes);
}

void TimeLimitLoad(benchmark::State &state, const LoadFile *file, uint32_t readSize) {
    const StoredImage &image = file->hostRows;
    for (auto _ : state) {
        const bool done = file->compressed
                              ? LimitLoadRle(file->path, file->pixelOffset, readSize, image.stride, image.height)
                              : LimitLoadPlain(file->path, file->pixelOffset, readSize, image.stride, image.height);
        if (!done) state.SkipWithError("the limit's read failed");
    }
    state.counters["bytes"] = static_cast<double>(file->bytes);
}

void TimePeerLoad(benchmark::State &state, const LoadPeer *peer, std::string path, uint64_t bytes) {
    for (auto _ : state) {
        if (!peer->load(path)) state.SkipWithError("the codec refused the file");
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The file a peer is timed on: the file itself when the peer reads it
// right; for an RLE file that it misreads, the same codes with the
// end-of-bitmap code in place of the last end-of-line code, when it reads
// that right; otherwise none (empty).
std::string PeerLoadPath(const LoadPeer &peer, const LoadFile &file) {
    const std::string key = "check load " + file.name + " " + peer.name;
    const std::string difference = RgbDifference(peer.loadRgb(file.path), file.original);
    if (difference.empty()) {
        Note(key, "ok");
        return file.path;
    }
    if (!file.compressed) {
        Note(key, "not timed: " + difference);
        return "";
    }
    const std::string variant = file.directory + "/" + file.name + "-eob.bmp";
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

void RegisterLoads(const std::vector<LoadFile> &files) {
    for (const LoadFile &file : files) {
        const std::string prefix = "load/" + file.name + "/";
        for (uint32_t size : READ_BUFFER_SIZES) {
            const std::string suffix = "/" + std::to_string(size);
            Timed(benchmark::RegisterBenchmark((prefix + "module" + suffix).c_str(), TimeModuleLoad, &file, size),
                  REPETITIONS);
            Timed(benchmark::RegisterBenchmark((prefix + "limit" + suffix).c_str(), TimeLimitLoad, &file, size),
                  REPETITIONS);
        }
        for (const LoadPeer &peer : LOAD_PEERS) {
            if (file.compressed && !peer.readsRle) continue;
            const std::string path = PeerLoadPath(peer, file);
            if (path.empty()) continue;
            const uint64_t bytes = ReadWholeFile(path).size();
            Timed(benchmark::RegisterBenchmark((prefix + peer.name).c_str(), TimePeerLoad, &peer, path, bytes),
                  file.compressed ? SLOW_PEER_REPETITIONS : REPETITIONS);
        }
    }
}

// ---- Small files: every file of a set through fltInfo and fltLoad, or
// through the codec's own load, per timing.

void TimeSmallModule(benchmark::State &state, const SmallFileSet *set, bool identify) {
    for (auto _ : state) {
        if (!(identify ? ModulePass(*set) : ModuleLoadPass(*set))) state.SkipWithError("a small load failed");
    }
    state.counters["files"] = static_cast<double>(set->paths.size());
    state.counters["bytes"] = static_cast<double>(set->fileBytes);
}

void TimeSmallPeer(benchmark::State &state, const LoadPeer *peer, const SmallFileSet *set) {
    for (auto _ : state) {
        if (!PeerPass(*peer, *set)) state.SkipWithError("the codec refused a small file");
    }
    state.counters["files"] = static_cast<double>(set->paths.size());
    state.counters["bytes"] = static_cast<double>(set->fileBytes);
}

// The module's rows of the set's first file, compared with the picture.
std::string SmallModuleDifference(const SmallFileSet &set) {
    if (!ModuleIdentifyAndLoad(set.paths.front())) return "fltInfo or fltLoad failed";
    return ModuleLoadDifference(set.paths.front(), SMALL_LOAD_READ_BUFFER_SIZE, set.image);
}

void RegisterSmallFiles(const std::vector<SmallFileSet> &sets) {
    for (const SmallFileSet &set : sets) {
        const std::string prefix = "small/" + set.name + "/";
        const std::string difference = SmallModuleDifference(set);
        if (!difference.empty()) Fail("the module misreads " + set.name + ": " + difference);
        Timed(benchmark::RegisterBenchmark((prefix + "module").c_str(), TimeSmallModule, &set, true),
              SMALL_REPETITIONS);
        Timed(benchmark::RegisterBenchmark((prefix + "module-load-only").c_str(), TimeSmallModule, &set, false),
              SMALL_REPETITIONS);
        for (const char *name : SMALL_LOAD_PEERS) {
            const LoadPeer *peer = FindLoadPeer(name);
            if (set.compressed && !peer->readsRle) continue;
            const std::string peerDifference = RgbDifference(peer->loadRgb(set.paths.front()), set.image);
            const std::string key = "check small " + set.name + " " + name;
            Note(key, peerDifference.empty() ? "ok" : "not timed: " + peerDifference);
            if (!peerDifference.empty()) continue;
            Timed(benchmark::RegisterBenchmark((prefix + name).c_str(), TimeSmallPeer, peer, &set), SMALL_REPETITIONS);
        }
    }
}

// ---- Saves: each written file is read back and compared with the image.

RgbImage ModuleLoadRgb(const std::string &path) {
    HostImage host{};
    if (ModuleLoad(path, CHECK_READ_BUFFER_SIZE, &host) != FLT_OK) {
        ReleaseHostImage(&host);
        return RgbImage{};
    }
    StoredImage rows{};
    rows.width = host.bitmap.width;
    rows.height = host.bitmap.height;
    rows.depth = host.bitmap.bitsPerPixel;
    rows.stride = static_cast<uint32_t>(host.bitmap.bytesPerLine);
    rows.rows.assign(host.pixels, host.pixels + static_cast<size_t>(rows.stride) * static_cast<size_t>(rows.height));
    if (host.bitmap.colorCount != 0) {
        int32_t entries = 0;
        const uint8_t *palette = KernelPaletteEntries(host.bitmap.palette, &entries);
        rows.palette.assign(palette, palette + entries * 4);
    }
    DropPalette(host.bitmap);
    ReleaseHostImage(&host);
    return RgbImage{rows.width, rows.height, RgbPixels(rows)};
}

std::string FileFormatText(const std::vector<uint8_t> &file) {
    static const char *const COMPRESSION[] = {"uncompressed", "RLE8", "RLE4", "bit fields"};
    const uint32_t compression = FileCompression(file);
    return std::to_string(FileDepth(file)) + "-bit " +
           (compression < 4 ? COMPRESSION[compression] : "compression " + std::to_string(compression));
}

// Empty when gdk-pixbuf, or else the module, reads the file back as the
// image; otherwise what gdk-pixbuf found different.
std::string SavedFileDifference(const std::string &path, const StoredImage &image) {
    const std::string difference = RgbDifference(PixbufLoadRgb(path), image);
    if (difference.empty() || RgbDifference(ModuleLoadRgb(path), image).empty()) return "";
    return "gdk-pixbuf reads it back with " + difference;
}

void TimeModuleSave(benchmark::State &state, const SaveCase *save, std::string path) {
    SaveHost host = MakeSaveHost(save->image);
    const int32_t format = save->compressed ? FLT_FMT_BMP_RLE : FLT_FMT_BMP;
    for (auto _ : state) {
        if (ModuleSave(path, &host, format) != FLT_OK) state.SkipWithError("fltSave failed");
    }
    ReleaseSaveHost(&host);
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

std::vector<SaveCase> MakeSaveCases(const std::vector<LoadFile> &files, const std::string &directory) {
    std::vector<SaveCase> saves;
    for (const LoadFile &file : files) {
        if (file.topDown) continue;  // the same picture as a file saved already
        SaveCase save{};
        save.name = file.hostRows.depth == 16 ? "rgb555" : file.name;
        save.image = &file.hostRows;
        save.compressed = file.compressed;
        const std::string path = directory + "/saved-" + save.name + "-module.bmp";
        SaveHost host = MakeSaveHost(save.image);
        const int32_t result = ModuleSave(path, &host, save.compressed ? FLT_FMT_BMP_RLE : FLT_FMT_BMP);
        ReleaseSaveHost(&host);
        if (result != FLT_OK) Fail("fltSave of " + save.name + " returned " + std::to_string(result));
        const std::string difference = SavedFileDifference(path, *save.image);
        if (!difference.empty()) Fail("the module's save of " + save.name + " is wrong: " + difference);
        save.moduleBytes = ReadWholeFile(path);
        saves.push_back(std::move(save));
    }
    return saves;
}

// Whether the codec reads back the file it wrote: noted when it does not.
void NoteOwnReading(const SavePeer &peer, const SaveCase &save, const std::string &path) {
    const LoadPeer *reader = FindLoadPeer(peer.name);
    if (reader == nullptr) return;
    const std::string difference = RgbDifference(reader->loadRgb(path), *save.image);
    if (!difference.empty())
        Note("check reread " + save.name + " " + peer.name, "its own load of the file it wrote: " + difference);
}

// A peer's save of one image, once, checked; whether it is to be timed.
bool PeerSaveChecked(const SavePeer &peer, const SaveCase &save, void *image, const std::string &path) {
    const std::string key = "check save " + save.name + " " + peer.name;
    if (image == nullptr || !peer.save(image, path, save.compressed)) {
        Note(key, "not timed: the codec could not save the image");
        return false;
    }
    const std::vector<uint8_t> written = ReadWholeFile(path);
    const std::string difference = SavedFileDifference(path, *save.image);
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

void RegisterSaves(const std::vector<SaveCase> &saves, const std::string &directory,
                   std::vector<PreparedSave> *prepared) {
    prepared->reserve(saves.size() * SAVE_PEER_COUNT);
    for (const SaveCase &save : saves) {
        const std::string prefix = "save/" + save.name + "/";
        const std::string stem = directory + "/saved-" + save.name + "-";
        Timed(benchmark::RegisterBenchmark((prefix + "module").c_str(), TimeModuleSave, &save, stem + "module.bmp"),
              REPETITIONS);
        Timed(benchmark::RegisterBenchmark((prefix + "limit").c_str(), TimeLimitSave, &save, stem + "limit.bmp"),
              REPETITIONS);
        for (const SavePeer &peer : SAVE_PEERS) {
            if (save.compressed && !(peer.writesRle8 && save.image->depth == 8)) continue;
            const std::string path = stem + peer.name + ".bmp";
            prepared->push_back(PreparedSave{&peer, peer.prepare(*save.image)});
            const PreparedSave *mine = &prepared->back();
            if (!PeerSaveChecked(peer, save, mine->image, path)) continue;
            const uint64_t bytes = ReadWholeFile(path).size();
            Timed(benchmark::RegisterBenchmark((prefix + peer.name).c_str(), TimePeerSave, mine, save.compressed, path,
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
    const int32_t side = argc == 3 ? std::atoi(argv[2]) : DEFAULT_SIDE;
    if (side < 1) Fail("the side must be 1 or more");
    KeepFreedMemory();
    Note("image side", std::to_string(side));

    const std::vector<LoadFile> files = MakeLoadFiles(directory, side);
    CheckModuleLoads(files);
    RegisterLoads(files);
    const std::vector<SmallFileSet> smallSets = MakeSmallFileSets(directory, SMALL_FILE_COUNT);
    Note("small files per set", std::to_string(SMALL_FILE_COUNT));
    RegisterSmallFiles(smallSets);
    const std::vector<SaveCase> saves = MakeSaveCases(files, directory);
    std::vector<PreparedSave> prepared;
    RegisterSaves(saves, directory, &prepared);

    benchmark::RunSpecifiedBenchmarks();
    ReleasePrepared(prepared);
    benchmark::Shutdown();
    return 0;
}
