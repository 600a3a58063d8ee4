/*
 * Writes sets of small bitmap files and runs timed passes over them. MakeSmallFileSets makes and
 * encodes each picture once, then writes the same bytes under every path of the set. The passes
 * walk those paths in order, so the files must stay on disk until the last pass is done.
 */
#include "small_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "adapter/module_calls.h"
#include "bmp_files.h"
#include "module_host.h"

namespace {

constexpr int32_t SIDES[] = {32, 256};
constexpr const FileKind *KINDS[] = {&PALETTE8, &RGB24, &GRAPHICS_RLE8};

// A directory left by an earlier run is accepted. Only the last part of the path is created, so
// its parent must exist.
void MakeDirectory(const std::string &path) {
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "cannot make %s\n", path.c_str());
        std::exit(1);
    }
}

}  // namespace

std::vector<SmallFileSet> MakeSmallFileSets(const std::string &directory, int32_t count, const std::string &only) {
    std::vector<SmallFileSet> sets;
    for (int32_t side : SIDES) {
        for (const FileKind *kind : KINDS) {
            SmallFileSet set{};
            set.name = std::to_string(side) + "x" + std::to_string(side) + "-" + kind->name;
            // Tested before any picture or file is made, so an unwanted set costs nothing; a name
            // that matches none gives an empty result.
            if (!only.empty() && set.name != only) continue;
            set.kind = kind;
            set.image = MakeSample(kind->picture, side, side);
            const std::vector<uint8_t> bytes = FileOfKind(*kind, set.image, RleEnding::EndOfBitmapOnly);
            set.fileBytes = bytes.size();
            const std::string folder = directory + "/small-" + set.name;
            MakeDirectory(folder);
            for (int32_t i = 0; i < count; ++i) {
                set.paths.push_back(folder + "/" + std::to_string(i) + ".bmp");
                WriteWholeFile(set.paths.back(), bytes);
            }
            sets.push_back(std::move(set));
        }
    }
    return sets;
}

bool ModuleIdentifyAndLoad(const FilterModule &module, const std::string &path) {
    FltFileInfo info{};
    // The load is not tried when the query fails.
    return QueryFileInfo(module, path, &info) == FLT_OK && ModuleLoadOnly(module, path, SMALL_LOAD_READ_BUFFER_SIZE);
}

// A set without paths passes, here and in the two passes below.
bool ModulePass(const FilterModule &module, const SmallFileSet &set) {
    for (const std::string &path : set.paths) {
        if (!ModuleIdentifyAndLoad(module, path)) return false;
    }
    return true;
}

bool ModuleLoadPass(const FilterModule &module, const SmallFileSet &set) {
    for (const std::string &path : set.paths) {
        if (!ModuleLoadOnly(module, path, SMALL_LOAD_READ_BUFFER_SIZE)) return false;
    }
    return true;
}

bool PeerPass(const Codec &codec, const SmallFileSet &set) {
    for (const std::string &path : set.paths) {
        if (!codec.load(path)) return false;
    }
    return true;
}
