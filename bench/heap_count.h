// Counts the C heap of the whole process, whoever asks for memory: the
// program's own malloc family stands in for the C library's (the other
// codecs' libraries call it too) and passes every call on to it, adding up
// the usable size of each block while it lives.
#ifndef BENCH_HEAP_COUNT_H
#define BENCH_HEAP_COUNT_H

#include <cstdint>

uint64_t HeapLiveBytes();
// The most live bytes at any moment since the last RestartHeapPeak.
uint64_t HeapPeakBytes();
void RestartHeapPeak();

#endif  // BENCH_HEAP_COUNT_H
