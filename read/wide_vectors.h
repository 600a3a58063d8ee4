// Whether the processor, and the system (which must save the registers),
// gives the module AVX2's 32-byte vectors. The row copies and the 5-6-5
// conversion use them where they can, 16-byte SSE2 vectors or the C
// library's copy otherwise. What __builtin_cpu_supports reads is filled in
// by the compiler's run-time library when the module is loaded, before any
// entry point can run.
#ifndef READ_WIDE_VECTORS_H
#define READ_WIDE_VECTORS_H

inline bool HaveWideVectors() {
    return __builtin_cpu_supports("avx2");
}

#endif  // READ_WIDE_VECTORS_H
