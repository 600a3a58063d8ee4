// Test images and the tests' own writers for them: the rows a correct
// reader must deliver are computed here, independently of the module.
#ifndef TESTS_SUPPORT_REFERENCE_IMAGES_H
#define TESTS_SUPPORT_REFERENCE_IMAGES_H

#include <cstdint>
#include <string>
#include <vector>

#include "bmp_builder.h"

struct Image {
    int32_t width;
    int32_t height;
    uint32_t depth;
    std::vector<uint32_t> pixels;  // row by row, row 0 first as the file stores it
};

// Long runs, single pixels and noise, in values that fit `depth`.
Image PatternImage(int32_t width, int32_t height, uint32_t depth, uint32_t seed);

// Row `row` packed at the image's depth and padded with zeros to `stride`.
std::vector<uint8_t> PackRow(const Image &image, int32_t row, uint32_t stride);
std::vector<uint8_t> PackRows(const Image &image, uint32_t stride);

// The tests' own RLE writers: runs of equal pixels as encoded runs,
// stretches of three or more others as absolute runs, one end-of-line
// code per row and an end-of-bitmap code.
std::vector<uint8_t> EncodeRle8(const Image &image);
std::vector<uint8_t> EncodeRle4(const Image &image);

// A 5-6-5 pixel as the same colour in 5-5-5 (the low green bit dropped).
uint32_t To555(uint32_t pixel565);

struct Variant {
    std::string name;
    BmpFixture file;
    Image image;                                 // what the file holds
    std::vector<std::vector<uint8_t>> expected;  // rows a reader must deliver
};

// The same picture with its rows stored top row first (a negative height):
// a reader delivers the same rows.
Variant StoredTopDown(const Variant &bottomUp);

// One file of every variant the module reads, the uncompressed Windows and
// OS/2 2.x ones also stored top row first, each also behind a bitmap-array
// header.
std::vector<Variant> EveryReadableVariant();

std::string MakeTempDir();
void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes);
void RemoveTree(const std::string &path);

#endif  // TESTS_SUPPORT_REFERENCE_IMAGES_H
