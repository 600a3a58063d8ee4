// PNG input through libspng, progressively: one row of the file in memory at
// a time (libspng keeps two or three more), handed on as a 24-bit bitmap row.
// The module never sees PNG files.
#ifndef FLTHOST_FORMATS_PNG_READER_H
#define FLTHOST_FORMATS_PNG_READER_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "adapter/image.h"

// PNG states resolutions per metre: a metre is 10000 / 254 inches.
constexpr uint32_t TEN_THOUSAND_INCHES_IN_METRES = 254;

constexpr size_t PNG_SIGNATURE_BYTES = 8;
// Whether the first bytes of a file are the PNG signature.
bool IsPngSignature(const uint8_t *bytes, size_t count);

// Whether the first bytes of a file look like a PNG file's whose signature
// is damaged: its header chunk where a PNG's is, or "PNG" in its signature.
bool LooksLikeDamagedPng(const uint8_t *bytes, size_t count);
constexpr char DAMAGED_PNG_SIGNATURE[] =
    "damaged PNG file: its first 8 bytes are not the PNG signature (89 50 4E 47 0D 0A 1A 0A), though what follows "
    "them is a PNG file's";

struct spng_ctx;

// The lossy steps a PNG may take on its way to a bitmap, each only when
// asked for: a bitmap holds 8 bits per channel at most, and no transparency.
struct PngSteps {
    bool reduceTo8Bits = false;  // 16-bit channels to 8
    bool composite = false;      // pixels that are not opaque onto `background`
    Rgb background{255, 255, 255};
};

struct PngReader {
    spng_ctx *context = nullptr;
    std::FILE *file = nullptr;
    PngSteps steps;
    Image layout;           // 24 bits, the file's size and resolution
    int32_t ownDepth = 24;  // 1, 4 or 8 for palette and grey files, 24 for RGB, 32 with alpha
    int bitDepth = 8;       // of the file's samples
    int colourType = 0;     // the header's colour type
    bool interlaced = false;
    bool alpha = false;            // an alpha channel or a transparency chunk: decoded with alpha
    std::vector<uint8_t> decoded;  // one row as libspng gives it
    // The lossy steps taken, for the caller to say.
    bool reduced = false;     // 16-bit channels were reduced to 8
    bool composited = false;  // some pixel was not opaque, and was composited
};

// Takes `file` (open for reading, positioned anywhere; it is closed by
// ClosePngReader, also on failure) and reads the header. Refused, with the
// reason in the user's words: what is no PNG file, 16-bit channels unless
// `steps` reduces them, and chunks beyond the limits below.
bool OpenPngReader(PngReader *reader, std::FILE *file, const PngSteps &steps, std::string *problem);

// "RGB", "palette", "grey with alpha", "RGB with a transparent colour".
std::string PngColourKind(const PngReader &reader);
// "png, 640 x 480, RGB with alpha, 8 bits per channel, interlaced, 72 x 72
// dpi": what the header of an open reader says.
std::string DescribePng(const PngReader &reader);
void ClosePngReader(PngReader *reader);
// The same file read again from its beginning, for a second decoding.
bool RestartPngReader(PngReader *reader, std::string *problem);
// The most bytes that one ancillary chunk, and all of them together, may hold.
constexpr size_t PNG_CHUNK_LIMIT = 4u << 20;
constexpr size_t PNG_CHUNK_CACHE_LIMIT = 8u << 20;
// Memory the decoder keeps besides its rows.
constexpr size_t PNG_DECODER_MEMORY = PNG_CHUNK_CACHE_LIMIT + (1u << 20);

// Where decoded rows go, as 24-bit rows of the reader's layout; y counts
// from the top. `store` takes row y; for an interlaced file `fetch` first
// gives back what earlier passes stored in row y, and rows come in passes.
struct PngRowTarget {
    std::function<bool(int32_t y, uint8_t *row, std::string *problem)> fetch;
    std::function<bool(int32_t y, const uint8_t *row, std::string *problem)> store;
};

// Decodes every row. A pixel that is not opaque ends it unless the steps
// composite it: a bitmap holds no transparency.
bool DecodePngRows(PngReader *reader, const PngRowTarget &target, std::string *problem);

#endif  // FLTHOST_FORMATS_PNG_READER_H
