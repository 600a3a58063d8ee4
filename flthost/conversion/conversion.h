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
// A target whose colours must be counted first (a palette, 16 bits) counts
// them in a load of their own, whose rows are kept when they fit the budget,
// or as the PNG is decoded.
#ifndef FLTHOST_CONVERSION_CONVERSION_H
#define FLTHOST_CONVERSION_CONVERSION_H

#include <cstdint>
#include <string>

#include "adapter/filter_module.h"
#include "adapter/image.h"
#include "conversion/memory_share.h"
#include "formats/output_kinds.h"
#include "platform/progress.h"

struct ConversionRequest {
    const FilterModule *module = nullptr;
    std::string input;       // a file name
    std::string output;      // the name the writer opens
    std::string outputName;  // as the user named it, for the progress line
    const OutputKind *kind = nullptr;
    int32_t depth = 0;             // bits per pixel to write; 0: the input's own
    uint64_t budget = 0;           // bytes
    MemoryShare *share = nullptr;  // a batch's budget, shared with conversions at once; null: the budget is its own
    int pngLevel = CHOSEN_PNG_SETTINGS;
    Progress *progress = nullptr;  // rows written, when shown
};

struct ConversionResult {
    Image written;             // the layout written
    std::string problem;       // why it failed
    bool inputAtFault = true;  // the problem lies with the input (else the output)
    // What the module did without a word to a bitmap input.
    bool fiveSixFive = false;  // its 5-6-5 pixels reached the output as 5-5-5
    std::string shortfall;     // its pixel data ended early: how much, and which rows are black
};

bool RunConversion(const ConversionRequest &request, ConversionResult *result);

#endif  // FLTHOST_CONVERSION_CONVERSION_H
