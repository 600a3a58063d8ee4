// Bitmap files built from a stored image, with the benchmark's own writer:
// Windows layout, 40-byte info header, uncompressed (5-6-5 pictures with
// their bit masks) or RLE8/RLE4.
#ifndef BENCH_BMP_FILES_H
#define BENCH_BMP_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "sample_images.h"

// How the code stream of an RLE file ends: the last row closed with an
// end-of-line code and then the end-of-bitmap code (as most writers do), or
// the end-of-bitmap code in place of the last end-of-line.
enum class RleEnding : uint8_t { EndOfLineThenEndOfBitmap, EndOfBitmapOnly };

std::vector<uint8_t> PlainBmpFile(const StoredImage &image);
// The same file with its rows stored top row first (a negative height).
std::vector<uint8_t> TopDownBmpFile(const StoredImage &image);
// RLE8 for depth 8, RLE4 for depth 4.
std::vector<uint8_t> RleBmpFile(const StoredImage &image, RleEnding ending);

// bfOffBits: where the pixel data begins.
uint32_t PixelDataOffset(const std::vector<uint8_t> &file);
// biBitCount and biCompression of a file with a Windows-style header.
uint32_t FileDepth(const std::vector<uint8_t> &file);
uint32_t FileCompression(const std::vector<uint8_t> &file);

void WriteWholeFile(const std::string &path, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> ReadWholeFile(const std::string &path);

#endif  // BENCH_BMP_FILES_H
