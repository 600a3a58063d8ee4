/*
 * Generates repeatable test pictures and pairs each bitmap file with the rows a reader must
 * deliver for it. PatternImage draws the pixels, PackRow and the two RLE encoders turn them into
 * file data, and the Uncompressed, Compressed and BitFields builders combine both into a Variant.
 * EveryReadableVariant collects these and derives top-down and bitmap-array forms from them. Row 0
 * of an Image is the row stored first in a bottom-up file, and expected rows keep that order in
 * all forms.
 */
#include "reference_images.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// A linear congruential generator that relies on unsigned wrap-around. The low 8 bits are dropped
// because they repeat after short periods, so results have at most 24 bits and the top byte of a
// 32-bit pixel stays zero.
uint32_t Next(uint32_t &state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

uint32_t MaxValue(uint32_t depth) {
    // Depth 32 is handled apart because shifting a 32-bit value by 32 is undefined.
    return depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1u;
}

// The 1-bit and 4-bit cases OR into the row, so it must start zeroed. The leftmost pixel takes the
// highest bits: at depth 1, x = 10 goes to bit 5 of byte 1. Deeper pixels are stored low byte
// first.
void PutPixel(std::vector<uint8_t> &row, uint32_t depth, int32_t x, uint32_t value) {
    size_t i = static_cast<size_t>(x);
    switch (depth) {
        case 1: row[i / 8] |= static_cast<uint8_t>((value & 1u) << (7 - i % 8)); break;
        case 4: row[i / 2] |= static_cast<uint8_t>((value & 15u) << (i % 2 == 0 ? 4 : 0)); break;
        case 8: row[i] = static_cast<uint8_t>(value); break;
        default:
            for (uint32_t b = 0; b < depth / 8; ++b) row[i * (depth / 8) + b] = static_cast<uint8_t>(value >> (8 * b));
    }
}

uint32_t At(const Image &image, int32_t x, int32_t y) {
    return image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
}

// `bytes` is the length of one literal block's data, not of `out`: literal data must end on a
// 16-bit boundary.
void Pad(std::vector<uint8_t> &out, size_t bytes) {
    if (bytes % 2 != 0) out.push_back(0);
}

// Encodes one row given a pixel reader; `perByte` is 1 (RLE8) or 2 (RLE4).
template <typename PixelByte>
void EncodeRow(std::vector<uint8_t> &out, const Image &image, int32_t y, uint32_t perByte, PixelByte packed) {
    // As RLE8, the row 5 5 5 1 2 3 becomes 03 05 for the run, then 00 03 01 02 03 00 for three
    // literals and a padding byte, then 00 00 to end the row.
    int32_t x = 0;
    while (x < image.width) {
        int32_t run = 1;
        while (x + run < image.width && run < 255 && At(image, x + run, y) == At(image, x, y)) ++run;
        if (run >= 2) {
            out.push_back(static_cast<uint8_t>(run));
            // Passing the value twice fills both halves of an RLE4 byte: a run of 5s stores 0x55.
            // The RLE8 packer ignores the second argument.
            out.push_back(packed(At(image, x, y), At(image, x, y)));
            x += run;
            continue;
        }
        int32_t literal = 1;
        // Literals stop before a pixel that equals its right neighbour, leaving that pair to be
        // written as a run on the next pass.
        while (x + literal < image.width && literal < 254 &&
               !(x + literal + 1 < image.width && At(image, x + literal, y) == At(image, x + literal + 1, y)))
            ++literal;
        // After a zero byte the counts 0, 1 and 2 mean end of line, end of bitmap and delta, so
        // one or two literals cannot form a block. They are written as runs of length 1.
        if (literal < 3) {
            for (int32_t k = 0; k < literal; ++k) {
                out.push_back(1);
                out.push_back(packed(At(image, x + k, y), 0));
            }
        } else {
            out.push_back(0);
            out.push_back(static_cast<uint8_t>(literal));
            size_t bytes = 0;
            for (int32_t k = 0; k < literal; k += static_cast<int32_t>(perByte), ++bytes) {
                // With an odd RLE4 count the last low half is 0: five literals take three bytes,
                // and Pad then adds a fourth.
                uint32_t second = perByte == 2 && k + 1 < literal ? At(image, x + k + 1, y) : 0;
                out.push_back(packed(At(image, x + k, y), second));
            }
            Pad(out, bytes);
        }
        x += literal;
    }
    out.push_back(0);
    out.push_back(0);
}

}  // namespace

// Mixes runs of 2 to 41 equal pixels (kind 0) with single pixels, so the encoders meet both runs
// and literals. Runs are cut at the end of the row. The picture depends on the exact sequence of
// Next calls, so adding, removing or reordering one changes every picture.
Image PatternImage(int32_t width, int32_t height, uint32_t depth, uint32_t seed) {
    Image image{width, height, depth, {}};
    uint32_t state = seed;
    const uint32_t limit = MaxValue(depth);
    for (int32_t y = 0; y < height; ++y) {
        int32_t x = 0;
        while (x < width) {
            uint32_t kind = Next(state) % 3;
            uint32_t value = Next(state) & limit;
            int32_t length = kind == 0 ? static_cast<int32_t>(Next(state) % 40 + 2) : 1;
            for (int32_t k = 0; k < length && x < width; ++k, ++x) {
                image.pixels.push_back(kind == 2 ? (Next(state) & limit) : value);
            }
        }
    }
    return image;
}

// The buffer starts at zero, which PutPixel needs and which also defines the padding that tests
// compare. The stride must hold the whole row.
std::vector<uint8_t> PackRow(const Image &image, int32_t row, uint32_t stride) {
    std::vector<uint8_t> bytes(stride, 0);
    for (int32_t x = 0; x < image.width; ++x) PutPixel(bytes, image.depth, x, At(image, x, row));
    return bytes;
}

std::vector<uint8_t> PackRows(const Image &image, uint32_t stride) {
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < image.height; ++y) {
        std::vector<uint8_t> row = PackRow(image, y, stride);
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    return bytes;
}

std::vector<uint8_t> EncodeRle8(const Image &image) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < image.height; ++y)
        EncodeRow(out, image, y, 1, [](uint32_t a, uint32_t) { return static_cast<uint8_t>(a); });
    // The pair 00 01 marks the end of the bitmap, after the last row's own end-of-line pair.
    out.push_back(0);
    out.push_back(1);
    return out;
}

std::vector<uint8_t> EncodeRle4(const Image &image) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < image.height; ++y)
        EncodeRow(out, image, y, 2, [](uint32_t a, uint32_t b) { return static_cast<uint8_t>((a << 4) | (b & 15u)); });
    out.push_back(0);
    out.push_back(1);
    return out;
}

// Drops the lowest bit of the 6-bit green and moves red down one place: 0x07E0 (green 63) becomes
// 0x03E0 (green 31), and 0xFFFF becomes 0x7FFF.
uint32_t To555(uint32_t p) {
    uint32_t red = (p >> 11) & 31u, green = (p >> 5) & 63u, blue = p & 31u;
    return (red << 10) | ((green >> 1) << 5) | blue;
}

namespace {

Variant Uncompressed(const std::string &name, Layout layout, uint32_t headerLength, uint32_t depth, uint32_t seed) {
    // Thirteen pixels leave padding at each depth below 32; at 8 bits, for instance, 13 bytes are
    // stored in 16.
    Image image = PatternImage(13, 5, depth, seed);
    uint32_t stride = StoredRowBytes(13, depth);
    BmpFixture f;
    f.layout = layout;
    f.headerLength = headerLength;
    f.width = image.width;
    f.height = image.height;
    f.depth = depth;
    f.xPelsPerMeter = 2835;
    f.yPelsPerMeter = 3780;
    if (depth <= 8) f.palette = RampPalette(1u << depth);
    f.pixels = PackRows(image, stride);
    Variant v{name, f, image, {}};
    for (int32_t y = 0; y < image.height; ++y) v.expected.push_back(PackRow(image, y, stride));
    return v;
}

Variant Compressed(const std::string &name, uint32_t depth) {
    // The odd width makes full RLE4 rows end in half a byte. The expected rows below are the
    // unpacked pixels, since a reader delivers decoded rows.
    Image image = PatternImage(37, 6, depth, depth * 7);
    uint32_t stride = StoredRowBytes(37, depth);
    BmpFixture f;
    f.width = image.width;
    f.height = image.height;
    f.depth = depth;
    f.compression = depth == 8 ? 1 : 2;
    f.palette = RampPalette(1u << depth);
    f.pixels = depth == 8 ? EncodeRle8(image) : EncodeRle4(image);
    Variant v{name, f, image, {}};
    for (int32_t y = 0; y < image.height; ++y) v.expected.push_back(PackRow(image, y, stride));
    return v;
}

Variant BitFields(const std::string &name, uint32_t depth, std::vector<uint32_t> masks, bool is565) {
    // The 5-6-5 form gets seed 17 and the 5-5-5 form 16, so their pictures differ.
    Variant v = Uncompressed(name, Layout::Windows, 0, depth, depth + (is565 ? 1 : 0));
    v.file.compression = 3;
    v.file.masks = std::move(masks);
    if (is565) {
        // The file keeps its 5-6-5 pixels; just the expected rows are converted, because the
        // module delivers such files as 5-5-5.
        Image converted = v.image;
        for (uint32_t &p : converted.pixels) p = To555(p);
        uint32_t stride = StoredRowBytes(13, depth);
        v.expected.clear();
        for (int32_t y = 0; y < converted.height; ++y) v.expected.push_back(PackRow(converted, y, stride));
    }
    return v;
}

}  // namespace

// The expected rows and the image's positive height stay as they were: the same rows must arrive
// in the same order although the file stores them reversed.
Variant StoredTopDown(const Variant &bottomUp) {
    Variant v = bottomUp;
    v.name += " top-down";
    v.file = StoredTopRowFirst(bottomUp.file);
    return v;
}

std::vector<Variant> EveryReadableVariant() {
    std::vector<Variant> variants;
    for (uint32_t depth : {1u, 4u, 8u, 16u, 24u, 32u})
        variants.push_back(Uncompressed("Windows " + std::to_string(depth) + "-bit", Layout::Windows, 0, depth, depth));
    variants.push_back(Compressed("Windows RLE8", 8));
    variants.push_back(Compressed("Windows RLE4", 4));
    variants.push_back(BitFields("bit fields 5-5-5", 16, {0x7C00, 0x03E0, 0x001F}, false));
    variants.push_back(BitFields("bit fields 5-6-5", 16, {0xF800, 0x07E0, 0x001F}, true));
    variants.push_back(BitFields("bit fields 32-bit", 32, {0xFF0000, 0xFF00, 0xFF}, false));
    for (uint32_t depth : {1u, 4u, 8u, 24u})
        variants.push_back(
            Uncompressed("OS/2 core " + std::to_string(depth) + "-bit", Layout::Core, 0, depth, depth + 50));
    for (uint32_t length : {16u, 24u, 64u, 124u})
        variants.push_back(
            Uncompressed("OS/2 2.x header of " + std::to_string(length), Layout::Long, length, 8, length));
    // The count is fixed before the loop, which appends to the vector it walks; the same holds for
    // `plain` below. The 19 bottom-up variants gain 13 top-down ones, and the array headers double
    // these 32 to 64.
    const size_t bottomUp = variants.size();
    for (size_t i = 0; i < bottomUp; ++i) {
        // This reference dangles once push_back reallocates, so `v` must not be used after the
        // append.
        const Variant &v = variants[i];
        bool uncompressed = v.file.compression == 0 || v.file.compression == 3;
        if (uncompressed && v.file.layout != Layout::Core) variants.push_back(StoredTopDown(v));
    }
    const size_t plain = variants.size();
    for (size_t i = 0; i < plain; ++i) {
        // A copy, because the name and header flag are changed while the original stays in the
        // list.
        Variant behind = variants[i];
        behind.name += " behind a bitmap array";
        behind.file.arrayHeader = true;
        variants.push_back(behind);
    }
    return variants;
}

std::string MakeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bmpfilter-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer with a terminating
    // zero. The caller removes the directory.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) std::abort();
    return std::string(name.data());
}

// Replaces an existing file, which lets a test reuse one name. The stream closes on return, so the
// file is ready to be opened.
void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void RemoveTree(const std::string &path) {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing during a test's clean-up.
    std::filesystem::remove_all(path, ignored);
}
