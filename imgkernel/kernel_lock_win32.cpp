/*
 * Serialises table access with one slim reader/writer lock, always taken exclusively and never
 * recursively.
 */
#include <windows.h>

#include "kernel_lock.h"

namespace {
SRWLOCK tablesLock = SRWLOCK_INIT;
}

void LockKernelTables() {
    AcquireSRWLockExclusive(&tablesLock);
}
void UnlockKernelTables() {
    ReleaseSRWLockExclusive(&tablesLock);
}
