#include "thread_state.h"

#include "imgkernel.h"
#include "thread_slot.h"

namespace {

// Index of the thread-local slot: written at process attach, only read
// afterwards.
uint32_t rleStateSlot = TLS_OUT_OF_INDEXES;

// A new record, stored in the slot for the calling thread; freed again, and
// null returned, when it cannot be stored.
RleDecodeState *StoreNewRecord() {
    void *record = KernelAllocateBlock(RLE_STATE_SIZE, RLE_STATE_BLOCK_WORD);
    if (record == nullptr) return nullptr;
    if (TlsSetValue(rleStateSlot, record) == 0) {
        KernelFree(record);
        return nullptr;
    }
    return static_cast<RleDecodeState *>(record);
}

}  // namespace

int32_t AttachThreadState(bool processAttach) {
    if (processAttach) {
        rleStateSlot = TlsAlloc();
        if (rleStateSlot == TLS_OUT_OF_INDEXES) return 0;
    }
    return StoreNewRecord() != nullptr ? 1 : 0;
}

void DetachThreadState(bool processDetach) {
    void *record = TlsGetValue(rleStateSlot);
    if (record != nullptr) KernelFree(record);
    if (processDetach) TlsFree(rleStateSlot);
}

RleDecodeState *CurrentRleDecodeState() {
    return static_cast<RleDecodeState *>(TlsGetValue(rleStateSlot));
}

RleDecodeState *ObtainRleDecodeState() {
    RleDecodeState *record = CurrentRleDecodeState();
    return record != nullptr ? record : StoreNewRecord();
}
