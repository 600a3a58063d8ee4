// The bitmap variants the module writes, by the names the command line uses,
// with the depths each one holds.
#ifndef FLTHOST_BITMAP_FORMATS_H
#define FLTHOST_BITMAP_FORMATS_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct BitmapFormat {
    const char *name;                 // as --format takes it
    int32_t code;                     // FLT_FMT_*
    std::span<const int32_t> depths;  // the depths fltSave writes in this variant
};

std::span<const BitmapFormat> BitmapFormats();
std::span<const int32_t> BitmapDepths();  // 1, 4, 8, 16, 24, 32

const BitmapFormat *FindFormat(std::string_view name);
const BitmapFormat *DefaultFormat();
// The name fltInfo's format code stands for: "bmp", "os2", "os2v2".
const char *FormatCodeName(int32_t code);

bool FormatHoldsDepth(const BitmapFormat &format, int32_t depth);
// "1, 4, 8 and 24"
std::string DepthListText(std::span<const int32_t> depths);

#endif  // FLTHOST_BITMAP_FORMATS_H
