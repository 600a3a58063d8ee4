// The per-thread record of the RLE decoders and the slot that holds it. The
// record's fields are the decoders' own (read/rle_decoders.h); here it is a
// block of RLE_STATE_SIZE bytes, allocated and released with the thread.
#ifndef MODULE_THREAD_STATE_H
#define MODULE_THREAD_STATE_H

#include <cstdint>

struct RleDecodeState;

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

// The calling thread's record, made and stored at this call when the thread
// has none (a thread that ran before the module was loaded, or whose attach
// found no memory). Null when it can be neither allocated nor stored.
RleDecodeState *ObtainRleDecodeState();

#endif  // MODULE_THREAD_STATE_H
