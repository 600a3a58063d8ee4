// The second half of a load: produces the rows one at a time, hands each to
// the host's row callback, then releases the buffers and closes the file.
#ifndef READ_ROW_PUMP_H
#define READ_ROW_PUMP_H

#include <cstdint>

#include "bmpfilter.h"
#include "module/thread_state.h"
#include "read_buffer.h"

// How rows are produced.
constexpr uint32_t DECODE_PLAIN = 0;
constexpr uint32_t DECODE_RLE8 = 1;
constexpr uint32_t DECODE_RLE4 = 2;
constexpr uint32_t DECODE_BITFIELDS = 3;  // plain rows

// What the load set-up hands over: an open file positioned at the pixel data,
// the row geometry and the buffers, all released by PumpRows.
struct RowSource {
    int32_t fileHandle;
    int32_t stride;          // 0 or more, at most the row buffer's size
    int32_t height;
    uint32_t decodingMode;
    bool convert565;
    uint8_t *rowBuffer;      // from KernelAllocate
    uint8_t *readBuffer;     // from KernelAllocate, or null
    ReadBuffer codes;        // over readBuffer, or over a buffer of the caller's
    RleDecodeState *state;   // the RLE decoders' record, cleared; null for plain rows
};

// Produces every row, calls the row callback for each, cleans up, and
// returns the last callback result (FLT_OK when there was no row).
int32_t PumpRows(const FltLoadRequest *request, RowSource *source);

// Rewrites 5-6-5 pixels as 5-5-5, in place, over `bytes` bytes.
void Convert565To555(uint8_t *row, uint32_t bytes);

#endif  // READ_ROW_PUMP_H
