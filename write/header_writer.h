// Writes everything in front of the pixel rows of a new bitmap file.
#ifndef WRITE_HEADER_WRITER_H
#define WRITE_HEADER_WRITER_H

#include <cstdint>

#include "bmpfilter.h"

// Writes the file header, the info header of `variant` (FLT_HDR_WINDOWS,
// FLT_HDR_OS2_CORE, FLT_HDR_OS2_LONG or FLT_HDR_WINDOWS_RLE) and, at depths
// 1, 4 and 8, the full colour table from `colourBlock` (entries from its byte
// 8). FLT_OK when every byte was written, FLT_ERR_WRITE at the first short
// write.
int32_t WriteBitmapHeaders(int32_t handle, const FltBitmap *rowInfo, int32_t depth, int32_t variant,
                           const uint8_t *colourBlock);

#endif  // WRITE_HEADER_WRITER_H
