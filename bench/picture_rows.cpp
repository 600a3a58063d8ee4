#include "picture_rows.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

uint8_t Clamp(int value) {
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// -1, 0 or +1 for the pixel.
int Grain(uint32_t x, uint32_t y, uint32_t seed) {
    return static_cast<int>(Hash(x * 73856093u ^ y * 19349663u ^ seed) % 3) - 1;
}

void Put(uint8_t *bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

void PictureRow(bool grain, int width, int height, int y, uint32_t variant, uint8_t *row) {
    // Variant 0 adds nothing: the same fields and grain, bit for bit.
    const double shift = 0.37 * variant;
    const uint32_t grainSeed = variant * 2654435761u;
    double v = static_cast<double>(y) / height;
    for (int x = 0; x < width; ++x) {
        double u = static_cast<double>(x) / width;
        double red = 120 + 80 * std::sin(6.1 * u + 2.3 * v + shift) + 30 * std::cos(17 * v * u);
        double green = 110 + 70 * std::sin(4.3 * v - 1.7 * u + 1 + shift) + 25 * std::sin(23 * u);
        double blue = 100 + 90 * std::cos(3.7 * u * v + 5 * v + shift);
        int noise = grain ? Grain(static_cast<uint32_t>(x), static_cast<uint32_t>(y), grainSeed) : 0;
        row[3 * x] = Clamp(static_cast<int>(blue) + noise);
        row[3 * x + 1] = Clamp(static_cast<int>(green) + noise);
        row[3 * x + 2] = Clamp(static_cast<int>(red) + noise);
    }
}

bool WritePictureFile(const char *path, bool grain, int width, int height, uint32_t variant) {
    uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) / 4 * 4;
    uint8_t header[54] = {'B', 'M'};
    Put(header + 2, 54 + stride * static_cast<uint32_t>(height), 4);
    Put(header + 10, 54, 4);
    Put(header + 14, 40, 4);
    Put(header + 18, static_cast<uint32_t>(width), 4);
    Put(header + 22, static_cast<uint32_t>(height), 4);
    Put(header + 26, 1, 2);
    Put(header + 28, 24, 2);
    Put(header + 34, stride * static_cast<uint32_t>(height), 4);
    std::FILE *file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    std::vector<uint8_t> row(stride, 0);
    for (int y = height - 1; written && y >= 0; --y) {
        PictureRow(grain, width, height, y, variant, row.data());
        written = std::fwrite(row.data(), 1, stride, file) == stride;
    }
    return std::fclose(file) == 0 && written;
}
