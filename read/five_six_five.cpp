/*
 * Converts 5-6-5 words to 5-5-5 in place, between two buffers, or piece by piece as a row arrives.
 * Whole words go through CopyConverting565, which picks the vector width on each call; both loops
 * do the same arithmetic as ConvertWord, so the result does not depend on the processor. Nothing
 * is kept between calls but the row itself, where PlaceConverting565 finds the first half of a
 * split word.
 */
#include "five_six_five.h"

#include <immintrin.h>

#include "wide_vectors.h"

namespace {

constexpr uint32_t UPPER_BITS = 0xFFC0;  // bit 0 is shifted out, so 0xFFC1 masks alike
constexpr uint32_t BLUE_BITS = 0x001F;
constexpr uint32_t NARROW = 16;
constexpr uint32_t WIDE = 32;

inline void ConvertWord(uint8_t *target, const uint8_t *source) {
    uint32_t p = static_cast<uint32_t>(source[0]) | (static_cast<uint32_t>(source[1]) << 8);
    // Bit 5, green's lowest, must be masked off before the shift, or it would land on bit 4,
    // blue's highest. So 0xFFFF gives 0x7FE0 | 0x001F = 0x7FFF, and 0x0020 alone gives 0.
    uint32_t q = ((p & UPPER_BITS) >> 1) | (p & BLUE_BITS);
    target[0] = static_cast<uint8_t>(q);
    target[1] = static_cast<uint8_t>(q >> 8);
}

inline void ConvertNarrowVector(uint8_t *target, const uint8_t *source, __m128i upper, __m128i blue) {
    __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source));
    // The shift works within 16-bit lanes, so no bit of one pixel moves into its neighbour.
    __m128i q = _mm_or_si128(_mm_srli_epi16(_mm_and_si128(p, upper), 1), _mm_and_si128(p, blue));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(target), q);
}

// The attribute enables AVX2 for this function alone, so the processor must have been checked
// before control gets here.
__attribute__((target("avx2"))) inline void ConvertWideVector(uint8_t *target, const uint8_t *source, __m256i upper,
                                                              __m256i blue) {
    __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source));
    __m256i q = _mm256_or_si256(_mm256_srli_epi16(_mm256_and_si256(p, upper), 1), _mm256_and_si256(p, blue));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(target), q);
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

// Single words up to the alignment, four vectors a step, single vectors,
// then single words: every word is read before it is written and none
// twice, so `target` may be `source`.
void CopyConverting565Narrow(uint8_t *target, const uint8_t *source, uint32_t words) {
    const uint32_t bytes = 2 * words;
    const __m128i upper = _mm_set1_epi16(static_cast<short>(UPPER_BITS));
    const __m128i blue = _mm_set1_epi16(static_cast<short>(BLUE_BITS));
    uint32_t i = 0;
    for (const uint32_t head = HeadBytes(target, NARROW, bytes); i < head; i += 2) ConvertWord(target + i, source + i);
    // With an aligned target and 150 bytes, this loop takes 128, the next one 16, and the last
    // three words go singly.
    for (; i + 4 * NARROW <= bytes; i += 4 * NARROW) {
        ConvertNarrowVector(target + i, source + i, upper, blue);
        ConvertNarrowVector(target + i + NARROW, source + i + NARROW, upper, blue);
        ConvertNarrowVector(target + i + 2 * NARROW, source + i + 2 * NARROW, upper, blue);
        ConvertNarrowVector(target + i + 3 * NARROW, source + i + 3 * NARROW, upper, blue);
    }
    for (; i + NARROW <= bytes; i += NARROW) ConvertNarrowVector(target + i, source + i, upper, blue);
    for (; i < bytes; i += 2) ConvertWord(target + i, source + i);
}

__attribute__((target("avx2"))) void CopyConverting565Wide(uint8_t *target, const uint8_t *source, uint32_t words) {
    const uint32_t bytes = 2 * words;
    const __m256i upper = _mm256_set1_epi16(static_cast<short>(UPPER_BITS));
    const __m256i blue = _mm256_set1_epi16(static_cast<short>(BLUE_BITS));
    uint32_t i = 0;
    for (const uint32_t head = HeadBytes(target, WIDE, bytes); i < head; i += 2) ConvertWord(target + i, source + i);
    for (; i + 4 * WIDE <= bytes; i += 4 * WIDE) {
        ConvertWideVector(target + i, source + i, upper, blue);
        ConvertWideVector(target + i + WIDE, source + i + WIDE, upper, blue);
        ConvertWideVector(target + i + 2 * WIDE, source + i + 2 * WIDE, upper, blue);
        ConvertWideVector(target + i + 3 * WIDE, source + i + 3 * WIDE, upper, blue);
    }
    for (; i + WIDE <= bytes; i += WIDE) ConvertWideVector(target + i, source + i, upper, blue);
    for (; i < bytes; i += 2) ConvertWord(target + i, source + i);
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
