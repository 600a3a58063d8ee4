// One conversion, in memory bounded by a budget whatever the picture's size.
// The rows stream from the input to the output; where they must change order
// (a bitmap stores the bottom row first, a PNG the top row first) or the
// colours must be counted first, they are read again or kept:
//   bitmap -> PNG     loads through the module again for each band of rows
//                     that fits the budget, top band first (one load when the
//                     picture fits; past 16 bands, one load into a row store);
//   PNG -> bitmap     the PNG is decoded once into a row store: memory while
//                     it fits the budget, else a spool file;
//   bitmap -> bitmap  the load runs on a second thread and hands its rows to
//                     the save through a short queue;
//   PNG -> PNG        rows go straight through (an interlaced PNG: the store).
// A change to a palette or to 16 bits first counts the colours: one more
// load of a bitmap, or during the PNG's decoding (an interlaced PNG's: over
// the row store once it is decoded).
#ifndef FLTHOST_CONVERSION_H
#define FLTHOST_CONVERSION_H

#include <cstdint>
#include <string>

#include "bitmap_formats.h"
#include "filter_module.h"
#include "image.h"
#include "progress.h"

struct ConversionRequest {
    const FilterModule *module;
    std::string input;                     // a file name
    std::string output;                    // the name the writer opens
    std::string outputName;                // as the user named it, for the progress line
    const BitmapFormat *format = nullptr;  // the bitmap variant to write; null writes PNG
    int32_t depth = 0;                     // bits per pixel to write; 0: the input's own
    uint64_t budget = 0;                   // bytes
    int pngLevel = 0;
    Progress *progress = nullptr;  // rows written, when shown
};

struct ConversionResult {
    Image written;             // the layout written
    std::string problem;       // why it failed
    bool inputAtFault = true;  // the problem lies with the input (else the output)
};

bool RunConversion(const ConversionRequest &request, ConversionResult *result);

#endif  // FLTHOST_CONVERSION_H
