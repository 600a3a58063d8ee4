// The per-thread RLE decoder state and the slot that holds it.
#ifndef MODULE_THREAD_STATE_H
#define MODULE_THREAD_STATE_H

#include <cstdint>

// What an RLE decoder carries from one row to the next, one record per thread.
struct RleDecodeState {
    int32_t endOfBitmap;   // 1 once the end-of-bitmap code has been read
    int32_t resumeColumn;  // column at which the next decoded row begins
    int32_t rowsToSkip;    // rows still to be delivered empty after a delta
};
static_assert(sizeof(RleDecodeState) == 12, "RleDecodeState is a 12-byte record");

constexpr uint32_t RLE_STATE_SIZE = 12;
constexpr uint32_t RLE_STATE_BLOCK_WORD = 1;

// Allocates the attaching thread's record and stores it in the thread-local
// slot (obtained first, at process attach). 1 on success, 0 when no slot or
// no memory could be had or the record could not be stored, which then is
// freed.
int32_t AttachThreadState(bool processAttach);

// Releases the detaching thread's record (and the slot, at process detach).
void DetachThreadState(bool processDetach);

// The calling thread's record, or null when it has none.
RleDecodeState *CurrentRleDecodeState();

// The calling thread's record, made and stored now when the thread has none
// (a thread that ran before the module was loaded, or whose attach found no
// memory). Null when it can be neither allocated nor stored.
RleDecodeState *ObtainRleDecodeState();

#endif  // MODULE_THREAD_STATE_H
