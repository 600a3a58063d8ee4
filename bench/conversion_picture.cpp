// bench_conversion_picture KIND WIDTH HEIGHT FILE: writes a 24-bit bitmap for
// the conversion benchmark a row at a time, so that a 16000 x 16000 picture
// needs no more memory than a row.
//   photograph  smooth colour fields under a fine grain of +-1, as a camera's
//               noise leaves it: PNG's filters and zlib have work to do
//   smooth      the same fields without grain: long matches for zlib
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// One row, blue, green, red, as a bitmap stores it.
void PictureRow(bool grain, int width, int height, int y, uint8_t *row) {
    double v = static_cast<double>(y) / height;
    for (int x = 0; x < width; ++x) {
        double u = static_cast<double>(x) / width;
        double red = 120 + 80 * std::sin(6.1 * u + 2.3 * v) + 30 * std::cos(17 * v * u);
        double green = 110 + 70 * std::sin(4.3 * v - 1.7 * u + 1) + 25 * std::sin(23 * u);
        double blue = 100 + 90 * std::cos(3.7 * u * v + 5 * v);
        int noise = grain ? static_cast<int>(
                                Hash(static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u) % 3) -
                                1
                          : 0;
        row[3 * x] = Clamp(static_cast<int>(blue) + noise);
        row[3 * x + 1] = Clamp(static_cast<int>(green) + noise);
        row[3 * x + 2] = Clamp(static_cast<int>(red) + noise);
    }
}

void Put(uint8_t *bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5 || (std::strcmp(argv[1], "photograph") != 0 && std::strcmp(argv[1], "smooth") != 0)) {
        std::fprintf(stderr, "usage: bench_conversion_picture photograph|smooth WIDTH HEIGHT FILE\n");
        return 2;
    }
    bool grain = std::strcmp(argv[1], "photograph") == 0;
    int width = std::atoi(argv[2]);
    int height = std::atoi(argv[3]);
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
    std::FILE *file = std::fopen(argv[4], "wb");
    if (file == nullptr) return 1;
    bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    std::vector<uint8_t> row(stride, 0);
    for (int y = height - 1; written && y >= 0; --y) {
        PictureRow(grain, width, height, y, row.data());
        written = std::fwrite(row.data(), 1, stride, file) == stride;
    }
    return std::fclose(file) == 0 && written ? 0 : 1;
}
