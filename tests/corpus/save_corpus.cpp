// Saves a fixed set of images through fltSave, in every depth and format
// that fltSave accepts, into the folder named on the command line: one file
// per image, format and depth. The images are made here and depend on
// nothing else, so two builds of the module must write the same bytes.
//
// The module is reached through the host adapter: on Windows bmpfilter.dll
// from the program's folder, by export number; on Linux the linked
// libbmpfilter.so.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "adapter/module_calls.h"
#include "bmpfilter.h"

namespace {

struct CorpusImage {
    const char *name;
    int32_t width;
    int32_t height;
    int32_t rowOrigin;
    int32_t xResolution;
    int32_t yResolution;
    uint8_t (*pixelByte)(uint32_t index, uint32_t row);
};

// Equal bytes in runs of many lengths (one over 255), then alternating bytes.
uint8_t RunsByte(uint32_t index, uint32_t row) {
    if (index < 260) return static_cast<uint8_t>(0x11 * (row + 1));
    if (index < 263) return 0x22;
    if (index < 265) return 0x2F;
    if (index < 290) return static_cast<uint8_t>(index % 2 == 0 ? 0x33 : 0x44);
    return static_cast<uint8_t>(index / 4 + row);
}

uint8_t RampByte(uint32_t index, uint32_t row) {
    return static_cast<uint8_t>(index * 29 + row * 7 + 3);
}

uint8_t FlatByte(uint32_t, uint32_t) {
    return 0xC6;
}

// clang-format off
const CorpusImage IMAGES[] = {
    {"ramp", 37, 5, FLT_ORIGIN_BOTTOM_LEFT, 72, 96, RampByte},
    {"runs", 300, 3, 0, 300, 300, RunsByte},
    {"flat", 64, 2, FLT_ORIGIN_BOTTOM_LEFT, 0, 0, FlatByte},
    {"single", 1, 1, 1, 150, 75, RampByte},
    {"empty", 5, 0, FLT_ORIGIN_BOTTOM_LEFT, 72, 72, RampByte},
};
// clang-format on

struct Variant {
    int32_t format;
    int32_t depth;
};

const Variant VARIANTS[] = {
    {FLT_FMT_BMP, 1},      {FLT_FMT_BMP, 4},      {FLT_FMT_BMP, 8},      {FLT_FMT_BMP, 16},
    {FLT_FMT_BMP, 24},     {FLT_FMT_BMP, 32},     {FLT_FMT_BMP_RLE, 4},  {FLT_FMT_BMP_RLE, 8},
    {FLT_FMT_OS2_BMP, 1},  {FLT_FMT_OS2_BMP, 4},  {FLT_FMT_OS2_BMP, 8},  {FLT_FMT_OS2_BMP, 24},
    {FLT_FMT_OS2_BMP2, 1}, {FLT_FMT_OS2_BMP2, 4}, {FLT_FMT_OS2_BMP2, 8}, {FLT_FMT_OS2_BMP2, 24},
};

// Entry i: red i * 5, green 255 - i, blue i; every entry's reserved byte is
// 0xA5, which the file must keep as it is.
constexpr uint8_t COLOUR_RESERVED = 0xA5;

Image Layout(const CorpusImage &image, int32_t depth) {
    Image layout;
    DescribeImage(&layout, image.width, image.height, depth);
    layout.xResolution = image.xResolution;
    layout.yResolution = image.yResolution;
    for (size_t i = 0; i < layout.palette.size(); ++i)
        layout.palette[i] = Rgb{static_cast<uint8_t>(i * 5), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i)};
    return layout;
}

int32_t Save(const FilterModule &module, const std::string &path, const CorpusImage &image, const Variant &variant,
             std::string *problem) {
    const Image layout = Layout(image, variant.depth);
    const uint32_t pixelBytes = (static_cast<uint32_t>(image.width) * static_cast<uint32_t>(variant.depth) + 7) / 8;
    BitmapRowSupplier supply = [&](int32_t row, uint8_t *buffer, std::string *) {
        std::memset(buffer, 0, static_cast<size_t>(layout.stride));
        for (uint32_t i = 0; i < pixelBytes; ++i) buffer[i] = image.pixelByte(i, static_cast<uint32_t>(row));
        return true;
    };
    SaveOptions options;
    options.rowOrigin = image.rowOrigin;
    options.colourReserved = COLOUR_RESERVED;
    return SaveBitmapRows(module, path, layout, variant.format, supply, problem, options);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: save_corpus OUTPUT-FOLDER\n");
        return 2;
    }
    FilterModule module{};
    std::string problem;
    if (!OpenFilterModule(&module, &problem)) {
        std::fprintf(stderr, "save_corpus: %s\n", problem.c_str());
        return 1;
    }
    int failures = 0;
    for (const CorpusImage &image : IMAGES) {
        for (const Variant &variant : VARIANTS) {
            const std::string path = std::string(argv[1]) + "/" + image.name + "-f" + std::to_string(variant.format) +
                                     "-d" + std::to_string(variant.depth) + ".bmp";
            if (Save(module, path, image, variant, &problem) != FLT_OK) {
                std::fprintf(stderr, "save_corpus: %s: %s\n", path.c_str(), problem.c_str());
                ++failures;
            }
        }
    }
    CloseFilterModule(&module);
    return failures == 0 ? 0 : 1;
}
