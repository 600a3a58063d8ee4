/*
 * Puts several image libraries behind two tables of function pointers, so that callers can run any
 * of them in the same way. Each loader comes in two forms: one decodes and frees, the other also
 * converts to packed red, green, blue rows, bottom row first, so that results can be compared byte
 * for byte. Saving is split into prepare, save and release, which keeps the building of the
 * library's own image out of the save call. The prepared image travels between the three as a void
 * pointer and must go back to the same table entry.
 */
#include "peers.h"

#include <cstring>

#include <FreeImage.h>
#include <SDL.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stb/stb_image.h>

namespace {

// Rows of 3-byte pixels in red, green, blue order, top row first, as most
// codecs hand them out, turned bottom row first.
RgbImage FromTopDownRgb(const uint8_t *pixels, int32_t width, int32_t height, size_t pitch, size_t pixelBytes) {
    // The result is packed without row padding, while the source may have padding, hence the
    // separate pitch. With a height of 4, target row 0 is read from source row 3.
    RgbImage image{width, height, {}};
    image.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *source = pixels + static_cast<size_t>(height - 1 - y) * pitch;
        uint8_t *target = &image.rgb[static_cast<size_t>(y) * static_cast<size_t>(width) * 3];
        // The source advances by pixelBytes but only 3 bytes are copied, which drops the alpha
        // byte of 4-byte pixels.
        for (int32_t x = 0; x < width; ++x, source += pixelBytes, target += 3) std::memcpy(target, source, 3);
    }
    return image;
}

// ---- stb_image: the file's own components, converted only for the check.

bool StbLoad(const std::string &path) {
    int width = 0, height = 0, components = 0;
    stbi_uc *pixels = stbi_load(path.c_str(), &width, &height, &components, 0);
    stbi_image_free(pixels);
    return pixels != nullptr;
}

RgbImage StbLoadRgb(const std::string &path) {
    int width = 0, height = 0, components = 0;
    // Asking for 3 components makes stb_image expand or reduce every file to RGB, so its rows are
    // exactly width * 3 bytes apart.
    stbi_uc *pixels = stbi_load(path.c_str(), &width, &height, &components, 3);
    if (pixels == nullptr) return RgbImage{};
    RgbImage image = FromTopDownRgb(pixels, width, height, static_cast<size_t>(width) * 3, 3);
    stbi_image_free(pixels);
    return image;
}

// ---- SDL2: SDL_LoadBMP keeps the file's pixel format.

bool SdlLoad(const std::string &path) {
    SDL_Surface *surface = SDL_LoadBMP(path.c_str());
    // SDL_FreeSurface ignores null, so a refused file needs no branch of its own.
    SDL_FreeSurface(surface);
    return surface != nullptr;
}

RgbImage SdlLoadRgb(const std::string &path) {
    SDL_Surface *surface = SDL_LoadBMP(path.c_str());
    if (surface == nullptr) return RgbImage{};
    // The conversion returns a new surface, so the loaded one is freed whether or not it
    // succeeded.
    SDL_Surface *rgb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(surface);
    if (rgb == nullptr) return RgbImage{};
    RgbImage image =
        FromTopDownRgb(static_cast<const uint8_t *>(rgb->pixels), rgb->w, rgb->h, static_cast<size_t>(rgb->pitch), 3);
    SDL_FreeSurface(rgb);
    return image;
}

// ---- FreeImage: rows bottom row first, blue first on this machine.

bool FreeImageLoad(const std::string &path) {
    FIBITMAP *dib = FreeImage_Load(FIF_BMP, path.c_str(), BMP_DEFAULT);
    FreeImage_Unload(dib);
    return dib != nullptr;
}

RgbImage FreeImageLoadRgb(const std::string &path) {
    FIBITMAP *dib = FreeImage_Load(FIF_BMP, path.c_str(), BMP_DEFAULT);
    if (dib == nullptr) return RgbImage{};
    FIBITMAP *bgr = FreeImage_ConvertTo24Bits(dib);
    FreeImage_Unload(dib);
    if (bgr == nullptr) return RgbImage{};
    RgbImage image{static_cast<int32_t>(FreeImage_GetWidth(bgr)), static_cast<int32_t>(FreeImage_GetHeight(bgr)), {}};
    image.rgb.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3);
    for (int32_t y = 0; y < image.height; ++y) {
        // FreeImage counts scan lines from the bottom, so y needs no flip here, unlike in
        // FromTopDownRgb.
        const BYTE *source = FreeImage_GetScanLine(bgr, y);
        uint8_t *target = &image.rgb[static_cast<size_t>(y) * static_cast<size_t>(image.width) * 3];
        for (int32_t x = 0; x < image.width; ++x, source += 3, target += 3) {
            // The FI_RGBA constants give each colour's byte position for the platform, which turns
            // the pixel into red, green, blue order.
            target[0] = source[FI_RGBA_RED];
            target[1] = source[FI_RGBA_GREEN];
            target[2] = source[FI_RGBA_BLUE];
        }
    }
    FreeImage_Unload(bgr);
    return image;
}

// ---- gdk-pixbuf: 8-bit red, green, blue (and alpha), top row first.

bool PixbufLoad(const std::string &path) {
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    // g_object_unref needs a real object, so a failed load has to return before it.
    if (pixbuf == nullptr) return false;
    g_object_unref(pixbuf);
    return true;
}

// ---- Saving with FreeImage: a bitmap made from the stored rows.

uint32_t RedMask(const StoredImage &image) {
    // The three mask functions follow one rule: 5 bits per colour at depth 16, 8 bits above that,
    // and 0 for palette images, whose pixels are indices.
    return image.depth == 16 ? FI16_555_RED_MASK : image.depth > 16 ? FI_RGBA_RED_MASK : 0;
}

uint32_t GreenMask(const StoredImage &image) {
    return image.depth == 16 ? FI16_555_GREEN_MASK : image.depth > 16 ? FI_RGBA_GREEN_MASK : 0;
}

uint32_t BlueMask(const StoredImage &image) {
    return image.depth == 16 ? FI16_555_BLUE_MASK : image.depth > 16 ? FI_RGBA_BLUE_MASK : 0;
}

void *FreeImagePrepare(const StoredImage &image) {
    // FALSE says that the first stored row is the bottom one. FreeImage copies the pixels, so the
    // cast only satisfies the parameter type.
    FIBITMAP *dib = FreeImage_ConvertFromRawBits(const_cast<BYTE *>(image.rows.data()), image.width, image.height,
                                                 static_cast<int>(image.stride), static_cast<unsigned>(image.depth),
                                                 RedMask(image), GreenMask(image), BlueMask(image), FALSE);
    // Palette entries are copied as they are, 4 bytes each. Images without a palette skip this,
    // since FreeImage_GetPalette returns null for them.
    if (dib != nullptr && !image.palette.empty())
        std::memcpy(FreeImage_GetPalette(dib), image.palette.data(), image.palette.size());
    return dib;
}

bool FreeImageSave(void *prepared, const std::string &path, bool rle) {
    return FreeImage_Save(FIF_BMP, static_cast<FIBITMAP *>(prepared), path.c_str(), rle ? BMP_SAVE_RLE : BMP_DEFAULT);
}

void FreeImageRelease(void *prepared) {
    FreeImage_Unload(static_cast<FIBITMAP *>(prepared));
}

// ---- Saving with SDL2: a surface in the stored image's own pixel format.

uint32_t SdlFormat(const StoredImage &image) {
    // The format must match the stored bytes, because SdlPrepare copies rows without converting
    // them. INDEX4MSB puts the left pixel in the high half of the byte, and BGR24 names the byte
    // order in memory.
    switch (image.depth) {
        case 4: return SDL_PIXELFORMAT_INDEX4MSB;
        case 8: return SDL_PIXELFORMAT_INDEX8;
        case 16: return SDL_PIXELFORMAT_XRGB1555;
        case 24: return SDL_PIXELFORMAT_BGR24;
        default: return SDL_PIXELFORMAT_XRGB8888;
    }
}

bool SetSdlPalette(SDL_Surface *surface, const StoredImage &image) {
    std::vector<SDL_Color> colours(image.palette.size() / 4);
    for (size_t i = 0; i < colours.size(); ++i) {
        const uint8_t *entry = &image.palette[i * 4];
        // Stored entries run blue, green, red, so the outer two are swapped for SDL; a palette of
        // 1024 bytes gives 256 colours.
        colours[i] = SDL_Color{entry[2], entry[1], entry[0], 255};
    }
    return SDL_SetPaletteColors(surface->format->palette, colours.data(), 0, static_cast<int>(colours.size())) == 0;
}

void *SdlPrepare(const StoredImage &image) {
    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, image.width, image.height, image.depth, SdlFormat(image));
    if (surface == nullptr) return nullptr;
    // The surface is not yet in the caller's hands, so a palette failure must free it here.
    if (!image.palette.empty() && !SetSdlPalette(surface, image)) {
        SDL_FreeSurface(surface);
        return nullptr;
    }
    for (int32_t y = 0; y < image.height; ++y) {
        // SDL keeps the top row first, so the stored rows go in upside down: with a height of 4,
        // stored row 0 lands in surface row 3. The whole stride is copied, so the surface's pitch
        // must be at least as large.
        uint8_t *target = static_cast<uint8_t *>(surface->pixels) +
                          static_cast<size_t>(image.height - 1 - y) * static_cast<size_t>(surface->pitch);
        std::memcpy(target, image.rows.data() + static_cast<size_t>(y) * image.stride, image.stride);
    }
    return surface;
}

// The compression flag is ignored, in line with the false for writesRle8 in the SDL2 entry of
// SAVE_PEERS.
bool SdlSave(void *prepared, const std::string &path, bool) {
    return SDL_SaveBMP(static_cast<SDL_Surface *>(prepared), path.c_str()) == 0;
}

void SdlRelease(void *prepared) {
    SDL_FreeSurface(static_cast<SDL_Surface *>(prepared));
}

}  // namespace

RgbImage PixbufLoadRgb(const std::string &path) {
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (pixbuf == nullptr) return RgbImage{};
    // The channel count is the step between pixels, 3 or 4 bytes, so files with and without alpha
    // take the same path.
    RgbImage image = FromTopDownRgb(gdk_pixbuf_read_pixels(pixbuf), gdk_pixbuf_get_width(pixbuf),
                                    gdk_pixbuf_get_height(pixbuf),
                                    static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf)),
                                    static_cast<size_t>(gdk_pixbuf_get_n_channels(pixbuf)));
    g_object_unref(pixbuf);
    return image;
}

const LoadPeer LOAD_PEERS[LOAD_PEER_COUNT] = {
    {"stb_image", false, StbLoad, StbLoadRgb},
    {"SDL2", true, SdlLoad, SdlLoadRgb},
    {"FreeImage", true, FreeImageLoad, FreeImageLoadRgb},
    {"gdk-pixbuf", true, PixbufLoad, PixbufLoadRgb},
};

// The match is exact, including case. The pointer leads into the static table, so the caller must
// not free it.
const LoadPeer *FindLoadPeer(const std::string &name) {
    for (const LoadPeer &peer : LOAD_PEERS) {
        if (name == peer.name) return &peer;
    }
    return nullptr;
}

const SavePeer SAVE_PEERS[SAVE_PEER_COUNT] = {
    {"FreeImage", true, FreeImagePrepare, FreeImageSave, FreeImageRelease},
    {"SDL2", false, SdlPrepare, SdlSave, SdlRelease},
};
