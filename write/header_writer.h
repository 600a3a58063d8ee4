// Writes everything in front of the pixel rows of a new bitmap file.
#ifndef WRITE_HEADER_WRITER_H
#define WRITE_HEADER_WRITER_H

#include <cstdint>

#include "bmpfilter.h"

// Writes the file header, the info header of `variant` (FLT_HDR_WINDOWS,
// FLT_HDR_OS2_CORE, FLT_HDR_OS2_LONG or FLT_HDR_WINDOWS_RLE) and, at depths
// 1, 4 and 8, the full colour table from `colourBlock` (entries from its byte
// 8), SavedPixelDataOffset(variant, depth) bytes in all. FLT_OK when every
// byte was written, FLT_ERR_WRITE at the first short write.
int32_t WriteBitmapHeaders(int32_t handle, const FltBitmap *rowInfo, int32_t depth, int32_t variant,
                           const uint8_t *colourBlock);

// For a compressed file, whose length is known only once its last code is
// written: sets bfSize to `fileLength` and biSizeImage to the pixel data's
// length, each by a seek to its field and one 4-byte write, bfSize first.
// Where a seek does not land (an output that cannot seek) the fields not yet
// set keep the values first written, as both do in a file of 4 GiB or more,
// whose length no field holds. FLT_OK, or FLT_ERR_WRITE at a short write.
int32_t WriteTrueLengths(int32_t handle, uint32_t pixelOffset, uint64_t fileLength);

#endif  // WRITE_HEADER_WRITER_H
