#include "thread_state.h"

#include "imgkernel.h"
#include "thread_slot.h"

namespace {

// Index of the thread-local slot: written at process attach, only read
// afterwards.
uint32_t rleStateSlot = TLS_OUT_OF_INDEXES;

RleDecodeState *AllocateRecord() {
    return static_cast<RleDecodeState *>(KernelAllocateBlock(RLE_STATE_SIZE, RLE_STATE_BLOCK_WORD));
}

}  // namespace

int32_t AttachThreadState(bool processAttach) {
    if (processAttach) {
        rleStateSlot = TlsAlloc();
        if (rleStateSlot == TLS_OUT_OF_INDEXES) return 0;
    }
    RleDecodeState *record = AllocateRecord();
    if (record == nullptr) return 0;
    if (TlsSetValue(rleStateSlot, record) == 0) {
        KernelFree(record);
        return 0;
    }
    return 1;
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
    if (record != nullptr) return record;
    record = AllocateRecord();
    if (record == nullptr) return nullptr;
    if (TlsSetValue(rleStateSlot, record) == 0) {
        KernelFree(record);
        return nullptr;
    }
    return record;
}
