// Saves a fixed set of images through fltSave, in every depth and format
// that fltSave accepts, into the folder named on the command line: one file
// per image, format and depth. The images are made here and depend on
// nothing else, so two builds of the module must write the same bytes.
//
// The module is reached through the loader flthost uses: on Windows
// bmpfilter.dll from the program's folder, by export number; on Linux the
// linked libbmpfilter.so.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "adapter/filter_module.h"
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

constexpr uint32_t COLOUR_BLOCK_HEADER = 8;

struct CorpusSave {
    const CorpusImage *image;
    int32_t depth;
    FltBitmap rowInfo;
    std::vector<uint8_t> rowBuffer;
    std::vector<uint8_t> colourBlock;
};

uint32_t StoredRowBytes(int32_t width, int32_t depth) {
    return ((static_cast<uint32_t>(width) * static_cast<uint32_t>(depth) + 31) / 32) * 4;
}

// Entry i: blue, green, red and a reserved byte that is not 0, which the
// file must keep as it is.
std::vector<uint8_t> ColourBlock(int32_t depth) {
    std::vector<uint8_t> block(COLOUR_BLOCK_HEADER, 0);
    if (depth > 8) return block;
    for (uint32_t i = 0; i < (1u << depth); ++i) {
        block.push_back(static_cast<uint8_t>(i));
        block.push_back(static_cast<uint8_t>(255 - i));
        block.push_back(static_cast<uint8_t>(i * 5));
        block.push_back(0xA5);
    }
    return block;
}

int32_t FLT_CALL Prepare(FltBitmap *, FltBitmap **rowInfo, int32_t, uint32_t *, uint8_t **rowBuffer, int32_t,
                         void *hostData1, void *, uint8_t **colourBlock) {
    CorpusSave *save = static_cast<CorpusSave *>(hostData1);
    *rowInfo = &save->rowInfo;
    *rowBuffer = save->rowBuffer.data();
    *colourBlock = save->colourBlock.data();
    return 1;
}

int32_t FLT_CALL GetRow(FltBitmap *, FltBitmap *, uint8_t *rowBuffer, int32_t rowIndex, int32_t, uint32_t,
                        void *hostData1, void *, uint8_t *) {
    const CorpusSave *save = static_cast<CorpusSave *>(hostData1);
    const uint32_t pixelBits = static_cast<uint32_t>(save->image->width) * static_cast<uint32_t>(save->depth);
    const uint32_t pixelBytes = (pixelBits + 7) / 8;
    std::memset(rowBuffer, 0, save->rowBuffer.size());
    for (uint32_t i = 0; i < pixelBytes; ++i) rowBuffer[i] = save->image->pixelByte(i, static_cast<uint32_t>(rowIndex));
    return 1;
}

int32_t FLT_CALL Release(FltBitmap *, FltBitmap **, uint32_t *, uint8_t **, uint8_t **) {
    return 1;
}

int32_t Save(FltSaveEntry save, const std::string &path, const CorpusImage &image, const Variant &variant) {
    FltBitmap bitmap{};
    bitmap.width = image.width;
    bitmap.height = image.height;
    bitmap.bitsPerPixel = variant.depth;
    bitmap.rowOrigin = image.rowOrigin;

    CorpusSave corpus{&image, variant.depth, bitmap, {}, ColourBlock(variant.depth)};
    corpus.rowInfo.bytesPerLine = static_cast<int32_t>(StoredRowBytes(image.width, variant.depth));
    corpus.rowInfo.xResolution = image.xResolution;
    corpus.rowInfo.yResolution = image.yResolution;
    corpus.rowBuffer.assign(static_cast<size_t>(corpus.rowInfo.bytesPerLine), 0);

    FltSaveRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.bitsPerPixel = variant.depth;
    request.format = variant.format;
    request.hostData1 = &corpus;
    request.prepare = Prepare;
    request.release = Release;
    request.getRow = GetRow;
    return save(&request);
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
            int32_t status = Save(module.save, path, image, variant);
            if (status != FLT_OK) {
                std::fprintf(stderr, "save_corpus: %s: fltSave returned %d\n", path.c_str(), static_cast<int>(status));
                ++failures;
            }
        }
    }
    CloseFilterModule(&module);
    return failures == 0 ? 0 : 1;
}
