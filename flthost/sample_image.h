// The demo's own sample image: a small landscape with flat areas, gradients,
// texture and colour bars, drawn at each depth with colours that depth holds.
#ifndef FLTHOST_SAMPLE_IMAGE_H
#define FLTHOST_SAMPLE_IMAGE_H

#include <cstdint>
#include <string>

#include "image.h"

constexpr int32_t SAMPLE_WIDTH = 151;  // odd, so that rows need filler bytes
constexpr int32_t SAMPLE_HEIGHT = 101;

bool MakeSampleImage(int32_t depth, Image *image, std::string *problem);

#endif  // FLTHOST_SAMPLE_IMAGE_H
