/*
 * Prepares folders of identical small bitmaps and runs load passes over them. Each set keeps the
 * picture its files were encoded from, so a loader's output can be checked against it. The passes
 * walk a set's paths in order and stop at the first failure; an empty set counts as success. The
 * module's two passes share one load routine, and differ only in whether each file is identified
 * first.
 */
#include "small_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "bmp_files.h"
#include "imgkernel_extras.h"
#include "module_host.h"

namespace {

struct SmallKind {
    const char *name;
    SampleKind kind;
    bool compressed;
};

constexpr int32_t SIDES[] = {32, 256};
constexpr SmallKind KINDS[] = {
    {"palette8", SampleKind::Palette8, false},
    {"rgb24", SampleKind::Photo24, false},
    {"graphics-rle8", SampleKind::Graphics8, true},
};

// Creates one level only, so the parent must exist. An existing path is accepted, which lets a
// later run reuse its folders.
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
        for (const SmallKind &kind : KINDS) {
            SmallFileSet set{};
            set.name = std::to_string(side) + "x" + std::to_string(side) + "-" + kind.name;
            // Skipping before MakeSample saves generating unwanted pictures; a name that matches
            // nothing gives an empty result.
            if (!only.empty() && set.name != only) continue;
            set.image = MakeSample(kind.kind, side, side);
            set.compressed = kind.compressed;
            const std::vector<uint8_t> bytes = kind.compressed ? RleBmpFile(set.image, RleEnding::EndOfBitmapOnly)
                                                               : PlainBmpFile(set.image);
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

bool ModuleLoadOnly(const std::string &path, uint32_t readBufferSize) {
    HostImage host{};
    const int32_t result = ModuleLoad(path, readBufferSize, &host);
    // The clean-up runs whether or not the load succeeded, and host starts zeroed so that
    // colorCount can be tested either way. The palette goes first, while host still holds its
    // handle.
    if (host.bitmap.colorCount != 0) KernelDestroyPalette(host.bitmap.palette);
    ReleaseHostImage(&host);
    return result == FLT_OK;
}

bool ModuleIdentifyAndLoad(const std::string &path) {
    const int32_t handle = KernelOpenFile(path.c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READ);
    if (handle < 0) return false;
    FltFileInfo info{};
    FltInfoQuery query{};
    query.fileHandle = handle;
    query.fileInfo = &info;
    const int32_t known = fltInfo(&query);
    // Closed before the result is looked at, so a file that is not recognised leaves no handle
    // open; the load then works from the path.
    KernelCloseFile(handle);
    return known == FLT_OK && ModuleLoadOnly(path);
}

bool ModulePass(const SmallFileSet &set) {
    for (const std::string &path : set.paths) {
        if (!ModuleIdentifyAndLoad(path)) return false;
    }
    return true;
}

bool ModuleLoadPass(const SmallFileSet &set) {
    for (const std::string &path : set.paths) {
        if (!ModuleLoadOnly(path)) return false;
    }
    return true;
}

bool PeerPass(const LoadPeer &peer, const SmallFileSet &set) {
    for (const std::string &path : set.paths) {
        if (!peer.load(path)) return false;
    }
    return true;
}
