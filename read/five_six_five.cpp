#include "five_six_five.h"

#include <cstring>

#include "wide_vectors.h"

namespace {

constexpr uint32_t UPPER_BITS = 0xFFC0;  // red and the upper five bits of green
constexpr uint32_t BLUE_BITS = 0x001F;

inline void ConvertWord(uint8_t *target, const uint8_t *source) {
    uint32_t p = static_cast<uint32_t>(source[0]) | (static_cast<uint32_t>(source[1]) << 8);
    // Bit 5, green's lowest, must be masked off before the shift, or it would land on bit 4,
    // blue's highest. So 0xFFFF gives 0x7FE0 | 0x001F = 0x7FFF, and 0x0020 alone gives 0.
    uint32_t q = ((p & UPPER_BITS) >> 1) | (p & BLUE_BITS);
    target[0] = static_cast<uint8_t>(q);
    target[1] = static_cast<uint8_t>(q >> 8);
}

// Words of `BYTES` bytes at a time, in the compiler's generic vectors: one
// loop serves both widths, and its instructions are those of the function it
// is inlined into (SSE2 in CopyConverting565Narrow, AVX2 in
// CopyConverting565Wide, the only one compiled for AVX2).
template <uint32_t BYTES>
struct WordVector {
    static constexpr uint32_t SIZE = BYTES;
    typedef uint16_t Words __attribute__((vector_size(BYTES)));
};
using NarrowVector = WordVector<16>;
using WideVector = WordVector<32>;

template <typename Vector>
[[gnu::always_inline]] inline void ConvertVector(uint8_t *target, const uint8_t *source) {
    typename Vector::Words p;
    std::memcpy(&p, source, sizeof(p));
    const typename Vector::Words q = ((p & UPPER_BITS) >> 1) | (p & BLUE_BITS);
    std::memcpy(target, &q, sizeof(q));
}

// Bytes of single words before `target` reaches a boundary of `alignment`
// bytes, at most `bytes`; none for an odd target, which never does.
inline uint32_t HeadBytes(const uint8_t *target, uint32_t alignment, uint32_t bytes) {
    uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(target));
    // With alignment 16 and an address ending in hex 6, the head is 10 bytes, five words; the
    // outer mask turns a full 16 into 0 when the address is already aligned.
    uint32_t head = (address & 1u) != 0 ? 0 : (alignment - (address & (alignment - 1))) & (alignment - 1);
    return head < bytes ? head : bytes & ~1u;
}

// Single words up to the alignment, four vectors a step, single vectors,
// then single words: every word is read before it is written and none
// twice, so `target` may be `source`.
template <typename Vector>
[[gnu::always_inline]] inline void CopyConverting(uint8_t *target, const uint8_t *source, uint32_t words) {
    constexpr uint32_t SIZE = Vector::SIZE;
    const uint32_t bytes = 2 * words;
    uint32_t i = 0;
    for (const uint32_t head = HeadBytes(target, SIZE, bytes); i < head; i += 2) ConvertWord(target + i, source + i);
    for (; i + 4 * SIZE <= bytes; i += 4 * SIZE) {
        ConvertVector<Vector>(target + i, source + i);
        ConvertVector<Vector>(target + i + SIZE, source + i + SIZE);
        ConvertVector<Vector>(target + i + 2 * SIZE, source + i + 2 * SIZE);
        ConvertVector<Vector>(target + i + 3 * SIZE, source + i + 3 * SIZE);
    }
    for (; i + SIZE <= bytes; i += SIZE) ConvertVector<Vector>(target + i, source + i);
    for (; i < bytes; i += 2) ConvertWord(target + i, source + i);
}

}  // namespace

void Convert565To555(uint8_t *row, uint32_t bytes) {
    CopyConverting565(row, row, bytes / 2);
}

void CopyConverting565(uint8_t *target, const uint8_t *source, uint32_t words) {
    if (HaveWideVectors()) {
        CopyConverting565Wide(target, source, words);
    } else {
        CopyConverting565Narrow(target, source, words);
    }
}

void CopyConverting565Narrow(uint8_t *target, const uint8_t *source, uint32_t words) {
    CopyConverting<NarrowVector>(target, source, words);
}

__attribute__((target("avx2"))) void CopyConverting565Wide(uint8_t *target, const uint8_t *source, uint32_t words) {
    CopyConverting<WideVector>(target, source, words);
}

void PlaceConverting565(uint8_t *row, uint32_t at, const uint8_t *source, uint32_t count) {
    // The byte before `at` must still be as stored, so pieces have to come in order and without
    // gaps. For pieces of 3 and 5 bytes, the first call converts word 0 and leaves byte 2 raw; the
    // second, at 3, completes that word and converts the two after it.
    if ((at & 1u) != 0) {
        row[at] = *source;
        ConvertWord(row + at - 1, row + at - 1);
        ++at;
        ++source;
        --count;
    }
    CopyConverting565(row + at, source, count / 2);
    if ((count & 1u) != 0) row[at + count - 1] = source[count - 1];
}
