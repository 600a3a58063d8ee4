// Linux stand-in for the Windows thread-local storage functions and for the
// thread detach notification, which Linux does not have.
//
// A slot is a POSIX thread key. When a thread that stored a non-null value in
// the module's slot ends, the module receives a thread detach on that thread
// with its value still in place (POSIX clears the value before running the
// key's destructor, so it is put back for the notification and cleared after).
// Linux has no thread attach notification: a thread without a value gets its
// record when it first needs one.
#include <pthread.h>

#include "dll_main.h"
#include "thread_slot.h"

namespace {

// The slot whose ending threads receive the detach notification: the module
// holds exactly one.
pthread_key_t notifyingKey;

void DeliverThreadDetach(void *value) {
    pthread_setspecific(notifyingKey, value);
    DllMain(nullptr, FLT_DLL_THREAD_DETACH, nullptr);
    pthread_setspecific(notifyingKey, nullptr);
}

bool IsSlot(uint32_t slot) {
    return slot != TLS_OUT_OF_INDEXES;
}

}  // namespace

uint32_t TlsAlloc() {
    pthread_key_t key;
    if (pthread_key_create(&key, DeliverThreadDetach) != 0) return TLS_OUT_OF_INDEXES;
    notifyingKey = key;
    return static_cast<uint32_t>(key);
}

int TlsSetValue(uint32_t slot, void *value) {
    if (!IsSlot(slot)) return 0;
    return pthread_setspecific(static_cast<pthread_key_t>(slot), value) == 0 ? 1 : 0;
}

void *TlsGetValue(uint32_t slot) {
    if (!IsSlot(slot)) return nullptr;
    return pthread_getspecific(static_cast<pthread_key_t>(slot));
}

int TlsFree(uint32_t slot) {
    if (!IsSlot(slot)) return 0;
    return pthread_key_delete(static_cast<pthread_key_t>(slot)) == 0 ? 1 : 0;
}
