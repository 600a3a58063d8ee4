// What tells a PNG file: its signature on reading, its name on writing.
#include "png_file.h"

#include <cctype>
#include <cstring>

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

bool HasPngSignature(const std::string &path) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    uint8_t start[sizeof PNG_SIGNATURE] = {};
    size_t got = std::fread(start, 1, sizeof start, file);
    std::fclose(file);
    // A file shorter than the signature fails on the count.
    return got == sizeof start && std::memcmp(start, PNG_SIGNATURE, sizeof start) == 0;
}

bool HasPngName(const std::string &path) {
    constexpr char EXTENSION[] = ".png";
    // sizeof counts the closing zero, so LENGTH is 4.
    constexpr size_t LENGTH = sizeof EXTENSION - 1;
    // For a shorter name the unsigned path.size() - LENGTH below would wrap.
    if (path.size() < LENGTH) return false;
    for (size_t i = 0; i < LENGTH; ++i) {
        // tolower must not be given a negative char, hence the cast.
        if (std::tolower(static_cast<unsigned char>(path[path.size() - LENGTH + i])) != EXTENSION[i]) return false;
    }
    return true;
}
