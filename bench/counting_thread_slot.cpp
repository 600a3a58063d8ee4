// The thread-local slots the module keeps its decoder state in, for
// bench_memory: a value per thread in each of a few slots.
#include "module/thread_slot.h"

namespace {

constexpr uint32_t SLOT_COUNT = 4;

uint32_t slotsMade = 0;
thread_local void *slotValues[SLOT_COUNT];

}  // namespace

uint32_t TlsAlloc() {
    return slotsMade < SLOT_COUNT ? slotsMade++ : TLS_OUT_OF_INDEXES;
}

int TlsSetValue(uint32_t slot, void *value) {
    if (slot >= slotsMade) return 0;
    slotValues[slot] = value;
    return 1;
}

void *TlsGetValue(uint32_t slot) {
    return slot < slotsMade ? slotValues[slot] : nullptr;
}

int TlsFree(uint32_t slot) {
    return slot < slotsMade ? 1 : 0;
}
