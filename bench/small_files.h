// Many small bitmaps, as hosts load them (icons, thumbnails): sets of
// distinct files of one picture each, and one pass over a set through the
// module (fltInfo on a handle the host opened, then fltLoad) or another
// codec (its own load of each file).
#ifndef BENCH_SMALL_FILES_H
#define BENCH_SMALL_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "peers.h"
#include "sample_images.h"

struct SmallFileSet {
    std::string name;  // e.g. "32x32-rgb24"
    StoredImage image;
    bool compressed;
    std::vector<std::string> paths;
    uint64_t fileBytes;  // of each file
};

// One set for each side and picture (or only the one named `only`, when it
// is not empty), `count` files each, made in DIRECTORY/small-NAME/. The RLE8
// files end their last row with the end-of-bitmap code, which every codec
// compared here reads.
std::vector<SmallFileSet> MakeSmallFileSets(const std::string &directory, int32_t count, const std::string &only = "");

// Files in each set, and the read-buffer size the module's small loads ask for.
constexpr int32_t SMALL_FILE_COUNT = 10000;
constexpr uint32_t SMALL_LOAD_READ_BUFFER_SIZE = 65536;

// What a host does with one file: opens it with the kernel and asks fltInfo
// what it is, closes it, then loads it with fltLoad into an image of its own,
// which it releases (with the palette). False when either call fails.
bool ModuleIdentifyAndLoad(const std::string &path);

// fltLoad alone, as a host that knows the format already does it, into an
// image it releases (with the palette).
bool ModuleLoadOnly(const std::string &path, uint32_t readBufferSize = SMALL_LOAD_READ_BUFFER_SIZE);

// Every file of the set through the module (identified and loaded, or
// loaded only), or through the codec; false at the first file that fails.
bool ModulePass(const SmallFileSet &set);
bool ModuleLoadPass(const SmallFileSet &set);
bool PeerPass(const LoadPeer &peer, const SmallFileSet &set);

#endif  // BENCH_SMALL_FILES_H
