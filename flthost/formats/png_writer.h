// PNG output through libspng, progressively: the rows go out top row first
// as they come, so the picture is never held. Palette layouts become indexed
// PNGs with the same bits per pixel, others 8-bit RGB.
#ifndef FLTHOST_FORMATS_PNG_WRITER_H
#define FLTHOST_FORMATS_PNG_WRITER_H

#include <cstddef>
#include <vector>

#include "formats/output_kinds.h"

// The rows that choose the encoder's settings, at most, and what their trial
// encodings take besides.
constexpr size_t PNG_SAMPLE_BYTES = 2u << 20;
constexpr int32_t PNG_MOST_SAMPLE_ROWS = 64;
// The writer's file buffer.
constexpr size_t PNG_OUTPUT_BUFFER = 1u << 20;
constexpr size_t PNG_ENCODER_MEMORY = 3 * PNG_SAMPLE_BYTES + (1u << 20);

// The levels a grey PNG of `depth` bits (1, 2, 4 or 8) holds, sample i
// standing for i * 255 / (2^depth - 1): as a palette, in order.
std::vector<Rgb> GreyPalette(int32_t depth);

std::unique_ptr<RowWriter> StartPngWriter(const OutputKind &kind, const std::string &path, const Image &layout,
                                          const OutputSettings &settings, std::string *problem);

#endif  // FLTHOST_FORMATS_PNG_WRITER_H
