// bench_profile: one of the benchmark's operations, repeated, for a profiler
// to see where its time goes:
//
//   perf record -e cpu-clock -g bench_profile DIRECTORY OPERATION [COUNT]
//   valgrind --tool=callgrind bench_profile DIRECTORY OPERATION [COUNT]
//
// OPERATION is load/FILE/READ-SIZE, an fltLoad of one of bench_speed's
// large files (LARGE_FILES in file_kinds.h: rgb24, palette8, graphics-rle8,
// ...) with that read-buffer size; save/IMAGE, an fltSave of one of its
// images (named as the saves name them: rgb24, rgb555, graphics-rle8, ...);
// or small/SET, one pass over a set of small files (32x32-palette8,
// 256x256-rgb24, ...: small_files.h). It runs COUNT times (10 by default)
// after the image or the files are made, so that the operation outweighs
// the set-up in the profile; a load prints its median time.
//
//   bench_profile DIRECTORY parts/IMAGE [COUNT]
//
// times a save of IMAGE and its parts apart, COUNT times each (15 by
// default), interleaved, and prints the medians: the whole fltSave; the
// host's copy of every row alone; the save's writes (the same counts of the
// same bytes, read back from the file it wrote) replayed through
// KernelWriteFile, which is the calls and the kernel; and within that the
// system, the file written with write() in the kernel's write blocks. What
// the whole takes beyond the copy and the replayed writes is the module's
// own scan of the rows.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adapter/filter_module.h"
#include "bmp_files.h"
#include "file_kinds.h"
#include "imgkernel.h"
#include "machine_limit.h"
#include "module_host.h"
#include "sample_images.h"
#include "small_files.h"

namespace {

constexpr int DEFAULT_COUNT = 10;
constexpr int DEFAULT_PART_COUNT = 15;

[[noreturn]] void Fail(const std::string &what) {
    std::fprintf(stderr, "bench_profile: %s\n", what.c_str());
    std::exit(1);
}

template <typename Operation>
double Milliseconds(Operation operation) {
    const auto start = std::chrono::steady_clock::now();
    operation();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// `what` is FILE/READ-SIZE.
void ProfileLoad(const FilterModule &module, const std::string &directory, const std::string &what, int count) {
    const size_t slash = what.find('/');
    if (slash == std::string::npos) Fail("no read size in load/" + what);
    const std::string name = what.substr(0, slash);
    const uint32_t readBufferSize = static_cast<uint32_t>(std::strtoul(what.c_str() + slash + 1, nullptr, 10));
    const FileKind *kind = FindLargeFile(name);
    if (kind == nullptr) Fail("no file " + name);
    const std::string path = directory + "/profiled-" + name + ".bmp";
    WriteWholeFile(path, FileOfKind(*kind, MakeSample(kind->picture, LARGE_SIDE, LARGE_SIDE)));
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        times.push_back(Milliseconds([&] {
            if (!ModuleLoadOnly(module, path, readBufferSize)) Fail("fltLoad failed");
        }));
    }
    std::printf("load/%s: median of %d, %.3f ms\n", what.c_str(), count, Median(times));
}

// The save of that name, with its image as a load hands it over.
struct ProfiledSave {
    StoredImage image;
    int32_t format;
};

ProfiledSave MakeSave(const std::string &name) {
    const FileKind *kind = FindLargeSave(name);
    if (kind == nullptr) Fail("no image " + name);
    return ProfiledSave{AsLoaded(MakeSample(kind->picture, LARGE_SIDE, LARGE_SIDE)), SaveFormat(*kind)};
}

void SaveOrFail(const FilterModule &module, const std::string &path, const SaveSource &source, int32_t format) {
    std::string problem;
    if (ModuleSave(module, path, source, format, &problem) != FLT_OK) Fail("fltSave: " + problem);
}

void ProfileSave(const FilterModule &module, const std::string &directory, const std::string &name, int count) {
    const ProfiledSave save = MakeSave(name);
    const SaveSource source = MakeSaveSource(&save.image);
    const std::string path = directory + "/profiled-" + name + ".bmp";
    for (int i = 0; i < count; ++i) SaveOrFail(module, path, source, save.format);
}

// ---- A save's parts, timed apart.

// The writes a save made, from the file it wrote: the headers as one write,
// then each row of an uncompressed file, or each code, absolute run and pad
// byte of a compressed one, as the encoders write them.
std::vector<uint32_t> SaveWrites(const std::vector<uint8_t> &file, const StoredImage &image, bool compressed) {
    const uint32_t pixels = PixelDataOffset(file);
    std::vector<uint32_t> writes{pixels};
    if (!compressed) {
        for (int32_t row = 0; row < image.height; ++row) writes.push_back(image.stride);
        return writes;
    }
    const uint32_t pixelsPerByte = image.depth == 4 ? 2 : 1;
    for (size_t at = pixels; at + 2 <= file.size();) {
        const uint32_t first = file[at], second = file[at + 1];
        writes.push_back(2);
        at += 2;
        if (first != 0 || second < 3) continue;
        const uint32_t bytes = (second + pixelsPerByte - 1) / pixelsPerByte;
        writes.push_back(bytes);
        at += bytes;
        if (bytes % 2 != 0) {
            writes.push_back(1);
            ++at;
        }
    }
    return writes;
}

// The writes replayed through the kernel into `path`; a code goes from a
// copy on the stack, as an encoder hands it over.
bool ReplayWrites(const std::string &path, const std::vector<uint8_t> &file, const std::vector<uint32_t> &writes) {
    const int32_t handle = KernelOpenFile(path.c_str(), KERNEL_OPEN_WRITE, KERNEL_MODE_WRITE);
    if (handle < 0) return false;
    bool written = true;
    const uint8_t *bytes = file.data();
    for (uint32_t count : writes) {
        uint8_t code[2];
        std::memcpy(code, bytes, sizeof(code));
        written = written && KernelWriteFile(handle, count == 2 ? code : bytes, count) == static_cast<int32_t>(count);
        bytes += count;
    }
    return KernelCloseFile(handle) == 0 && written;
}

// The host's copy of every row alone, as the save asks for them.
void CopyRows(const StoredImage &image, uint8_t *rowBuffer) {
    for (int32_t row = 0; row < image.height; ++row)
        std::memcpy(rowBuffer, image.rows.data() + static_cast<size_t>(row) * image.stride, image.stride);
}

void ProfileSaveParts(const FilterModule &module, const std::string &directory, const std::string &name, int count) {
    const ProfiledSave save = MakeSave(name);
    const StoredImage &image = save.image;
    const SaveSource source = MakeSaveSource(&image);
    const std::string path = directory + "/parts-" + name + ".bmp";
    const std::string replayed = directory + "/parts-" + name + "-replayed.bmp";
    SaveOrFail(module, path, source, save.format);
    const std::vector<uint8_t> file = ReadWholeFile(path);
    const std::vector<uint32_t> writes = SaveWrites(file, image, save.format == FLT_FMT_BMP_RLE);
    if (!ReplayWrites(replayed, file, writes) || ReadWholeFile(replayed) != file) Fail("the replayed writes differ");

    std::vector<uint8_t> rowBuffer(image.stride);
    std::vector<double> whole, copy, kernel, system;
    for (int i = 0; i < count; ++i) {
        whole.push_back(Milliseconds([&] { SaveOrFail(module, path, source, save.format); }));
        copy.push_back(Milliseconds([&] { CopyRows(image, rowBuffer.data()); }));
        kernel.push_back(Milliseconds([&] {
            if (!ReplayWrites(replayed, file, writes)) Fail("a replayed write failed");
        }));
        system.push_back(Milliseconds([&] {
            if (!LimitSave(replayed, file, KERNEL_WRITE_BLOCK)) Fail("the file could not be written");
        }));
    }
    const double nsPerWrite = 1e6 / static_cast<double>(writes.size());
    const double own = Median(whole) - Median(copy) - Median(kernel);
    std::printf("save/%s: %zu writes, %zu bytes; medians of %d, ms (ns per write)\n", name.c_str(), writes.size(),
                file.size(), count);
    std::printf("  fltSave                                  %8.3f (%5.2f)\n", Median(whole),
                Median(whole) * nsPerWrite);
    std::printf("  the host's copy of the rows              %8.3f\n", Median(copy));
    std::printf("  the writes replayed (calls and kernel)   %8.3f (%5.2f)\n", Median(kernel),
                Median(kernel) * nsPerWrite);
    std::printf("    of which the system, write() alone     %8.3f\n", Median(system));
    std::printf("  the rest: the module's scan of the rows  %8.3f (%5.2f)\n", own, own * nsPerWrite);
}

void ProfileSmallFiles(const FilterModule &module, const std::string &directory, const std::string &name, int count) {
    const std::vector<SmallFileSet> sets = MakeSmallFileSets(directory, SMALL_FILE_COUNT, name);
    if (sets.empty()) Fail("no set " + name);
    for (int i = 0; i < count; ++i) {
        if (!ModulePass(module, sets.front())) Fail("a small load failed");
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3 || argc > 4) Fail("usage: bench_profile DIRECTORY OPERATION [COUNT]");
    const std::string directory = argv[1];
    const std::string operation = argv[2];
    const int count = argc == 4 ? std::atoi(argv[3]) : DEFAULT_COUNT;
    if (count < 1) Fail("the count must be 1 or more");
    FilterModule module{};
    std::string problem;
    if (!OpenFilterModule(&module, &problem)) Fail(problem);
    // As in bench_speed: freed memory stays in the heap, so that no
    // operation pays page faults for the host's image.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    const std::string load = "load/", save = "save/", small = "small/", parts = "parts/";
    if (operation.compare(0, load.size(), load) == 0) {
        ProfileLoad(module, directory, operation.substr(load.size()), count);
    } else if (operation.compare(0, save.size(), save) == 0) {
        ProfileSave(module, directory, operation.substr(save.size()), count);
    } else if (operation.compare(0, parts.size(), parts) == 0) {
        ProfileSaveParts(module, directory, operation.substr(parts.size()), argc == 4 ? count : DEFAULT_PART_COUNT);
    } else if (operation.compare(0, small.size(), small) == 0) {
        ProfileSmallFiles(module, directory, operation.substr(small.size()), count);
    } else {
        Fail("no operation " + operation);
    }
    return 0;
}
