// Checks that a codec decoded what a file holds, so that no figure is of a
// codec that failed: every pixel is compared with the original image.
#ifndef BENCH_IMAGE_CHECKS_H
#define BENCH_IMAGE_CHECKS_H

#include <cstdint>
#include <string>

#include "peers.h"
#include "sample_images.h"

// Empty when `decoded` shows the original's pixels; otherwise what differs.
// Channels of 5 or 6 bits (16-bit pixels) may differ a little, as codecs
// widen them to 8 bits in more than one way.
std::string RgbDifference(const RgbImage &decoded, const StoredImage &original);

// Empty when the rows equal the original's stored rows byte for byte.
std::string RowDifference(const uint8_t *rows, int32_t width, int32_t height, uint32_t stride,
                          const StoredImage &original);

#endif  // BENCH_IMAGE_CHECKS_H
