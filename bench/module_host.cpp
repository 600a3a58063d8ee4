/*
 * Carries images between the benchmark and the filter module through callbacks given to the
 * adapter. On a load the layout callback sizes and allocates the block, and the row callback
 * copies into it, so the layout has to come before any row. A save runs the other way, copying the
 * stored row asked for into the buffer supplied. The block belongs to the caller after a load,
 * whether it succeeded or not, until ReleaseHostImage frees it.
 */
#include "module_host.h"

#include <cstdlib>
#include <cstring>

#include "adapter/module_calls.h"

namespace {

constexpr int32_t DPI = 96;

// The block for the rows of `layout`, and each row copied in as it comes.
bool TakeLayout(void *context, const Image &layout, std::string *problem) {
    HostImage *image = static_cast<HostImage *>(context);
    image->width = layout.width;
    image->height = layout.height;
    image->stride = layout.stride;
    // Both factors are widened before the multiplication: 32768 rows of 65536 bytes are 2147483648
    // bytes, one more than int32_t holds.
    const size_t bytes = static_cast<size_t>(layout.stride) * static_cast<size_t>(layout.height);
    image->pixels = static_cast<uint8_t *>(std::malloc(bytes));
    if (image->pixels == nullptr) *problem = "no memory for " + std::to_string(bytes) + " bytes of rows";
    return image->pixels != nullptr;
}

// The row number, not the order of arrival, decides the place, so rows handed over top first still
// land in a block that starts with row 0.
RowAnswer CopyRow(void *context, int32_t row, const uint8_t *bytes, std::string *) {
    HostImage *image = static_cast<HostImage *>(context);
    const size_t stride = static_cast<size_t>(image->stride);
    std::memcpy(image->pixels + static_cast<size_t>(row) * stride, bytes, stride);
    return RowAnswer::NEXT;
}

RgbImage AsRgb(const Image &image) {
    RgbImage rgb{image.width, image.height, {}};
    rgb.rgb.reserve(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3);
    for (int32_t row = 0; row < image.height; ++row) {
        for (int32_t x = 0; x < image.width; ++x) {
            const Rgb colour = PixelColour(image, x, row);
            rgb.rgb.insert(rgb.rgb.end(), {colour.red, colour.green, colour.blue});
        }
    }
    return rgb;
}

}  // namespace

// The image is cleared first, so a load that ends before the layout arrives leaves a null block,
// which can still be released. A block held from an earlier load must be released before the call,
// as its pointer is overwritten.
int32_t ModuleLoad(const FilterModule &module, const std::string &path, uint32_t readBufferSize, HostImage *image,
                   std::string *problem) {
    *image = HostImage{};
    return LoadBitmapRows(module, path, RowSink{image, TakeLayout, CopyRow, false}, problem, readBufferSize);
}

void ReleaseHostImage(HostImage *image) {
    std::free(image->pixels);
    image->pixels = nullptr;
}

bool ModuleLoadOnly(const FilterModule &module, const std::string &path, uint32_t readBufferSize) {
    HostImage image{};
    std::string problem;
    const int32_t result = ModuleLoad(module, path, readBufferSize, &image, &problem);
    ReleaseHostImage(&image);
    return result == FLT_OK;
}

RgbImage ModuleLoadRgb(const FilterModule &module, const std::string &path) {
    Image image;
    std::string problem;
    if (LoadBitmapFile(module, path, &image, &problem) != FLT_OK) return RgbImage{};
    return AsRgb(image);
}

// The source keeps the pointer and not a copy of the rows, so the image must outlive it.
SaveSource MakeSaveSource(const StoredImage *image) {
    SaveSource source{image, Image{}};
    DescribeImage(&source.layout, image->width, image->height, image->depth);
    source.layout.xResolution = DPI;
    source.layout.yResolution = DPI;
    // Stored entries take four bytes with blue first: entry 2 starts at byte 8, and its red is
    // byte 10. The layout's palette sets the count, so the stored palette needs four bytes for
    // each of its entries.
    for (size_t i = 0; i < source.layout.palette.size(); ++i) {
        const uint8_t *entry = &image->palette[4 * i];
        source.layout.palette[i] = Rgb{entry[2], entry[1], entry[0]};
    }
    return source;
}

int32_t SaveFormat(const FileKind &kind) {
    return Compressed(kind) ? FLT_FMT_BMP_RLE : FLT_FMT_BMP;
}

int32_t ModuleSave(const FilterModule &module, const std::string &path, const SaveSource &source, int32_t format,
                   std::string *problem) {
    const StoredImage &image = *source.image;
    const BitmapRowSupplier supply = [&image](int32_t row, uint8_t *buffer, std::string *) {
        std::memcpy(buffer, image.rows.data() + static_cast<size_t>(row) * image.stride, image.stride);
        return true;
    };
    return SaveBitmapRows(module, path, source.layout, format, supply, problem);
}
