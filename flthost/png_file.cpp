// PNG reading and writing over stb_image and stb_image_write, through memory
// and a write callback so that every read and write failure is seen.
#include "png_file.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The header chunk comes first: its bit depth and colour type sit at these offsets.
constexpr size_t IHDR_BIT_DEPTH = 24;
constexpr size_t IHDR_COLOUR_TYPE = 25;
constexpr uint8_t OPAQUE = 255;

bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *problem) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *problem = std::string("the file could not be opened: ") + std::strerror(errno);
        return false;
    }
    uint8_t chunk[64 * 1024];
    size_t got = 0;
    bool fits = true;
    while (fits && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        fits = bytes->size() + got <= static_cast<size_t>(INT_MAX);
        if (fits) {
            try {
                bytes->insert(bytes->end(), chunk, chunk + got);
            } catch (const std::bad_alloc &) {
                fits = false;
            }
        }
    }
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) *problem = "the file could not be read";
    else if (!fits) *problem = "the file is too large for flthost";
    return !failed && fits;
}

// The bitmap depth that keeps what the PNG's header says it stores.
int32_t OwnDepth(const std::vector<uint8_t> &bytes) {
    uint8_t bitDepth = bytes[IHDR_BIT_DEPTH];
    switch (bytes[IHDR_COLOUR_TYPE]) {
        case 0:  // grey
        case 3:  // palette
            return bitDepth == 1 ? 1 : bitDepth <= 4 ? 4 : 8;
        case 4: return 8;  // grey with alpha
        case 6: return 32; // RGB with alpha
        default: return 24;
    }
}

// The image from RGBA pixels, top row first; false at the first pixel that is not opaque.
bool FillImage(const uint8_t *rgba, Image *image, std::string *problem) {
    for (int32_t y = 0; y < image->height; ++y) {
        int32_t row = RowOfY(*image, y);
        for (int32_t x = 0; x < image->width; ++x) {
            const uint8_t *pixel = rgba + (static_cast<size_t>(y) * static_cast<size_t>(image->width) + x) * 4;
            if (pixel[3] != OPAQUE) {
                *problem = "pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                           ") is transparent, and a bitmap file holds no transparency";
                return false;
            }
            SetPixelValue(image, x, row, ColourKey(Rgb{pixel[0], pixel[1], pixel[2]}));
        }
    }
    return true;
}

struct PngOutput {
    std::FILE *file;
    bool failed;
};

void WritePngBytes(void *context, void *data, int size) {
    PngOutput *output = static_cast<PngOutput *>(context);
    size_t count = static_cast<size_t>(size);
    if (!output->failed && std::fwrite(data, 1, count, output->file) != count) output->failed = true;
}

bool RgbRows(const Image &image, std::vector<uint8_t> *rgb, std::string *problem) {
    try {
        rgb->resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3);
    } catch (const std::bad_alloc &) {
        *problem = "not enough memory for the PNG file's pixels";
        return false;
    }
    uint8_t *target = rgb->data();
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            Rgb colour = PixelColour(image, x, RowOfY(image, y));
            *target++ = colour.red;
            *target++ = colour.green;
            *target++ = colour.blue;
        }
    }
    return true;
}

}  // namespace

bool HasPngSignature(const std::string &path) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    uint8_t start[sizeof PNG_SIGNATURE] = {};
    size_t got = std::fread(start, 1, sizeof start, file);
    std::fclose(file);
    return got == sizeof start && std::memcmp(start, PNG_SIGNATURE, sizeof start) == 0;
}

bool HasPngName(const std::string &path) {
    constexpr char EXTENSION[] = ".png";
    constexpr size_t LENGTH = sizeof EXTENSION - 1;
    if (path.size() < LENGTH) return false;
    for (size_t i = 0; i < LENGTH; ++i) {
        if (std::tolower(static_cast<unsigned char>(path[path.size() - LENGTH + i])) != EXTENSION[i]) return false;
    }
    return true;
}

bool LoadPngFile(const std::string &path, Image *image, int32_t *ownDepth, std::string *problem) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes, problem)) return false;
    const int length = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels)) {
        *problem = std::string("not a PNG file that can be read (") + stbi_failure_reason() + ")";
        return false;
    }
    if (stbi_is_16_bit_from_memory(bytes.data(), length)) {
        *problem =
            "it has 16 bits per channel, and a bitmap file holds 8 at most: save it with 8 bits per channel first";
        return false;
    }
    if (!AllocateImage(image, width, height, 24, problem)) return false;
    uint8_t *rgba = stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 4);
    if (rgba == nullptr) {
        *problem = std::string("damaged PNG file (") + stbi_failure_reason() + ")";
        return false;
    }
    bool filled = FillImage(rgba, image, problem);
    stbi_image_free(rgba);
    *ownDepth = OwnDepth(bytes);
    return filled;
}

bool SavePngFile(const std::string &path, const Image &image, std::string *problem) {
    if (image.width == 0 || image.height == 0) {
        *problem = "a PNG file cannot hold an image of " + std::to_string(image.width) + " x " +
                   std::to_string(image.height) + " pixels";
        return false;
    }
    std::vector<uint8_t> rgb;
    if (!RgbRows(image, &rgb, problem)) return false;
    PngOutput output{std::fopen(path.c_str(), "wb"), false};
    if (output.file == nullptr) {
        *problem = std::string("the file could not be created: ") + std::strerror(errno);
        return false;
    }
    bool encoded = stbi_write_png_to_func(WritePngBytes, &output, image.width, image.height, 3, rgb.data(),
                                          image.width * 3) != 0;
    bool closed = std::fclose(output.file) == 0;
    if (!encoded) *problem = "the PNG data could not be made";
    else if (output.failed || !closed) *problem = "the file could not be written in full";
    return encoded && !output.failed && closed;
}
