// One scheme serves both encoders; they work on whole bytes of the row and
// differ only in the values of their limits. A run is R or more equal bytes
// in succession; whatever lies between runs is a literal stretch, cut into
// absolute runs of at most the largest size while at least A bytes remain,
// its last fewer-than-A bytes written as encoded runs of one byte each.
//
// The row is scanned through a window of equal-neighbour bits: bit j tells
// whether bytes w + j and w + j + 1 are equal, 32 of them from two pairs of
// 16-byte loads. From it the window yields where runs of R start and how
// long the short ones are, so that a row of many short runs (text, lines)
// costs one window per handful of runs, and a row of noise one window per
// 30 or so bytes. The last 32 bytes of a row, where a window would read past
// it, are scanned a byte at a time.
#include "rle_encoders.h"

#include <emmintrin.h>

#include "bmp/rle_codes.h"
#include "bmpfilter.h"
#include "kernel/exact_io.h"

#if defined(__ELF__) && defined(__PIC__) && __has_attribute(noplt)
// The encoders call the kernel's write for every code, hundreds of thousands
// of times per file: through the address in the global offset table, not the
// procedure linkage table, so that each call is one jump, not two. The
// function called is the same, bound by the dynamic linker.
extern "C" int32_t FLT_CALL KernelWriteFile(int32_t handle, const void *buffer, uint32_t count) __attribute__((noplt));
#endif

namespace {

struct Rle8Limits {
    static constexpr uint32_t pixelsPerByte = 1;  // k: the unit of every count byte
    static constexpr uint32_t runStart = 4;       // R: equal bytes in succession that start an encoded run
    static constexpr uint32_t absoluteMin = 3;    // A: fewest literal bytes written as an absolute run
    static constexpr uint32_t absoluteMax = 254;  // most bytes in one absolute run
    static constexpr uint32_t encodedMax = 255;   // most bytes in one encoded run
};

struct Rle4Limits {
    static constexpr uint32_t pixelsPerByte = 2;
    static constexpr uint32_t runStart = 2;
    static constexpr uint32_t absoluteMin = 2;
    static constexpr uint32_t absoluteMax = 127;
    static constexpr uint32_t encodedMax = 127;
};

// Bytes a window reads: 32 neighbour pairs.
constexpr uint32_t WINDOW_READ = 33;

// Bit j set where bytes j and j + 1 from `bytes` are equal (j below 32);
// reads 33 bytes.
inline uint32_t EqualNeighbours(const uint8_t *bytes) {
    const __m128i *at = reinterpret_cast<const __m128i *>(bytes);
    const __m128i *next = reinterpret_cast<const __m128i *>(bytes + 1);
    uint32_t low = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(at), _mm_loadu_si128(next))));
    uint32_t high =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(at + 1), _mm_loadu_si128(next + 1))));
    return low | (high << 16);
}

// Bit j set where R equal bytes start at window position j: R - 1 equal
// neighbours from j on. Bits whose neighbours lie beyond the window come out
// 0, so a window settles its first 34 - R positions.
template <uint32_t R>
inline uint32_t RunStarts(uint32_t neighbours) {
    uint32_t starts = neighbours;
    for (uint32_t k = 1; k + 1 < R; ++k) starts &= neighbours >> k;
    return starts;
}

// The first position from `from` on, below n, whose byte differs from
// `value`; n when there is none. Sixty-four bytes at a time through long
// runs.
uint32_t EndOfRun(const uint8_t *row, uint32_t from, uint32_t n, uint8_t value) {
    const __m128i repeated = _mm_set1_epi8(static_cast<char>(value));
    uint32_t end = from;
    for (; n - end >= 64; end += 64) {
        const __m128i *at = reinterpret_cast<const __m128i *>(row + end);
        __m128i equal = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(at), repeated),
                                      _mm_cmpeq_epi8(_mm_loadu_si128(at + 1), repeated));
        equal = _mm_and_si128(equal, _mm_cmpeq_epi8(_mm_loadu_si128(at + 2), repeated));
        equal = _mm_and_si128(equal, _mm_cmpeq_epi8(_mm_loadu_si128(at + 3), repeated));
        if (_mm_movemask_epi8(equal) != 0xFFFF) break;
    }
    for (; n - end >= 16; end += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + end));
        uint32_t equal = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, repeated)));
        if (equal != 0xFFFFu) return end + static_cast<uint32_t>(__builtin_ctz(~equal));
    }
    while (end < n && row[end] == value) ++end;
    return end;
}

// A run: where it starts (n when the rest of the row holds none) and how
// many bytes it has.
struct Run {
    uint32_t start;
    uint32_t length;
};

// Finds the runs of a row in order, keeping its window between calls.
template <uint32_t R>
struct RunFinder {
    static constexpr uint32_t SETTLED = 34 - R;  // window positions whose run starts are known

    const uint8_t *row;
    uint32_t n;
    uint32_t window = 0;      // the window's first position
    uint32_t neighbours = 0;  // its equal-neighbour bits
    bool loaded = false;

    void Load(uint32_t at) {
        window = at;
        neighbours = EqualNeighbours(row + at);
        loaded = true;
    }

    // The run at p, a start found in the window: its length from the
    // window's bits when it ends inside the window, else by scanning on.
    Run RunFromWindow(uint32_t p) const {
        uint32_t differing = ~neighbours >> (p - window);
        if (differing != 0) return Run{p, static_cast<uint32_t>(__builtin_ctz(differing)) + 1};
        return Run{p, EndOfRun(row, window + WINDOW_READ, n, row[p]) - p};
    }

    // Byte by byte, for the end of the row that no window covers.
    Run FindInTail(uint32_t from) const {
        for (uint32_t p = from; n - p >= R; ++p) {
            uint32_t k = 1;
            while (k < R && row[p + k] == row[p]) ++k;
            if (k == R) return Run{p, EndOfRun(row, p + R, n, row[p]) - p};
        }
        return Run{n, 0};
    }

    // The first run that starts at `from` or later; `from` is never inside
    // a run found before.
    Run Next(uint32_t from) {
        if (!loaded || from - window >= SETTLED) {
            if (n - from < WINDOW_READ) return FindInTail(from);
            Load(from);
        }
        uint32_t starts = RunStarts<R>(neighbours) & (~0u << (from - window));
        for (;;) {
            if (starts != 0) return RunFromWindow(window + static_cast<uint32_t>(__builtin_ctz(starts)));
            uint32_t next = window + SETTLED;
            if (n - next < WINDOW_READ) return FindInTail(next);
            Load(next);
            starts = RunStarts<R>(neighbours);
        }
    }
};

// The bytes a row's codes take in the file, counted as they are written.
struct RowOutput {
    int32_t handle;
    uint32_t written;
};

bool Put(RowOutput &out, const uint8_t *bytes, uint32_t count) {
    if (!WriteExactly(out.handle, bytes, count)) return false;
    out.written += count;
    return true;
}

bool PutCode(RowOutput &out, uint32_t first, uint32_t second) {
    const uint8_t code[2] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
    return Put(out, code, sizeof(code));
}

// The literal stretch from..to. `trim` is what the code that ends at `to`
// counts fewer than its bytes carry: 1 where `to` is the end of an odd-width
// RLE4 row, whose last low half is no pixel, else 0. Inlined at both of its
// calls: it runs for every stretch between two runs, and a drawing's rows
// hold many short ones.
template <typename Limits>
[[gnu::always_inline]] inline bool WriteLiteral(RowOutput &out, const uint8_t *row, uint32_t from, uint32_t to,
                                                uint32_t trim) {
    uint32_t i = from;
    while (to - i >= Limits::absoluteMin) {
        uint32_t chunk = to - i < Limits::absoluteMax ? to - i : Limits::absoluteMax;
        uint32_t pixels = Limits::pixelsPerByte * chunk - (i + chunk == to ? trim : 0u);
        if (!PutCode(out, RLE_ESCAPE, pixels)) return false;
        if (!Put(out, row + i, chunk)) return false;
        if (RleRunNeedsPad(chunk)) {
            const uint8_t pad = RLE_PAD_BYTE;
            if (!Put(out, &pad, 1)) return false;
        }
        i += chunk;
    }
    // Fewer than A bytes, A being 2 or 3: none, one or two codes of one
    // byte. Told apart at once rather than by a loop, whose exit the
    // alternation of runs and short gaps in drawings keeps mispredicting.
    static_assert(Limits::absoluteMin <= 3, "at most two bytes are left for one-byte codes");
    switch (to - i) {
        case 0: return true;
        case 1: return PutCode(out, Limits::pixelsPerByte - trim, row[i]);
        default:
            return PutCode(out, Limits::pixelsPerByte, row[i]) &&
                   PutCode(out, Limits::pixelsPerByte - trim, row[i + 1]);
    }
}

// A run of `length` equal bytes; its last piece counts `trim` pixels fewer.
template <typename Limits>
bool WriteRun(RowOutput &out, uint8_t value, uint32_t length, uint32_t trim) {
    while (length > Limits::encodedMax) {
        if (!PutCode(out, Limits::pixelsPerByte * Limits::encodedMax, value)) return false;
        length -= Limits::encodedMax;
    }
    return PutCode(out, Limits::pixelsPerByte * length - trim, value);
}

// Writes the row's codes and its end-of-line code. Only the row's last code
// ends at byte n, so `endTrim` reaches only the last literal stretch or the
// last run; every other code is written with a trim of 0.
template <typename Limits>
bool WriteCodes(RowOutput &out, const uint8_t *row, uint32_t n, uint32_t endTrim) {
    RunFinder<Limits::runStart> runs{row, n};
    uint32_t i = 0;
    while (i < n) {
        Run run = runs.Next(i);
        if (run.start == n) {
            if (!WriteLiteral<Limits>(out, row, i, n, endTrim)) return false;
            break;
        }
        if (!WriteLiteral<Limits>(out, row, i, run.start, 0)) return false;
        i = run.start + run.length;
        if (!WriteRun<Limits>(out, row[run.start], run.length, i == n ? endTrim : 0)) return false;
    }
    return Put(out, RLE_END_OF_LINE_CODE, sizeof(RLE_END_OF_LINE_CODE));
}

template <typename Limits>
int32_t EncodeRow(int32_t handle, const uint8_t *row, uint32_t n, uint32_t endTrim, uint32_t *bytesWritten) {
    RowOutput out{handle, 0};
    const bool written = WriteCodes<Limits>(out, row, n, endTrim);
    *bytesWritten = out.written;
    return written ? FLT_OK : FLT_ERR_WRITE;
}

}  // namespace

int32_t EncodeRle8Row(int32_t handle, const uint8_t *rowBuffer, int32_t width, uint32_t *bytesWritten) {
    uint32_t n = width > 0 ? static_cast<uint32_t>(width) : 0u;
    return EncodeRow<Rle8Limits>(handle, rowBuffer, n, 0u, bytesWritten);
}

// An odd width leaves the low half of the row's last byte without a pixel:
// the code that ends there counts one pixel fewer, so that the row's codes
// describe exactly `width` pixels.
int32_t EncodeRle4Row(int32_t handle, const uint8_t *rowBuffer, int32_t width, uint32_t *bytesWritten) {
    uint32_t n = width > 0 ? (static_cast<uint32_t>(width) + 1u) / 2u : 0u;
    uint32_t endTrim = width > 0 ? static_cast<uint32_t>(width) & 1u : 0u;
    return EncodeRow<Rle4Limits>(handle, rowBuffer, n, endTrim, bytesWritten);
}
