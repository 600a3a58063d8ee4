// Many small bitmaps, as hosts load them (icons, thumbnails): sets of
// distinct files of one picture each, and one pass over a set through the
// module (fltInfo on a handle the host opened, then fltLoad) or another
// codec (its own load of each file).
#ifndef BENCH_SMALL_FILES_H
#define BENCH_SMALL_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "adapter/filter_module.h"
#include "file_kinds.h"
#include "peers.h"
#include "sample_images.h"

struct SmallFileSet {
    std::string name;  // e.g. "32x32-rgb24"
    const FileKind *kind;
    StoredImage image;
    std::vector<std::string> paths;
    uint64_t fileBytes;  // of each file
};

// One set for each side and kind (or only the one named `only`, when it
// is not empty), `count` files each, made in DIRECTORY/small-NAME/. The RLE8
// files end their last row with the end-of-bitmap code, which every codec
// compared here reads.
std::vector<SmallFileSet> MakeSmallFileSets(const std::string &directory, int32_t count, const std::string &only = "");

// Files in each set, and the read-buffer size the module's small loads ask for.
constexpr int32_t SMALL_FILE_COUNT = 10000;
constexpr uint32_t SMALL_LOAD_READ_BUFFER_SIZE = 65536;

// What a host does with one file: asks fltInfo what it is, on a handle it
// opens with the kernel and closes, then loads it with fltLoad into an
// image of its own, which it releases. False when either call fails.
bool ModuleIdentifyAndLoad(const FilterModule &module, const std::string &path);

// Every file of the set through the module (identified and loaded, or
// loaded only, as a host that knows the format already does), or through
// the codec; false at the first file that fails.
bool ModulePass(const FilterModule &module, const SmallFileSet &set);
bool ModuleLoadPass(const FilterModule &module, const SmallFileSet &set);
bool PeerPass(const Codec &codec, const SmallFileSet &set);

#endif  // BENCH_SMALL_FILES_H
