// Stored rows copied from the read buffer or the top-down block into the row
// buffer, 5-6-5 pixels converted on the way where the load converts them:
// with 32-byte moves, the stores aligned, where the processor has them
// (wide_vectors.h); with 16-byte ones or the C library's copy otherwise.
#ifndef READ_ROW_COPY_H
#define READ_ROW_COPY_H

#include <cstdint>

// Copies `count` bytes with 32-byte moves, only where HaveWideVectors(); the
// two ranges do not overlap.
void CopyRowBytesWide(uint8_t *target, const uint8_t *source, uint32_t count);

// How a load copies a whole row of `bytes` bytes (even when converting),
// chosen once per load, so that each row costs one call.
using RowCopier = void (*)(uint8_t *target, const uint8_t *source, uint32_t bytes);
RowCopier ChooseRowCopier(bool convert565);

#endif  // READ_ROW_COPY_H
