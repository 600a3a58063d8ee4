/*
 * One constant table ties each format name to its module code and depth list, and the functions
 * search it or hand out views of it. The pointers and spans they return refer to static arrays, so
 * callers can keep them and have nothing to free.
 */
#include "bitmap_formats.h"

#include <algorithm>

#include "bmpfilter.h"

namespace {

constexpr int32_t ALL_DEPTHS[] = {1, 4, 8, 16, 24, 32};
constexpr int32_t RLE_DEPTHS[] = {4, 8};
constexpr int32_t OS2_DEPTHS[] = {1, 4, 8, 24};

constexpr BitmapFormat FORMATS[] = {
    {"bmp", FLT_FMT_BMP, ALL_DEPTHS},
    {"bmp-rle", FLT_FMT_BMP_RLE, RLE_DEPTHS},
    {"os2", FLT_FMT_OS2_BMP, OS2_DEPTHS},
    {"os2v2", FLT_FMT_OS2_BMP2, OS2_DEPTHS},
};

}  // namespace

std::span<const BitmapFormat> BitmapFormats() {
    return FORMATS;
}

std::span<const int32_t> BitmapDepths() {
    return ALL_DEPTHS;
}

const BitmapFormat *FindFormat(std::string_view name) {
    for (const BitmapFormat &format : FORMATS) {
        if (name == format.name) return &format;
    }
    return nullptr;
}

const BitmapFormat *DefaultFormat() {
    // The first table entry is the default, so reordering FORMATS changes it.
    return &FORMATS[0];
}

const char *FormatCodeName(int32_t code) {
    for (const BitmapFormat &format : FORMATS) {
        if (format.code == code) return format.name;
    }
    return "unknown";
}

bool FormatHoldsDepth(const BitmapFormat &format, int32_t depth) {
    return std::find(format.depths.begin(), format.depths.end(), depth) != format.depths.end();
}

std::string DepthListText(std::span<const int32_t> depths) {
    std::string text;
    for (size_t i = 0; i < depths.size(); ++i) {
        // The last separator is the word, so two depths give "4 and 8"; a single depth gets no
        // separator.
        if (i > 0) text += i + 1 == depths.size() ? " and " : ", ";
        text += std::to_string(depths[i]);
    }
    return text;
}
