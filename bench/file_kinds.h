// The kinds of bitmap file the benchmark makes, each named here once: its
// picture, how the file stores it, the name its image goes by among the
// saves and the goal of the module's load. Each program takes the kinds it
// uses, in the order of its tables; bench_speed writes their names into its
// output, which the report reads.
#ifndef BENCH_FILE_KINDS_H
#define BENCH_FILE_KINDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "bmp_files.h"
#include "sample_images.h"

enum class Storage : uint8_t { BottomUp, TopDown, Rle };

struct FileKind {
    const char *name;
    SampleKind picture;
    Storage storage;
    // The name of the image that a save writes, the picture as a load hands
    // it over (AsLoaded); null where another kind saves the same picture.
    const char *savedAs;
    // What the module's load is held to (the report's targets): a share of
    // the limit's speed, or, for a file stored top row first, a share of the
    // speed of the load of its picture stored bottom row first, bottomUp.
    double loadGoal;
    const FileKind *bottomUp;
};

// clang-format off
inline constexpr FileKind RGB24{"rgb24", SampleKind::Photo24, Storage::BottomUp, "rgb24", 0.95, nullptr};
inline constexpr FileKind RGB32{"rgb32", SampleKind::Photo32, Storage::BottomUp, "rgb32", 0.95, nullptr};
inline constexpr FileKind PALETTE8{"palette8", SampleKind::Palette8, Storage::BottomUp, "palette8", 0.95, nullptr};
inline constexpr FileKind RGB565{"rgb565", SampleKind::Rgb565, Storage::BottomUp, "rgb555", 0.95, nullptr};
inline constexpr FileKind RGB24_TOP_DOWN{"rgb24-top-down", SampleKind::Photo24, Storage::TopDown, nullptr, 0.9, &RGB24};
inline constexpr FileKind GRAPHICS_RLE8{"graphics-rle8", SampleKind::Graphics8, Storage::Rle, "graphics-rle8", 0.40, nullptr};
inline constexpr FileKind NATURAL_RLE8{"natural-rle8", SampleKind::Natural8, Storage::Rle, "natural-rle8", 0.26, nullptr};
inline constexpr FileKind GRAPHICS_RLE4{"graphics-rle4", SampleKind::Graphics4, Storage::Rle, "graphics-rle4", 0.29, nullptr};
inline constexpr FileKind NATURAL_RLE4{"natural-rle4", SampleKind::Natural4, Storage::Rle, "natural-rle4", 0.14, nullptr};
// clang-format on

// The large files that bench_speed times and bench_profile repeats, LARGE_SIDE
// pixels square by default.
inline constexpr const FileKind *LARGE_FILES[] = {
    &RGB24, &RGB32, &PALETTE8, &RGB565, &RGB24_TOP_DOWN, &GRAPHICS_RLE8, &NATURAL_RLE8, &GRAPHICS_RLE4, &NATURAL_RLE4,
};
constexpr int32_t LARGE_SIDE = 4096;

inline bool Compressed(const FileKind &kind) {
    return kind.storage == Storage::Rle;
}

// The file of the kind holding `image`; an RLE file's code stream ends as
// `ending` says.
std::vector<uint8_t> FileOfKind(const FileKind &kind, const StoredImage &image,
                                RleEnding ending = RleEnding::EndOfLineThenEndOfBitmap);

// The large file kind of that name, or of that saved image's name; null
// when there is none.
const FileKind *FindLargeFile(const std::string &name);
const FileKind *FindLargeSave(const std::string &savedAs);

#endif  // BENCH_FILE_KINDS_H
