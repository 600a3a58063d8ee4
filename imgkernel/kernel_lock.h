// One process-wide lock for the reference kernel's tables (file handles and
// palettes). Reads, writes and seeks on an open handle take no lock: a handle
// is used by one thread at a time (imgkernel_extras.h).
#ifndef IMGKERNEL_KERNEL_LOCK_H
#define IMGKERNEL_KERNEL_LOCK_H

void LockKernelTables();
void UnlockKernelTables();

struct KernelTablesGuard {
    KernelTablesGuard() { LockKernelTables(); }
    ~KernelTablesGuard() { UnlockKernelTables(); }
    KernelTablesGuard(const KernelTablesGuard &) = delete;
    KernelTablesGuard &operator=(const KernelTablesGuard &) = delete;
};

#endif  // IMGKERNEL_KERNEL_LOCK_H
