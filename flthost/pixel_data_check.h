// What the module converts without a word, told from the file's own header
// fields: 5-6-5 pixels (delivered as 5-5-5), and pixel data that ends before
// the rows the header describes (a cut file, a pixel offset past the end,
// RLE data without its end), whose missing rows come out black.
#ifndef FLTHOST_PIXEL_DATA_CHECK_H
#define FLTHOST_PIXEL_DATA_CHECK_H

#include <string>

struct PixelDataReport {
    bool fiveSixFive = false;
    std::string shortfall;  // how much is missing; empty when the data is complete
};

PixelDataReport CheckPixelData(const std::string &path);

// Why a file the module did not take as a bitmap is cut short: "the file is
// empty", "the file holds 30 bytes, and its headers alone take 54"; empty
// when it is long enough for its headers, or no bitmap at all.
std::string WhyCutShort(const std::string &path);

#endif  // FLTHOST_PIXEL_DATA_CHECK_H
