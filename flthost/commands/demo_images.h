// The demo's own sample image: a small landscape with flat areas, gradients,
// texture and colour bars, drawn at each depth with colours that depth holds;
// and the comparison of what came back with it.
#ifndef FLTHOST_COMMANDS_DEMO_IMAGES_H
#define FLTHOST_COMMANDS_DEMO_IMAGES_H

#include <cstdint>
#include <string>

#include "adapter/image.h"

constexpr int32_t SAMPLE_WIDTH = 151;  // odd, so that rows need filler bytes
constexpr int32_t SAMPLE_HEIGHT = 101;

bool MakeSampleImage(int32_t depth, Image *image, std::string *problem);

// Empty when size, depth and every pixel's colour agree; otherwise what
// differs, e.g. "12 pixels differ, the first at (3, 0): #FF0000 became #000000".
std::string DescribeDifference(const Image &expected, const Image &actual);

#endif  // FLTHOST_COMMANDS_DEMO_IMAGES_H
