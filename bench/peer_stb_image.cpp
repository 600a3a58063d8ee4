// stb_image as a peer: stbi_load with the file's own components; it reads
// no RLE files and saves nothing here.
#include <stb/stb_image.h>

#include "peers.h"

namespace {

bool StbLoad(const std::string &path) {
    int width = 0, height = 0, components = 0;
    stbi_uc *pixels = stbi_load(path.c_str(), &width, &height, &components, 0);
    stbi_image_free(pixels);
    return pixels != nullptr;
}

// Converted to 3 components only for the check.
RgbImage StbLoadRgb(const std::string &path) {
    int width = 0, height = 0, components = 0;
    stbi_uc *pixels = stbi_load(path.c_str(), &width, &height, &components, 3);
    if (pixels == nullptr) return RgbImage{};
    RgbImage image = FromTopDownRgb(pixels, width, height, static_cast<size_t>(width) * 3, 3);
    stbi_image_free(pixels);
    return image;
}

}  // namespace

extern const Codec STB_IMAGE_CODEC = {
    .name = "stb_image",
    .package = BENCH_PEER_PACKAGE,
    .calls = "`stbi_load` (its own components)",
    .readsRle = false,
    .load = StbLoad,
    .loadRgb = StbLoadRgb,
    .smallFileCall = "`stbi_load` finds the format itself",
    .writesRle8 = false,
    .prepare = nullptr,
    .save = nullptr,
    .release = nullptr,
};
