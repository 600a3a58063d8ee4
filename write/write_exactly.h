// A write counts only when it reports exactly the count asked for.
#ifndef WRITE_WRITE_EXACTLY_H
#define WRITE_WRITE_EXACTLY_H

#include <cstdint>

#include "imgkernel.h"

inline bool WriteExactly(int32_t handle, const void *bytes, uint32_t count) {
    int32_t written = KernelWriteFile(handle, bytes, count);
    return written >= 0 && static_cast<uint32_t>(written) == count;
}

#endif  // WRITE_WRITE_EXACTLY_H
