// SDL2 as a peer: SDL_LoadBMP keeps the file's pixel format; SDL_SaveBMP
// writes a surface in the stored image's own pixel format.
#include <SDL.h>

#include <cstring>
#include <vector>

#include "peers.h"

namespace {

bool SdlLoad(const std::string &path) {
    SDL_Surface *surface = SDL_LoadBMP(path.c_str());
    // SDL_FreeSurface ignores null, so a refused file needs no branch of its own.
    SDL_FreeSurface(surface);
    return surface != nullptr;
}

RgbImage SdlLoadRgb(const std::string &path) {
    SDL_Surface *surface = SDL_LoadBMP(path.c_str());
    if (surface == nullptr) return RgbImage{};
    // RGB24 is red, green, blue in memory order on any host, and the conversion also resolves
    // palette indices. The result is a separate surface, so the loaded one can go at once, before
    // the check for failure.
    SDL_Surface *rgb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(surface);
    if (rgb == nullptr) return RgbImage{};
    RgbImage image =
        FromTopDownRgb(static_cast<const uint8_t *>(rgb->pixels), rgb->w, rgb->h, static_cast<size_t>(rgb->pitch), 3);
    SDL_FreeSurface(rgb);
    return image;
}

// Picks the SDL format whose memory layout equals the stored rows, so that SdlPrepare can copy
// them unconverted. Four-bit pixels keep the left one in the high half of the byte, and BGR24 is
// blue first. Depths not listed are taken as 32 bits.
uint32_t SdlFormat(const StoredImage &image) {
    switch (image.depth) {
        case 4: return SDL_PIXELFORMAT_INDEX4MSB;
        case 8: return SDL_PIXELFORMAT_INDEX8;
        case 16: return SDL_PIXELFORMAT_XRGB1555;
        case 24: return SDL_PIXELFORMAT_BGR24;
        default: return SDL_PIXELFORMAT_XRGB8888;
    }
}

// Stored entries are 4 bytes, blue first, and their fourth byte is replaced by opaque alpha: 1024
// bytes give 256 colours. The surface must have an indexed format, since others have no palette to
// fill.
bool SetSdlPalette(SDL_Surface *surface, const StoredImage &image) {
    std::vector<SDL_Color> colours(image.palette.size() / 4);
    for (size_t i = 0; i < colours.size(); ++i) {
        const uint8_t *entry = &image.palette[i * 4];
        colours[i] = SDL_Color{entry[2], entry[1], entry[0], 255};
    }
    return SDL_SetPaletteColors(surface->format->palette, colours.data(), 0, static_cast<int>(colours.size())) == 0;
}

// The caller owns the returned surface and hands it to SdlRelease; null means that nothing is left
// to release.
void *SdlPrepare(const StoredImage &image) {
    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, image.width, image.height, image.depth, SdlFormat(image));
    if (surface == nullptr) return nullptr;
    if (!image.palette.empty() && !SetSdlPalette(surface, image)) {
        SDL_FreeSurface(surface);
        return nullptr;
    }
    for (int32_t y = 0; y < image.height; ++y) {
        // The stored rows run opposite to the surface's: with height 3, stored row 0 lands in
        // surface row 2. Each copy takes the image's stride, so the pitch must be no smaller.
        uint8_t *target = static_cast<uint8_t *>(surface->pixels) +
                          static_cast<size_t>(image.height - 1 - y) * static_cast<size_t>(surface->pitch);
        std::memcpy(target, image.rows.data() + static_cast<size_t>(y) * image.stride, image.stride);
    }
    return surface;
}

// The RLE flag is ignored, in line with writesRle8 being false.
bool SdlSave(void *prepared, const std::string &path, bool) {
    return SDL_SaveBMP(static_cast<SDL_Surface *>(prepared), path.c_str()) == 0;
}

void SdlRelease(void *prepared) {
    SDL_FreeSurface(static_cast<SDL_Surface *>(prepared));
}

}  // namespace

extern const Codec SDL2_CODEC = {
    .name = "SDL2",
    .package = BENCH_PEER_PACKAGE,
    .calls = "`SDL_LoadBMP`/`SDL_SaveBMP`",
    .readsRle = true,
    .load = SdlLoad,
    .loadRgb = SdlLoadRgb,
    .smallFileCall = "`SDL_LoadBMP` reads bitmaps only",
    .writesRle8 = false,
    .prepare = SdlPrepare,
    .save = SdlSave,
    .release = SdlRelease,
};
