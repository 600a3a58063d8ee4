/*
 * Keeps the output formats in one constant table and answers questions about names, extensions,
 * depths and module codes by scanning it in order. WriteImageFile shows the path of a write: the
 * row's start function makes a writer, the writer pulls rows through a feed, and Finish completes
 * the file. A new format needs a row here and a start function.
 */
#include "formats/output_kinds.h"

#include <algorithm>
#include <cctype>

#include "bmpfilter.h"
#include "formats/bitmap_writer.h"
#include "formats/png_writer.h"

namespace {

// The table's spans point into these arrays and copy nothing, so the arrays must live as long as
// the table does.
constexpr int32_t ALL_DEPTHS[] = {1, 4, 8, 16, 24, 32};
constexpr int32_t RLE_DEPTHS[] = {4, 8};
constexpr int32_t OS2_DEPTHS[] = {1, 4, 8, 24};
// Grey or palette up to 8 bits, else RGB (png_writer.h).
constexpr int32_t PNG_DEPTHS[] = {1, 2, 4, 8, 24};

// clang-format off
constexpr OutputKind KINDS[] = {
    {"bmp", ".bmp", "Windows bitmap", FLT_FMT_BMP, ALL_DEPTHS, RowOrder::BOTTOM_FIRST, StartBitmapWriter},
    {"bmp-rle", nullptr, "Windows bitmap, RLE4 or RLE8", FLT_FMT_BMP_RLE, RLE_DEPTHS, RowOrder::BOTTOM_FIRST, StartBitmapWriter},
    {"os2", nullptr, "OS/2 1.x bitmap", FLT_FMT_OS2_BMP, OS2_DEPTHS, RowOrder::BOTTOM_FIRST, StartBitmapWriter},
    {"os2v2", nullptr, "OS/2 2.x bitmap", FLT_FMT_OS2_BMP2, OS2_DEPTHS, RowOrder::BOTTOM_FIRST, StartBitmapWriter},
    {"png", ".png", "PNG", 0, PNG_DEPTHS, RowOrder::TOP_FIRST, StartPngWriter},
};
// clang-format on

bool EndsWith(const std::string &path, const char *extension) {
    const std::string_view ending(extension);
    if (path.size() < ending.size()) return false;
    for (size_t i = 0; i < ending.size(); ++i) {
        // std::tolower is undefined for a negative char, which a non-ASCII byte in a path can be;
        // hence the cast.
        const unsigned char c = static_cast<unsigned char>(path[path.size() - ending.size() + i]);
        // Only the path's side is lowered: "PHOTO.BMP" matches ".bmp", but an extension written in
        // capitals in the table would match nothing.
        if (std::tolower(c) != ending[i]) return false;
    }
    return true;
}

}  // namespace

std::span<const OutputKind> OutputKinds() {
    return KINDS;
}

const OutputKind *FindOutputKind(std::string_view name) {
    for (const OutputKind &kind : KINDS) {
        if (name == kind.name) return &kind;
    }
    return nullptr;
}

const OutputKind *OutputKindOfName(const std::string &path) {
    for (const OutputKind &kind : KINDS) {
        if (kind.extension != nullptr && EndsWith(path, kind.extension)) return &kind;
    }
    return nullptr;
}

const OutputKind &DefaultOutputKind() {
    // The first row must keep an extension of its own, because FileExtension falls back to it for
    // kinds without one.
    return KINDS[0];
}

const char *FileExtension(const OutputKind &kind) {
    return kind.extension != nullptr ? kind.extension : DefaultOutputKind().extension;
}

std::vector<std::string> ChoosingNamePatterns() {
    std::vector<std::string> patterns;
    for (const OutputKind &kind : OutputKinds()) {
        if (kind.extension != nullptr) patterns.push_back(std::string("*") + kind.extension);
    }
    return patterns;
}

bool IsBitmapKind(const OutputKind &kind) {
    return kind.moduleFormat != 0;
}

std::vector<int32_t> DepthsOfAnyKind() {
    std::vector<int32_t> depths;
    for (const OutputKind &kind : KINDS) depths.insert(depths.end(), kind.depths.begin(), kind.depths.end());
    // std::unique drops equal neighbours only, so the joined lists, where 4 and 8 come up several
    // times, are sorted first.
    std::sort(depths.begin(), depths.end());
    depths.erase(std::unique(depths.begin(), depths.end()), depths.end());
    return depths;
}

bool KindHoldsDepth(const OutputKind &kind, int32_t depth) {
    return std::find(kind.depths.begin(), kind.depths.end(), depth) != kind.depths.end();
}

std::string DepthNotHeld(const OutputKind &kind, int32_t depth) {
    if (KindHoldsDepth(kind, depth)) return "";
    return "format " + std::string(kind.name) + " holds depths " + DepthListText(kind.depths, "and") + ", not " +
           std::to_string(depth);
}

std::string ListText(std::span<const std::string> items, const char *last) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        // The last item gets the word and the ones between get commas: "a", "a or b", "a, b or c".
        if (i > 0) text += i + 1 == items.size() ? std::string(" ") + last + " " : ", ";
        text += items[i];
    }
    return text;
}

std::string DepthListText(std::span<const int32_t> depths, const char *last) {
    std::vector<std::string> numbers;
    for (int32_t depth : depths) numbers.push_back(std::to_string(depth));
    return ListText(numbers, last);
}

const char *FormatCodeName(int32_t code) {
    for (const OutputKind &kind : KINDS) {
        // PNG's row has module code 0, so without the first test a code of 0 would be named "png".
        if (IsBitmapKind(kind) && kind.moduleFormat == code) return kind.name;
    }
    return "unknown";
}

bool WriteImageFile(const OutputKind &kind, const std::string &path, const Image &image, const OutputSettings &settings,
                    std::string *problem) {
    std::unique_ptr<RowWriter> writer = kind.start(kind, path, image, settings, problem);
    if (writer == nullptr) return false;
    RowFeed feed = [&image](int32_t y, uint8_t *row, std::string *) {
        // An image of width 0 has empty rows and no pixel storage at all.
        if (image.stride > 0) std::copy_n(ImageRow(image, RowOfY(image, y)), image.stride, row);
        return true;
    };
    // Finish is not called once WriteRows has failed, so the problem text stays the one from the
    // first failure.
    return writer->WriteRows(feed, problem) && writer->Finish(problem);
}
