// Stored rows copied from the read buffer or the top-down block into the row
// buffer: with 32-byte moves, the stores aligned, where the processor has
// them (wide_vectors.h); through the C library's copy otherwise.
#ifndef READ_ROW_COPY_H
#define READ_ROW_COPY_H

#include <cstdint>

// Copies `count` bytes; the two ranges do not overlap.
void CopyRowBytes(uint8_t *target, const uint8_t *source, uint32_t count);

// The copy with 32-byte moves, for 32 bytes or more, only where
// HaveWideVectors() (wide_vectors.h).
void CopyRowBytesWide(uint8_t *target, const uint8_t *source, uint32_t count);

#endif  // READ_ROW_COPY_H
