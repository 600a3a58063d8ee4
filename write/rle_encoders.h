// Row encoders for RLE8 and RLE4: each turns one row of the host's buffer
// into codes, closes it with an end-of-line code, and writes the codes
// straight to the file. Nothing is allocated and nothing is kept between rows.
#ifndef WRITE_RLE_ENCODERS_H
#define WRITE_RLE_ENCODERS_H

#include <cstdint>

// FLT_OK when all of the row's codes were written, FLT_ERR_WRITE at the
// first short write. A width of 0 or below writes only the end-of-line code.
// The codes describe exactly `width` pixels. *bytesWritten receives the
// bytes the row took in the file (those before the short write, when one
// failed).
int32_t EncodeRle8Row(int32_t handle, const uint8_t *rowBuffer, int32_t width, uint32_t *bytesWritten);
int32_t EncodeRle4Row(int32_t handle, const uint8_t *rowBuffer, int32_t width, uint32_t *bytesWritten);

#endif  // WRITE_RLE_ENCODERS_H
