// An imaging kernel that counts memory: the ten services over real files,
// every block's size counted while it lives, and the most held at once,
// with the palette calls of the reference kernel's extras that the host
// adapter makes. bench_memory links it with the module's objects and the
// adapter in place of the reference kernel.
#ifndef BENCH_COUNTING_KERNEL_H
#define BENCH_COUNTING_KERNEL_H

#include <cstdint>

// Bytes of the blocks from KernelAllocate and KernelAllocateBlock not yet
// freed.
uint64_t CountedLiveBytes();
// The most live bytes at any moment since the last RestartPeakCount.
uint64_t CountedPeakBytes();
void RestartPeakCount();

#endif  // BENCH_COUNTING_KERNEL_H
