// One conversion, in memory bounded by a budget whatever the picture's size.
// The input file is opened once by flthost (its kind told by its first
// bytes, a bitmap's headers read), then its rows move to the output's
// writer in the order the output asks for them:
//   the same order as the input's    the input is read on a second thread
//                                    and its rows handed over through a
//                                    short queue (bitmap -> bitmap, PNG -> PNG)
//   a bitmap into a top-first output one load through the module per band of
//                                    rows that fits the budget, top band
//                                    first (past 16 bands, one load into a
//                                    row store)
//   a PNG into a bottom-first output one decoding into a row store: memory
//                                    while it fits the budget, else a spool
//                                    file (an interlaced PNG always)
// A target whose colours must be counted first (a palette, 16 bits, a PNG
// unless RGB is asked for) counts them: from a bitmap in a load of their own,
// whose rows are kept when they fit the budget, or for PNG output in the
// first band's load; from a PNG as it is decoded into the row store, or for
// PNG output in a decoding of their own, which stops once a photograph's
// many colours settle the target.
#ifndef FLTHOST_CONVERSION_CONVERSION_H
#define FLTHOST_CONVERSION_CONVERSION_H

#include <cstdint>
#include <string>

#include "adapter/filter_module.h"
#include "adapter/image.h"
#include "conversion/memory_share.h"
#include "formats/output_kinds.h"
#include "formats/png_reader.h"
#include "platform/progress.h"

// 2^30: 32768 x 32768 pictures pass, and a file that claims 65535 x 65535
// does not.
constexpr uint64_t DEFAULT_PIXEL_LIMIT = uint64_t{1} << 30;

// What a conversion is asked for, whichever files it converts: the same for
// every file of a batch.
struct ConversionOptions {
    const FilterModule *module = nullptr;
    const OutputKind *kind = nullptr;
    int32_t depth = 0;                          // bits per pixel to write; 0: the input's own
    uint64_t budget = 0;                        // bytes
    MemoryShare *share = nullptr;               // a batch's budget, shared with conversions at once; null: its own
    uint64_t pixelLimit = DEFAULT_PIXEL_LIMIT;  // the most pixels a picture may have
    int pngLevel = CHOSEN_PNG_SETTINGS;
    PngSteps pngSteps;             // the lossy steps a PNG input may take, when asked for
    Progress *progress = nullptr;  // rows written, when shown
};

struct ConversionRequest : ConversionOptions {
    std::string input;       // a file name
    std::string output;      // the name the writer opens
    std::string outputName;  // as the user named it, for the progress line
};

struct ConversionResult {
    Image written;             // the layout written
    std::string problem;       // why it failed
    bool inputAtFault = true;  // the problem lies with the input (else the output)
    // What the module did without a word to a bitmap input.
    bool fiveSixFive = false;  // its 5-6-5 pixels reached the output as 5-5-5
    std::string shortfall;     // its pixel data ended early: how much, and which rows are black
    // The lossy steps a PNG input took.
    bool reducedTo8Bits = false;
    bool composited = false;
};

bool RunConversion(const ConversionRequest &request, ConversionResult *result);

#endif  // FLTHOST_CONVERSION_CONVERSION_H
