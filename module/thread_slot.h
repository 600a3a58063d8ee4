// The platform's thread-local storage, as the module uses it: one slot whose
// value is a pointer per thread. On Windows these are the system's own
// functions; on Linux thread_slot_posix.cpp supplies them.
#ifndef MODULE_THREAD_SLOT_H
#define MODULE_THREAD_SLOT_H

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
constexpr uint32_t TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;

// A new slot, null in every thread until the thread stores into it; all bits
// set when no slot is left.
uint32_t TlsAlloc();
// Stores `value` for the calling thread; 0 when the slot is not valid.
int TlsSetValue(uint32_t slot, void *value);
// The calling thread's value, null when it stored none.
void *TlsGetValue(uint32_t slot);
// Gives the slot back.
int TlsFree(uint32_t slot);
#endif

#endif  // MODULE_THREAD_SLOT_H
