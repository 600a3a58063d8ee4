// One scheme serves both encoders; they work on whole bytes of the row and
// differ only in the values of EncoderLimits. A run is R or more equal bytes
// in succession; whatever lies between runs is a literal stretch, cut into
// absolute runs of at most the largest size while at least A bytes remain,
// its last fewer-than-A bytes written as encoded runs of one byte each.
#include "rle_encoders.h"

#include <emmintrin.h>

#include "bmp/rle_codes.h"
#include "bmpfilter.h"
#include "kernel/exact_io.h"

namespace {

struct EncoderLimits {
    uint32_t pixelsPerByte;    // k: the unit of every count byte
    uint32_t runStart;         // R: equal bytes in succession that start an encoded run
    uint32_t absoluteMin;      // A: fewest literal bytes written as an absolute run
    uint32_t absoluteMax;      // most bytes in one absolute run
    uint32_t encodedMax;       // most bytes in one encoded run
};

constexpr EncoderLimits RLE8_LIMITS = {1, 4, 3, 254, 255};
constexpr EncoderLimits RLE4_LIMITS = {2, 2, 2, 127, 127};

bool WriteCode(int32_t handle, uint32_t first, uint32_t second) {
    const uint8_t code[2] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
    return WriteExactly(handle, code, sizeof(code));
}

// Bit k set where bytes k and k + 1 from `bytes` are equal (k below 16);
// reads 17 bytes.
inline uint32_t EqualNeighbours(const uint8_t *bytes) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 1));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)));
}

inline bool AllEqual(const uint8_t *bytes, uint32_t count) {
    for (uint32_t k = 1; k < count; ++k) {
        if (bytes[k] != bytes[0]) return false;
    }
    return true;
}

// The first position p from `from` on with p + R <= n whose R bytes are all
// equal, or n when there is none. Sixteen positions at a time: a position
// starts a run of R when it and the R - 2 after it equal their neighbours.
uint32_t FindRun(const uint8_t *row, uint32_t from, uint32_t n, uint32_t runStart) {
    const uint32_t reach = 16 + runStart - 1;  // bytes one step reads
    uint32_t p = from;
    for (; n - p >= reach; p += 16) {
        uint32_t starts = EqualNeighbours(row + p);
        for (uint32_t k = 1; k + 1 < runStart; ++k) starts &= EqualNeighbours(row + p + k);
        if (starts != 0) return p + static_cast<uint32_t>(__builtin_ctz(starts));
    }
    for (; p < n && n - p >= runStart; ++p) {
        if (AllEqual(row + p, runStart)) return p;
    }
    return n;
}

// Bytes from `from` on that equal the byte at `from`, up to n.
uint32_t RunLength(const uint8_t *row, uint32_t from, uint32_t n) {
    const __m128i value = _mm_set1_epi8(static_cast<char>(row[from]));
    uint32_t end = from + 1;
    for (; n - end >= 16; end += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + end));
        uint32_t equal = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, value)));
        if (equal != 0xFFFFu) return end + static_cast<uint32_t>(__builtin_ctz(~equal)) - from;
    }
    while (end < n && row[end] == row[from]) ++end;
    return end - from;
}

bool WriteLiteral(int32_t handle, const uint8_t *row, uint32_t from, uint32_t to, const EncoderLimits &limits) {
    uint32_t i = from;
    while (to - i >= limits.absoluteMin) {
        uint32_t chunk = to - i < limits.absoluteMax ? to - i : limits.absoluteMax;
        if (!WriteCode(handle, RLE_ESCAPE, limits.pixelsPerByte * chunk)) return false;
        if (!WriteExactly(handle, row + i, chunk)) return false;
        if (RleRunNeedsPad(chunk)) {
            const uint8_t pad = RLE_PAD_BYTE;
            if (!WriteExactly(handle, &pad, 1)) return false;
        }
        i += chunk;
    }
    for (; i < to; ++i) {
        if (!WriteCode(handle, limits.pixelsPerByte, row[i])) return false;
    }
    return true;
}

bool WriteRun(int32_t handle, uint8_t value, uint32_t length, const EncoderLimits &limits) {
    while (length > 0) {
        uint32_t piece = length < limits.encodedMax ? length : limits.encodedMax;
        if (!WriteCode(handle, limits.pixelsPerByte * piece, value)) return false;
        length -= piece;
    }
    return true;
}

int32_t EncodeRow(int32_t handle, const uint8_t *row, uint32_t n, const EncoderLimits &limits) {
    uint32_t i = 0;
    while (i < n) {
        uint32_t p = FindRun(row, i, n, limits.runStart);
        if (!WriteLiteral(handle, row, i, p, limits)) return FLT_ERR_WRITE;
        if (p == n) break;
        uint32_t length = RunLength(row, p, n);
        if (!WriteRun(handle, row[p], length, limits)) return FLT_ERR_WRITE;
        i = p + length;
    }
    return WriteExactly(handle, RLE_END_OF_LINE_CODE, sizeof(RLE_END_OF_LINE_CODE)) ? FLT_OK : FLT_ERR_WRITE;
}

}  // namespace

int32_t EncodeRle8Row(int32_t handle, const uint8_t *rowBuffer, int32_t width) {
    uint32_t n = width > 0 ? static_cast<uint32_t>(width) : 0u;
    return EncodeRow(handle, rowBuffer, n, RLE8_LIMITS);
}

int32_t EncodeRle4Row(int32_t handle, const uint8_t *rowBuffer, int32_t width) {
    uint32_t n = width > 0 ? (static_cast<uint32_t>(width) + 1u) / 2u : 0u;
    return EncodeRow(handle, rowBuffer, n, RLE4_LIMITS);
}
