// Writes one test image in every variant fltSave accepts, through the real
// shared library and the reference kernel, into a folder, with the pixels
// each file must show in binary PPM beside it and a manifest of the
// variants. check_readers.py hands the files to independent readers.
// It also checks that a save onto /dev/full fails.
//
//   interop_writer OUTPUT_FOLDER
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "adapter/module_calls.h"
#include "bmpfilter.h"
#include "imgkernel_extras.h"

namespace {

constexpr int32_t ODD_WIDTH = 37;  // filler bytes at every depth, an odd RLE4 row
constexpr int32_t EVEN_WIDTH = 38;
constexpr int32_t WIDE = 601;   // runs of 300 pixels, more than one code holds, and an odd RLE4 row
constexpr int32_t HEIGHT = 13;  // row 0 is the top row of the image

// Banded: bands of long runs, noise, alternation and short runs, so that
// every kind of RLE code is needed. Noise: noise only, so that the RLE
// codes take more room than the plain rows. Long: runs of 300 pixels.
enum class Pattern { Banded, Noise, Long };

struct Variant {
    const char *name;
    int32_t depth;
    int32_t format;
    int32_t width;
    Pattern pattern;
};

const Variant VARIANTS[] = {
    {"windows-1", 1, FLT_FMT_BMP, ODD_WIDTH, Pattern::Banded},
    {"windows-4", 4, FLT_FMT_BMP, ODD_WIDTH, Pattern::Banded},
    {"windows-8", 8, FLT_FMT_BMP, ODD_WIDTH, Pattern::Banded},
    {"windows-16", 16, FLT_FMT_BMP, ODD_WIDTH, Pattern::Banded},
    {"windows-24", 24, FLT_FMT_BMP, ODD_WIDTH, Pattern::Banded},
    {"windows-32", 32, FLT_FMT_BMP, ODD_WIDTH, Pattern::Banded},
    {"rle-4", 4, FLT_FMT_BMP_RLE, ODD_WIDTH, Pattern::Banded},
    {"rle-4-even", 4, FLT_FMT_BMP_RLE, EVEN_WIDTH, Pattern::Banded},
    {"rle-4-noise", 4, FLT_FMT_BMP_RLE, ODD_WIDTH, Pattern::Noise},
    {"rle-4-noise-even", 4, FLT_FMT_BMP_RLE, EVEN_WIDTH, Pattern::Noise},
    {"rle-4-long", 4, FLT_FMT_BMP_RLE, WIDE, Pattern::Long},
    {"rle-4-width-1", 4, FLT_FMT_BMP_RLE, 1, Pattern::Banded},
    {"rle-8", 8, FLT_FMT_BMP_RLE, ODD_WIDTH, Pattern::Banded},
    {"rle-8-even", 8, FLT_FMT_BMP_RLE, EVEN_WIDTH, Pattern::Banded},
    {"rle-8-noise", 8, FLT_FMT_BMP_RLE, ODD_WIDTH, Pattern::Noise},
    {"rle-8-long", 8, FLT_FMT_BMP_RLE, WIDE, Pattern::Long},
    {"rle-8-width-1", 8, FLT_FMT_BMP_RLE, 1, Pattern::Banded},
    {"os2-1", 1, FLT_FMT_OS2_BMP, ODD_WIDTH, Pattern::Banded},
    {"os2-4", 4, FLT_FMT_OS2_BMP, ODD_WIDTH, Pattern::Banded},
    {"os2-8", 8, FLT_FMT_OS2_BMP, ODD_WIDTH, Pattern::Banded},
    {"os2-24", 24, FLT_FMT_OS2_BMP, ODD_WIDTH, Pattern::Banded},
    {"os2v2-1", 1, FLT_FMT_OS2_BMP2, ODD_WIDTH, Pattern::Banded},
    {"os2v2-4", 4, FLT_FMT_OS2_BMP2, ODD_WIDTH, Pattern::Banded},
    {"os2v2-8", 8, FLT_FMT_OS2_BMP2, ODD_WIDTH, Pattern::Banded},
    {"os2v2-24", 24, FLT_FMT_OS2_BMP2, ODD_WIDTH, Pattern::Banded},
};

uint32_t Mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

uint32_t PatternValue(Pattern pattern, int32_t x, int32_t y) {
    const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    if (pattern == Pattern::Noise) return Mix(ux * 131u + uy);
    if (pattern == Pattern::Long) return ux / 300 + uy;
    switch (y % 4) {
        case 0: return ux / 11 + uy;                 // runs of 11
        case 1: return Mix(ux * 131u + uy);          // noise
        case 2: return (ux + uy) % 2;                // alternating
        default: return (ux / 2 + ux / 3) % 3 + uy;  // runs of 1 to 3
    }
}

std::vector<Rgb> Palette(int32_t depth) {
    std::vector<Rgb> palette;
    if (depth == 1) return {{220, 40, 30}, {20, 90, 230}};
    for (uint32_t i = 0; i < (1u << depth); ++i) {
        uint32_t h = Mix(i + 1000u * static_cast<uint32_t>(depth));
        palette.push_back({static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16)});
    }
    return palette;
}

uint8_t Expand5(uint32_t v) {
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}

struct TestImage {
    Image layout;                            // size, depth, palette and resolution
    std::vector<std::vector<uint8_t>> rows;  // top row first
    std::vector<Rgb> shown;                  // what each pixel must look like, top row first
};

void PutIndex(std::vector<uint8_t> &row, int32_t x, int32_t depth, uint32_t index) {
    const uint32_t perByte = 8u / static_cast<uint32_t>(depth);
    const uint32_t shift = 8u - static_cast<uint32_t>(depth) * (1u + static_cast<uint32_t>(x) % perByte);
    uint8_t &byte = row[static_cast<size_t>(x) / perByte];
    byte = static_cast<uint8_t>((byte & ~(((1u << depth) - 1u) << shift)) | (index << shift));
}

TestImage MakeImage(const Variant &variant) {
    const int32_t depth = variant.depth;
    TestImage image;
    DescribeImage(&image.layout, variant.width, HEIGHT, depth);
    image.layout.xResolution = 72;
    image.layout.yResolution = 300;
    if (depth <= 8) image.layout.palette = Palette(depth);
    const std::vector<Rgb> &palette = image.layout.palette;
    for (int32_t y = 0; y < HEIGHT; ++y) {
        // Filler and the bits past the last pixel hold what a host may leave.
        std::vector<uint8_t> row(static_cast<size_t>(image.layout.stride), 0xFF);
        for (int32_t x = 0; x < variant.width; ++x) {
            const uint32_t v = PatternValue(variant.pattern, x, y);
            if (depth <= 8) {
                const uint32_t index = v % static_cast<uint32_t>(palette.size());
                PutIndex(row, x, depth, index);
                image.shown.push_back(palette[index]);
            } else if (depth == 16) {
                const uint32_t pixel = Mix(v) & 0x7FFFu;
                row[2 * static_cast<size_t>(x)] = static_cast<uint8_t>(pixel);
                row[2 * static_cast<size_t>(x) + 1] = static_cast<uint8_t>(pixel >> 8);
                image.shown.push_back({Expand5(pixel >> 10), Expand5((pixel >> 5) & 31u), Expand5(pixel & 31u)});
            } else {
                const uint32_t colour = Mix(v);
                const size_t at = static_cast<size_t>(x) * static_cast<size_t>(depth / 8);
                const Rgb shown = {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                                   static_cast<uint8_t>(colour)};
                row[at] = shown.blue;
                row[at + 1] = shown.green;
                row[at + 2] = shown.red;
                if (depth == 32) row[at + 3] = 0x80;  // the byte the layout does not use
                image.shown.push_back(shown);
            }
        }
        image.rows.push_back(row);
    }
    return image;
}

// Row 0 is the top row: fltSave asks for the rows bottom row first.
int32_t SaveFile(const FilterModule &module, const Variant &variant, const TestImage &image, const std::string &path,
                 std::string *problem) {
    BitmapRowSupplier supply = [&image](int32_t row, uint8_t *buffer, std::string *why) {
        if (row < 0 || row >= HEIGHT) {
            *why = "the module asked for row " + std::to_string(row);
            return false;
        }
        const std::vector<uint8_t> &stored = image.rows[static_cast<size_t>(row)];
        std::copy(stored.begin(), stored.end(), buffer);
        return true;
    };
    SaveOptions options;
    options.rowOrigin = 0;
    return SaveBitmapRows(module, path, image.layout, variant.format, supply, problem, options);
}

bool Save(const FilterModule &module, const Variant &variant, const TestImage &image, const std::string &path) {
    std::string problem;
    if (SaveFile(module, variant, image, path, &problem) == FLT_OK) return true;
    std::fprintf(stderr, "%s: %s\n", variant.name, problem.c_str());
    return false;
}

// The reference kernel buffers writes, so a device that refuses them is
// found out at the close: the save must fail all the same.
bool SaveToFullDeviceFails(const FilterModule &module) {
    const Variant &variant = VARIANTS[0];
    std::string problem;
    const int32_t status = SaveFile(module, variant, MakeImage(variant), "/dev/full", &problem);
    if (status == FLT_ERR_WRITE) return true;
    std::fprintf(stderr, "/dev/full: fltSave returned %d\n", status);
    return false;
}

bool WritePpm(const TestImage &image, const std::string &path) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::fprintf(file, "P6\n%d %d\n255\n", image.layout.width, HEIGHT);
    for (const Rgb &c : image.shown) {
        const uint8_t bytes[3] = {c.red, c.green, c.blue};
        std::fwrite(bytes, 1, 3, file);
    }
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    FILE *manifest = std::fopen((folder + "/manifest.txt").c_str(), "w");
    if (manifest == nullptr) {
        std::fprintf(stderr, "cannot write into %s\n", folder.c_str());
        return 1;
    }
    FilterModule module;
    std::string problem;
    if (!OpenFilterModule(&module, &problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    bool ok = true;
    for (const Variant &variant : VARIANTS) {
        const TestImage image = MakeImage(variant);
        const std::string base = folder + "/" + variant.name;
        if (!Save(module, variant, image, base + ".bmp") || !WritePpm(image, base + ".ppm")) {
            ok = false;
            continue;
        }
        std::fprintf(manifest, "%s %d %d\n", variant.name, variant.depth, variant.format);
    }
    if (!SaveToFullDeviceFails(module)) ok = false;
    CloseFilterModule(&module);
    if (KernelOpenFileCount() != 0) {
        std::fprintf(stderr, "%d files left open\n", KernelOpenFileCount());
        ok = false;
    }
    return std::fclose(manifest) == 0 && ok ? 0 : 1;
}
