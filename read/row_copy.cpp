#include "row_copy.h"

#include <immintrin.h>

#include <cstring>

#include "five_six_five.h"
#include "wide_vectors.h"

namespace {

constexpr uint32_t WIDE = 32;

__attribute__((target("avx2"))) inline void MoveWide(uint8_t *target, const uint8_t *source) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(target),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source)));
}

void CopyNarrow(uint8_t *target, const uint8_t *source, uint32_t bytes) {
    std::memcpy(target, source, bytes);
}

void Convert565Narrow(uint8_t *target, const uint8_t *source, uint32_t bytes) {
    CopyConverting565Narrow(target, source, bytes / 2);
}

void Convert565Wide(uint8_t *target, const uint8_t *source, uint32_t bytes) {
    CopyConverting565Wide(target, source, bytes / 2);
}

}  // namespace

// The first and the last 32 bytes are moved unaligned, so that every store
// between them lands on a 32-byte boundary and the rest needs no byte loop;
// the overlaps write the same bytes twice.
__attribute__((target("avx2"))) void CopyRowBytesWide(uint8_t *target, const uint8_t *source, uint32_t count) {
    if (count < WIDE) {
        std::memcpy(target, source, count);
        return;
    }
    MoveWide(target, source);
    uint32_t i = (WIDE - (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(target)) & (WIDE - 1))) & (WIDE - 1);
    for (; i + 4 * WIDE <= count; i += 4 * WIDE) {
        MoveWide(target + i, source + i);
        MoveWide(target + i + WIDE, source + i + WIDE);
        MoveWide(target + i + 2 * WIDE, source + i + 2 * WIDE);
        MoveWide(target + i + 3 * WIDE, source + i + 3 * WIDE);
    }
    for (; i + WIDE <= count; i += WIDE) MoveWide(target + i, source + i);
    MoveWide(target + count - WIDE, source + count - WIDE);
}

RowCopier ChooseRowCopier(bool convert565) {
    const bool wide = HaveWideVectors();
    if (convert565) return wide ? Convert565Wide : Convert565Narrow;
    return wide ? CopyRowBytesWide : CopyNarrow;
}
