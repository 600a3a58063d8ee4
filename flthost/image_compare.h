// Whether two images hold the same pixels, colour for colour.
#ifndef FLTHOST_IMAGE_COMPARE_H
#define FLTHOST_IMAGE_COMPARE_H

#include <string>

#include "image.h"

// Empty when size, depth and every pixel's colour agree; otherwise what
// differs, e.g. "12 pixels differ, the first at (3, 0): #FF0000 became #000000".
std::string DescribeDifference(const Image &expected, const Image &actual);

#endif  // FLTHOST_IMAGE_COMPARE_H
