// A thread-local slot service for the module's tests, in place of the
// platform's: real per-thread values, every call logged in the test
// kernel's log, and a TlsAlloc that can be made to fail.
#ifndef TESTS_SUPPORT_TEST_THREAD_SLOT_H
#define TESTS_SUPPORT_TEST_THREAD_SLOT_H

namespace testslot {

// The next TlsAlloc answers that no slot is left.
void FailNextAlloc();

// The next TlsSetValue stores nothing and answers 0.
void FailNextSetValue();

}  // namespace testslot

#endif  // TESTS_SUPPORT_TEST_THREAD_SLOT_H
