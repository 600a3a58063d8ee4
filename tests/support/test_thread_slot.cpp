/*
 * Simulates per-thread slots: a shared atomic counter hands out indices, and a thread_local array
 * holds the values, so one index reads differently on each thread. A freed slot is only marked and
 * its index is not handed out again, so values left behind in other threads stay out of reach.
 * Each service call logs its result before returning it.
 */
#include "test_thread_slot.h"

#include <atomic>
#include <cstdint>

#include "module/thread_slot.h"
#include "test_kernel.h"

namespace {

constexpr uint32_t SLOTS = 1024;

std::atomic<uint32_t> slotsMade{0};
std::atomic<bool> slotFreed[SLOTS];
std::atomic<bool> failNextAlloc{false};
std::atomic<bool> failNextSetValue{false};
thread_local void *values[SLOTS];

bool Valid(uint32_t slot) {
    return slot < slotsMade.load() && !slotFreed[slot].load();
}

}  // namespace

namespace testslot {

void FailNextAlloc() {
    failNextAlloc = true;
}

void FailNextSetValue() {
    failNextSetValue = true;
}

}  // namespace testslot

using testkernel::Service;

uint32_t TlsAlloc() {
    uint32_t slot = TLS_OUT_OF_INDEXES;
    if (!failNextAlloc.exchange(false) && slotsMade.load() < SLOTS) slot = slotsMade.fetch_add(1);
    testkernel::LogSlotCall(Service::TlsAlloc, slot);
    return slot;
}

int TlsSetValue(uint32_t slot, void *value) {
    // Valid is tested first, so a call on a bad slot answers 0 and leaves an armed failure waiting
    // for the next valid one.
    int ok = Valid(slot) && !failNextSetValue.exchange(false) ? 1 : 0;
    if (ok) values[slot] = value;
    testkernel::LogSlotCall(Service::TlsSetValue, ok);
    return ok;
}

void *TlsGetValue(uint32_t slot) {
    void *value = Valid(slot) ? values[slot] : nullptr;
    testkernel::LogSlotCall(Service::TlsGetValue, static_cast<int64_t>(reinterpret_cast<uintptr_t>(value)));
    return value;
}

int TlsFree(uint32_t slot) {
    int ok = Valid(slot) ? 1 : 0;
    if (ok) slotFreed[slot] = true;
    testkernel::LogSlotCall(Service::TlsFree, ok);
    return ok;
}
