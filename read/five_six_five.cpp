#include "five_six_five.h"

#include <emmintrin.h>

#include <cstddef>

namespace {

constexpr uint32_t UPPER_BITS = 0xFFC0;  // bit 0 is shifted out, so 0xFFC1 masks alike
constexpr uint32_t BLUE_BITS = 0x001F;
constexpr uint32_t VECTOR_BYTES = 16;

inline uint32_t Converted(uint32_t p) {
    return ((p & UPPER_BITS) >> 1) | (p & BLUE_BITS);
}

inline void ConvertWord(uint8_t *target, const uint8_t *source) {
    uint32_t q = Converted(static_cast<uint32_t>(source[0]) | (static_cast<uint32_t>(source[1]) << 8));
    target[0] = static_cast<uint8_t>(q);
    target[1] = static_cast<uint8_t>(q >> 8);
}

struct Masks {
    __m128i upper, blue;
};

inline Masks VectorMasks() {
    return Masks{_mm_set1_epi16(static_cast<short>(UPPER_BITS)), _mm_set1_epi16(static_cast<short>(BLUE_BITS))};
}

inline void ConvertVector(uint8_t *target, const uint8_t *source, const Masks &m) {
    __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source));
    __m128i q = _mm_or_si128(_mm_srli_epi16(_mm_and_si128(p, m.upper), 1), _mm_and_si128(p, m.blue));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(target), q);
}

// Words before `target` reaches a 16-byte boundary (none for an odd target,
// which never does): at most 7.
inline uint32_t WordsToAlignment(const uint8_t *target) {
    uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(target));
    return (address & 1u) != 0 ? 0 : ((VECTOR_BYTES - (address & (VECTOR_BYTES - 1))) & (VECTOR_BYTES - 1)) / 2;
}

}  // namespace

void Convert565To555(uint8_t *row, uint32_t bytes) {
    CopyConverting565(row, row, bytes / 2);
}

void CopyConverting565(uint8_t *target, const uint8_t *source, uint32_t words) {
    const uint32_t bytes = 2 * words;
    uint32_t i = 0;
    // Stores aligned to 16 bytes where the target allows it; four vectors a
    // step, then single vectors, then single words.
    uint32_t head = WordsToAlignment(target);
    if (head > words) head = words;
    for (; i < 2 * head; i += 2) ConvertWord(target + i, source + i);
    const Masks masks = VectorMasks();
    for (; i + 4 * VECTOR_BYTES <= bytes; i += 4 * VECTOR_BYTES) {
        ConvertVector(target + i, source + i, masks);
        ConvertVector(target + i + VECTOR_BYTES, source + i + VECTOR_BYTES, masks);
        ConvertVector(target + i + 2 * VECTOR_BYTES, source + i + 2 * VECTOR_BYTES, masks);
        ConvertVector(target + i + 3 * VECTOR_BYTES, source + i + 3 * VECTOR_BYTES, masks);
    }
    for (; i + VECTOR_BYTES <= bytes; i += VECTOR_BYTES) ConvertVector(target + i, source + i, masks);
    for (; i < bytes; i += 2) ConvertWord(target + i, source + i);
}

void PlaceConverting565(uint8_t *row, uint32_t at, const uint8_t *source, uint32_t count) {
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
