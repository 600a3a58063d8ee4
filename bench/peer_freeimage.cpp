// FreeImage as a peer: FreeImage_Load told the format, FreeImage_Save of a
// bitmap made from the stored rows, RLE8 with BMP_SAVE_RLE.
#include <FreeImage.h>

#include <cstring>

#include "peers.h"

namespace {

// FreeImage_Unload ignores null, so a refused file takes the same path; the pointer is only
// compared afterwards, not followed.
bool FreeImageLoad(const std::string &path) {
    FIBITMAP *dib = FreeImage_Load(FIF_BMP, path.c_str(), BMP_DEFAULT);
    FreeImage_Unload(dib);
    return dib != nullptr;
}

// FreeImage's rows are stored bottom row first, with the channels where
// FI_RGBA_RED, FI_RGBA_GREEN and FI_RGBA_BLUE place them.
RgbImage FreeImageLoadRgb(const std::string &path) {
    FIBITMAP *dib = FreeImage_Load(FIF_BMP, path.c_str(), BMP_DEFAULT);
    if (dib == nullptr) return RgbImage{};
    // The conversion makes a separate bitmap, so the loaded one is released at once, before the
    // result is tested, and neither outcome leaks it.
    FIBITMAP *bgr = FreeImage_ConvertTo24Bits(dib);
    FreeImage_Unload(dib);
    if (bgr == nullptr) return RgbImage{};
    RgbImage image{static_cast<int32_t>(FreeImage_GetWidth(bgr)), static_cast<int32_t>(FreeImage_GetHeight(bgr)), {}};
    image.rgb.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3);
    for (int32_t y = 0; y < image.height; ++y) {
        // Each row is fetched by number because FreeImage pads its rows to four bytes and the
        // target is packed: 5 pixels take 16 bytes in the source and 15 in the target.
        const BYTE *source = FreeImage_GetScanLine(bgr, y);
        uint8_t *target = &image.rgb[static_cast<size_t>(y) * static_cast<size_t>(image.width) * 3];
        for (int32_t x = 0; x < image.width; ++x, source += 3, target += 3) {
            target[0] = source[FI_RGBA_RED];
            target[1] = source[FI_RGBA_GREEN];
            target[2] = source[FI_RGBA_BLUE];
        }
    }
    FreeImage_Unload(bgr);
    return image;
}

// Pixels of 16 bits are described as 5-5-5 and deeper ones by the library's own channel order; at
// 8 bits and below the mask is 0, as the pixels are palette indexes. The green and blue masks
// follow the same cases.
uint32_t RedMask(const StoredImage &image) {
    return image.depth == 16 ? FI16_555_RED_MASK : image.depth > 16 ? FI_RGBA_RED_MASK : 0;
}

uint32_t GreenMask(const StoredImage &image) {
    return image.depth == 16 ? FI16_555_GREEN_MASK : image.depth > 16 ? FI_RGBA_GREEN_MASK : 0;
}

uint32_t BlueMask(const StoredImage &image) {
    return image.depth == 16 ? FI16_555_BLUE_MASK : image.depth > 16 ? FI_RGBA_BLUE_MASK : 0;
}

// The rows are copied into a bitmap of the library's own, which the caller holds until
// FreeImageRelease. The final FALSE says that the first row given is the bottom one, as the stored
// rows are; TRUE would turn the picture upside down. The const_cast is there because the parameter
// is not const.
void *FreeImagePrepare(const StoredImage &image) {
    FIBITMAP *dib = FreeImage_ConvertFromRawBits(const_cast<BYTE *>(image.rows.data()), image.width, image.height,
                                                 static_cast<int>(image.stride), static_cast<unsigned>(image.depth),
                                                 RedMask(image), GreenMask(image), BlueMask(image), FALSE);
    // Raw bits bring no colours with them, so the palette is copied in separately, byte for byte;
    // it must not be longer than the one the bitmap has at that depth.
    if (dib != nullptr && !image.palette.empty())
        std::memcpy(FreeImage_GetPalette(dib), image.palette.data(), image.palette.size());
    return dib;
}

// The prepared bitmap is left as it is, so one preparation can serve several saves.
bool FreeImageSave(void *prepared, const std::string &path, bool rle) {
    return FreeImage_Save(FIF_BMP, static_cast<FIBITMAP *>(prepared), path.c_str(), rle ? BMP_SAVE_RLE : BMP_DEFAULT);
}

void FreeImageRelease(void *prepared) {
    FreeImage_Unload(static_cast<FIBITMAP *>(prepared));
}

}  // namespace

// A const object at namespace scope is private to its source file by default; extern gives it the
// external linkage that other files need to refer to it.
extern const Codec FREEIMAGE_CODEC = {
    .name = "FreeImage",
    .package = BENCH_PEER_PACKAGE,
    .calls = "`FreeImage_Load`/`FreeImage_Save` (`BMP_SAVE_RLE` for RLE8)",
    .readsRle = true,
    .load = FreeImageLoad,
    .loadRgb = FreeImageLoadRgb,
    .smallFileCall = "`FreeImage_Load` is told the format (`FIF_BMP`)",
    .writesRle8 = true,
    .prepare = FreeImagePrepare,
    .save = FreeImageSave,
    .release = FreeImageRelease,
};
