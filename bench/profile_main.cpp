// bench_profile: one of the benchmark's operations, repeated, for a profiler
// to see where its time goes:
//
//   perf record -e cpu-clock -g bench_profile DIRECTORY OPERATION [COUNT]
//   valgrind --tool=callgrind bench_profile DIRECTORY OPERATION [COUNT]
//
// OPERATION is load/FILE/READ-SIZE, an fltLoad of one of bench_speed's
// 4096 x 4096 uncompressed files (rgb24, rgb32, palette8, rgb565) with that
// read-buffer size; save/IMAGE, an fltSave of one of its images (rgb24,
// rgb32, palette8, rgb555, graphics-rle8, natural-rle8, graphics-rle4,
// natural-rle4); or small/SET, one pass over a set of 10 000 small files
// (32x32-palette8, 256x256-rgb24, ...: small_files.h). It runs
// COUNT times (10 by default) after the image or the files are made, so that
// the operation outweighs the set-up in the profile.
#include <malloc.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bmp_files.h"
#include "imgkernel_extras.h"
#include "module_host.h"
#include "sample_images.h"
#include "small_files.h"

namespace {

constexpr int32_t SIDE = 4096;
constexpr int32_t SMALL_FILE_COUNT = 10000;
constexpr int DEFAULT_COUNT = 10;

struct ProfiledImage {
    const char *name;
    SampleKind kind;
    bool compressed;
};

constexpr ProfiledImage LOAD_IMAGES[] = {
    {"rgb24", SampleKind::Photo24, false},
    {"rgb32", SampleKind::Photo32, false},
    {"palette8", SampleKind::Palette8, false},
    {"rgb565", SampleKind::Rgb565, false},
};

constexpr ProfiledImage SAVE_IMAGES[] = {
    {"rgb24", SampleKind::Photo24, false},          {"rgb32", SampleKind::Photo32, false},
    {"palette8", SampleKind::Palette8, false},      {"rgb555", SampleKind::Rgb565, false},
    {"graphics-rle8", SampleKind::Graphics8, true}, {"natural-rle8", SampleKind::Natural8, true},
    {"graphics-rle4", SampleKind::Graphics4, true}, {"natural-rle4", SampleKind::Natural4, true},
};

[[noreturn]] void Fail(const std::string &what) {
    std::fprintf(stderr, "bench_profile: %s\n", what.c_str());
    std::exit(1);
}

void ProfileSave(const std::string &directory, const std::string &name, int count) {
    for (const ProfiledImage &save : SAVE_IMAGES) {
        if (name != save.name) continue;
        StoredImage image = MakeSample(save.kind, SIDE, SIDE);
        if (image.bitFields565) image = As555(image);
        SaveHost host = MakeSaveHost(&image);
        const std::string path = directory + "/profiled-" + name + ".bmp";
        for (int i = 0; i < count; ++i) {
            if (ModuleSave(path, &host, save.compressed ? FLT_FMT_BMP_RLE : FLT_FMT_BMP) != FLT_OK)
                Fail("fltSave failed");
        }
        ReleaseSaveHost(&host);
        return;
    }
    Fail("no image " + name);
}

// `what` is FILE/READ-SIZE.
void ProfileLoad(const std::string &directory, const std::string &what, int count) {
    const size_t slash = what.find('/');
    if (slash == std::string::npos) Fail("no read size in load/" + what);
    const std::string name = what.substr(0, slash);
    const uint32_t readBufferSize = static_cast<uint32_t>(std::strtoul(what.c_str() + slash + 1, nullptr, 10));
    for (const ProfiledImage &load : LOAD_IMAGES) {
        if (name != load.name) continue;
        const std::string path = directory + "/profiled-" + name + ".bmp";
        WriteWholeFile(path, PlainBmpFile(MakeSample(load.kind, SIDE, SIDE)));
        for (int i = 0; i < count; ++i) {
            HostImage host{};
            const int32_t result = ModuleLoad(path, readBufferSize, &host);
            if (host.bitmap.colorCount != 0) KernelDestroyPalette(host.bitmap.palette);
            ReleaseHostImage(&host);
            if (result != FLT_OK) Fail("fltLoad failed");
        }
        return;
    }
    Fail("no file " + name);
}

void ProfileSmallFiles(const std::string &directory, const std::string &name, int count) {
    const std::vector<SmallFileSet> sets = MakeSmallFileSets(directory, SMALL_FILE_COUNT, name);
    if (sets.empty()) Fail("no set " + name);
    for (int i = 0; i < count; ++i) {
        if (!ModulePass(sets.front())) Fail("a small load failed");
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3 || argc > 4) Fail("usage: bench_profile DIRECTORY OPERATION [COUNT]");
    const std::string directory = argv[1];
    const std::string operation = argv[2];
    const int count = argc == 4 ? std::atoi(argv[3]) : DEFAULT_COUNT;
    if (count < 1) Fail("the count must be 1 or more");
    // As in bench_speed: freed memory stays in the heap, so that no
    // operation pays page faults for the host's image.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    const std::string load = "load/", save = "save/", small = "small/";
    if (operation.compare(0, load.size(), load) == 0) {
        ProfileLoad(directory, operation.substr(load.size()), count);
    } else if (operation.compare(0, save.size(), save) == 0) {
        ProfileSave(directory, operation.substr(save.size()), count);
    } else if (operation.compare(0, small.size(), small) == 0) {
        ProfileSmallFiles(directory, operation.substr(small.size()), count);
    } else {
        Fail("no operation " + operation);
    }
    return 0;
}
