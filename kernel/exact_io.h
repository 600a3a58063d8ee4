// File calls that count only when they do exactly what was asked: the
// headers, tables and masks of a load, and every write of a save. Private to
// the module: built into it and never installed, unlike imgkernel.h.
#ifndef KERNEL_EXACT_IO_H
#define KERNEL_EXACT_IO_H

#include <cstdint>

#include "imgkernel.h"

inline bool ReadExactly(int32_t handle, void *target, uint32_t count) {
    int32_t read = KernelReadFile(handle, target, count);
    return read >= 0 && static_cast<uint32_t>(read) == count;
}

// A seek that must land on `position`. Positions are signed 32-bit, so one
// of 2^31 or more cannot be reached, and a negative answer is a failure.
inline bool SeekExactly(int32_t handle, uint32_t position) {
    if (position > static_cast<uint32_t>(INT32_MAX)) return false;
    int32_t reached = KernelSeekFile(handle, static_cast<int32_t>(position), KERNEL_SEEK_SET);
    return reached >= 0 && static_cast<uint32_t>(reached) == position;
}

inline bool WriteExactly(int32_t handle, const void *bytes, uint32_t count) {
    int32_t written = KernelWriteFile(handle, bytes, count);
    return written >= 0 && static_cast<uint32_t>(written) == count;
}

#endif  // KERNEL_EXACT_IO_H
