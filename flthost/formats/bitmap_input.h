// A bitmap file as a conversion's input. Its headers are read once, before
// the module loads it, for what the module handles without a word: 5-6-5
// pixels (delivered as 5-5-5), pixel data that ends before the rows the
// header describes (a cut file, a pixel offset past the end, RLE data without
// its end), whose missing rows come out black, and a file too short for its
// own headers. The fields are read by the module's own layout rules (bmp/).
#ifndef FLTHOST_FORMATS_BITMAP_INPUT_H
#define FLTHOST_FORMATS_BITMAP_INPUT_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "adapter/module_calls.h"

struct BitmapInspection {
    // What the headers say, where they are there to read.
    uint32_t headerLength = 0;  // the info header's own length field
    uint32_t compression = 0;
    bool described = false;  // the headers name a size and depth the module may read
    int32_t width = 0;
    int32_t rows = 0;
    int32_t depth = 0;
    int32_t rowsWithData = 0;     // rows, from the first stored, that hold any of the pixel data
    bool dataFromBottom = false;  // the rows are stored bottom row first: rowsWithData counts from the bottom
    bool fiveSixFive = false;
    std::string shortfall;    // how much pixel data is missing; empty when it is complete
    std::string noPixelData;  // why the file holds no complete row: nothing to convert; empty when it holds one
    std::string cutShort;     // why the headers do not fit the file; empty when they do
    std::string refusal;      // why the module refuses what the headers describe; empty when it reads it
    std::string beyondSeeks;  // rows stored top row first that end where the module's seeks cannot go
};

// "RLE8", "JPEG", "OS/2 Huffman": a compression code by name, as bitmap
// files with an info header of `headerLength` bytes use it at `depth` (the
// OS/2 2.x layout gives 3 and 4 meanings of its own).
std::string CompressionName(uint32_t compression, uint32_t depth, uint32_t headerLength);

// Reads the headers (and an RLE file's codes) from the start of `file`, of
// `fileSize` bytes.
BitmapInspection InspectBitmap(std::FILE *file, uint64_t fileSize);
// Why the module refuses the file's headers (FLT_ERR_FORMAT), in words: how
// the file is cut short, else what it does not read.
std::string HeaderRefusal(const BitmapInspection &inspection);

// fltLoad of the file, a failure described in the user's words: the
// system's reason for a file that cannot be opened, or how it is cut short.
int32_t LoadBitmap(const FilterModule &module, const std::string &path, const BitmapInspection &inspection,
                   const BitmapRowReceiver &receiver, std::string *problem);

#endif  // FLTHOST_FORMATS_BITMAP_INPUT_H
