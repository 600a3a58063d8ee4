// The second half of a load: produces the rows one at a time, hands each to
// the host's row callback, then releases the buffers and closes the file.
#ifndef READ_ROW_PUMP_H
#define READ_ROW_PUMP_H

#include <cstdint>

#include "bmpfilter.h"
#include "read_buffer.h"
#include "rle_decoders.h"
#include "row_copy.h"
#include "top_down_rows.h"

// How the rows are produced.
enum class RowReading : uint8_t {
    InFileOrder,  // uncompressed rows stored bottom row first, read in file order through `input`
    TopDown,      // uncompressed rows stored top row first, read backwards through `topDown`
    Rle8,         // decoded from the codes in `input`
    Rle4,
};

// Codes of a compressed load that got no read buffer pass through this.
constexpr uint32_t FALLBACK_CODE_BUFFER_SIZE = 256;

// What a load holds and how it produces its rows. fltLoad (flt_load.cpp)
// fills it in as it acquires the file and the buffers; PumpRows or, on a
// failure, EndLoad releases them.
struct RowSource {
    int32_t fileHandle;  // open for reading
    int32_t stride;      // 0 or more, at most the row buffer's size
    int32_t height;      // rows to deliver, 0 or more
    RowReading reading;
    bool convert565;        // uncompressed 5-6-5 rows, converted to 5-5-5 as they are read
    RowCopier copyRow;      // uncompressed rows: how a whole row is copied in
    uint8_t *rowBuffer;     // from KernelAllocate, or null until then
    uint8_t *readBuffer;    // from KernelAllocate, or null
    ReadBuffer input;       // the pixel data in file order
    TopDownRows topDown;    // the stored rows, read backwards
    RleDecodeState *state;  // the RLE decoders' record, cleared; null for uncompressed rows
    uint8_t fallbackCodes[FALLBACK_CODE_BUFFER_SIZE];
};

// Produces every row, calls the row callback for each, cleans up, and
// returns the last callback result (FLT_OK when there was no row).
int32_t PumpRows(const FltLoadRequest *request, RowSource *source);

// The one way out of a load once its file is open: frees the read buffer
// and the row buffer, those it has, then closes the file; returns `result`.
int32_t EndLoad(RowSource *source, int32_t result);

#endif  // READ_ROW_PUMP_H
