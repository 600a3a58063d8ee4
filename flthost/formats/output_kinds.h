// The kinds of file flthost writes, one table row each: the bitmap variants
// the module writes and PNG. The table drives the command line (--format,
// an output's name), the help text and the summary of what was written; a
// conversion starts the kind's writer with the target layout.
#ifndef FLTHOST_FORMATS_OUTPUT_KINDS_H
#define FLTHOST_FORMATS_OUTPUT_KINDS_H

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/filter_module.h"
#include "adapter/image.h"
#include "formats/row_writer.h"

// zlib's level for PNG output, 0 to 9, or this: the picture's first rows
// choose the settings (png_writer.cpp).
constexpr int CHOSEN_PNG_SETTINGS = -1;

struct OutputSettings {
    const FilterModule *module = nullptr;  // writes the bitmap kinds
    int pngLevel = CHOSEN_PNG_SETTINGS;
};

struct OutputKind;

// Starts writing `path` with rows of `layout`, which stays valid until the
// writer is done; null, with the reason, when the file cannot be started.
typedef std::unique_ptr<RowWriter> (*StartWriter)(const OutputKind &kind, const std::string &path, const Image &layout,
                                                  const OutputSettings &settings, std::string *problem);

struct OutputKind {
    const char *name;                 // as --format takes it
    const char *extension;            // an output name ending in it, in any case, chooses this kind; null: none
    const char *description;          // for the help text
    int32_t moduleFormat;             // the module's FLT_FMT_ code; 0 for a kind the module does not write
    std::span<const int32_t> depths;  // the depths the kind holds
    RowOrder order;
    StartWriter start;
};

std::span<const OutputKind> OutputKinds();
const OutputKind *FindOutputKind(std::string_view name);
// The kind an output's name asks for by its extension; null when none does.
const OutputKind *OutputKindOfName(const std::string &path);
const OutputKind &DefaultOutputKind();  // bmp
// The extension a file of the kind is named with: its own, else a bitmap's.
const char *FileExtension(const OutputKind &kind);
// "*.bmp", "*.png": the names that choose a kind by their extension.
std::vector<std::string> ChoosingNamePatterns();
bool IsBitmapKind(const OutputKind &kind);

// 1, 2, 4, 8, 16, 24, 32: the depths some kind holds.
std::vector<int32_t> DepthsOfAnyKind();
bool KindHoldsDepth(const OutputKind &kind, int32_t depth);
// "format bmp-rle holds depths 4 and 8, not 24"; empty when `kind` holds `depth`.
std::string DepthNotHeld(const OutputKind &kind, int32_t depth);
// "bmp, os2 or png" with `last` "or"; "1, 4, 8 and 24" with "and".
std::string ListText(std::span<const std::string> items, const char *last);
std::string DepthListText(std::span<const int32_t> depths, const char *last);
// The name of the bitmap kind that fltInfo's format code stands for: "bmp",
// "os2", "os2v2"; "unknown" for any other code.
const char *FormatCodeName(int32_t code);

// Writes a whole image held in memory as `kind` (the demo's files).
bool WriteImageFile(const OutputKind &kind, const std::string &path, const Image &image, const OutputSettings &settings,
                    std::string *problem);

#endif  // FLTHOST_FORMATS_OUTPUT_KINDS_H
