/*
 * Serialises table access with one statically initialised mutex that its holder must not relock.
 */
#include <pthread.h>

#include "kernel_lock.h"

namespace {
pthread_mutex_t tablesLock = PTHREAD_MUTEX_INITIALIZER;
}

void LockKernelTables() {
    pthread_mutex_lock(&tablesLock);
}
void UnlockKernelTables() {
    pthread_mutex_unlock(&tablesLock);
}
