// PNG files, read and written with the stb headers; the module never sees them.
#ifndef FLTHOST_PNG_FILE_H
#define FLTHOST_PNG_FILE_H

#include <cstdint>
#include <string>

#include "image.h"

// True when the file begins with the PNG signature.
bool HasPngSignature(const std::string &path);
// True when the name ends in ".png", in any case: such an output is written as PNG.
bool HasPngName(const std::string &path);

// A 24-bit image of the PNG's pixels, and in *ownDepth the bitmap depth that
// holds what the PNG stores (1, 4 or 8 for palette and grey files, 24 for
// RGB, 32 for RGB with alpha). Refused: transparent pixels and 16-bit
// channels, which a bitmap cannot hold.
bool LoadPngFile(const std::string &path, Image *image, int32_t *ownDepth, std::string *problem);

// An 8-bit RGB PNG of the image.
bool SavePngFile(const std::string &path, const Image &image, std::string *problem);

#endif  // FLTHOST_PNG_FILE_H
