// PNG files through libspng, a row at a time in both directions; the module
// never sees them.
#ifndef FLTHOST_PNG_FILE_H
#define FLTHOST_PNG_FILE_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "image.h"

// PNG states resolutions per metre: a metre is 10000 / 254 inches.
constexpr uint32_t TEN_THOUSAND_INCHES_IN_METRES = 254;

struct spng_ctx;

// True when the file begins with the PNG signature.
bool HasPngSignature(const std::string &path);
// True when the name ends in ".png", in any case: such an output is written as PNG.
bool HasPngName(const std::string &path);

// zlib's level for PNG output: 0 (stored) to 9, every filter tried on each
// row. CHOSEN_PNG_SETTINGS instead lets the picture's first rows choose
// between two settings (png_writer.cpp), whichever compresses them smaller.
constexpr int CHOSEN_PNG_SETTINGS = -1;

struct PngReader {
    spng_ctx *context = nullptr;
    std::FILE *file = nullptr;
    Image layout;           // 24 bits, the file's size and resolution
    int32_t ownDepth = 24;  // 1, 4 or 8 for palette and grey files, 24 for RGB, 32 with alpha
    int bitDepth = 8;       // of the file's samples
    bool interlaced = false;
    bool alpha = false;            // an alpha channel or a transparency chunk: decoded with alpha
    std::vector<uint8_t> decoded;  // one row as libspng gives it
};

// Reads the header. Refused, with the reason: what is no PNG file, 16-bit
// channels (a bitmap holds 8 at most), and chunks beyond the limits below.
bool OpenPngReader(PngReader *reader, const std::string &path, std::string *problem);
void ClosePngReader(PngReader *reader);
// The most bytes that one ancillary chunk, and all of them together, may hold.
constexpr size_t PNG_CHUNK_LIMIT = 4u << 20;
constexpr size_t PNG_CHUNK_CACHE_LIMIT = 8u << 20;
// Memory the decoder keeps besides its rows.
constexpr size_t PNG_DECODER_MEMORY = PNG_CHUNK_CACHE_LIMIT + (1u << 20);
// The rows that choose the encoder's settings, at most, and what their trial
// encodings take besides.
constexpr size_t PNG_SAMPLE_BYTES = 2u << 20;
constexpr size_t PNG_ENCODER_MEMORY = 3 * PNG_SAMPLE_BYTES + (1u << 20);

// Where decoded rows go, as 24-bit rows of the reader's layout; y counts
// from the top. `store` takes row y; for an interlaced file `fetch` first
// gives back what earlier passes stored in row y, and rows come in passes.
struct PngRowTarget {
    std::function<bool(int32_t y, uint8_t *row, std::string *problem)> fetch;
    std::function<bool(int32_t y, const uint8_t *row, std::string *problem)> store;
};

// Decodes every row. A pixel that is not opaque ends it: a bitmap holds no
// transparency.
bool DecodePngRows(PngReader *reader, const PngRowTarget &target, std::string *problem);

struct PngWriter {
    spng_ctx *context = nullptr;
    std::FILE *file = nullptr;
    int systemError = 0;  // the first failed write's errno; -1 when it gave none
    const Image *layout = nullptr;
    int level = 0;
    int filters = 0;              // SPNG_FILTER_CHOICE_*
    std::vector<uint8_t> row;     // one row in the PNG's own layout
    int32_t sampleRows = 0;       // rows kept to choose the settings; 0 once chosen
    std::vector<uint8_t> sample;  // those rows, in the PNG's own layout
};

// An indexed PNG of the palette for depths 1, 4 and 8, else 8-bit RGB, at
// zlib's `level` or CHOSEN_PNG_SETTINGS.
bool StartPngWriter(PngWriter *writer, const std::string &path, const Image &layout, int level, std::string *problem);
// The rows top row first, in the layout's stored form.
bool WritePngRow(PngWriter *writer, const uint8_t *bitmapRow, std::string *problem);
// Ends the file and closes it; false when anything could not be written.
bool FinishPngWriter(PngWriter *writer, std::string *problem);
void AbandonPngWriter(PngWriter *writer);

// A whole image as an 8-bit RGB or indexed PNG (the demo's previews).
bool SavePngFile(const std::string &path, const Image &image, std::string *problem);

#endif  // FLTHOST_PNG_FILE_H
