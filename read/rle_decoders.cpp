// Both decoders run the same code interpreter; they differ in how a pixel is
// written and in the bound: an RLE8 pixel is the byte at its column, an RLE4
// pixel the half-byte at it. A pixel is inside the row when its byte lies
// within the stride; pixels outside are dropped, their bytes still read.
// The column only grows within a row and stops at the bound, so it never
// wraps however far delta codes move it.
//
// While the read buffer holds at least a whole code of the longest kind, the
// codes are taken straight from it; near the end of a fill they go through
// FetchByte one byte at a time. Both ways take the same bytes and write the
// same pixels.
#include "rle_decoders.h"

#include <emmintrin.h>

#include <cstring>

#include "bmp/rle_codes.h"
#include "module/thread_state.h"

namespace {

// The most bytes one code can take: an absolute run of 255 pixels with its
// pad byte.
constexpr uint32_t LONGEST_CODE = 2 + 255 + 1;

// Column after moving `count` pixels right, stopped at the bound.
inline uint32_t Advance(uint32_t column, uint32_t count, uint32_t bound) {
    return count >= bound - column ? bound : column + count;
}

// Pixels of a run of `count` that start at `column` and lie inside the row.
inline uint32_t PixelsInside(uint32_t column, uint32_t count, uint32_t bound) {
    uint32_t room = bound - column;
    return count < room ? count : room;
}

// Stores of 1 to 32 bytes without a library call: runs in real files are
// mostly short. Overlapping word stores cover a length exactly.
inline void FillBytes(uint8_t *target, uint8_t value, uint32_t count) {
    if (count > 32) {
        std::memset(target, value, count);
        return;
    }
    if (count >= 4) {
        const uint32_t word = value * 0x01010101u;
        for (uint32_t i = 0; i + 4 < count; i += 4) std::memcpy(target + i, &word, 4);
        std::memcpy(target + count - 4, &word, 4);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) target[i] = value;
}

inline void CopyBytes(uint8_t *target, const uint8_t *source, uint32_t count) {
    if (count > 32) {
        std::memcpy(target, source, count);
        return;
    }
    if (count >= 4) {
        uint32_t word;
        for (uint32_t i = 0; i + 4 < count; i += 4) {
            std::memcpy(&word, source + i, 4);
            std::memcpy(target + i, &word, 4);
        }
        std::memcpy(&word, source + count - 4, 4);
        std::memcpy(target + count - 4, &word, 4);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) target[i] = source[i];
}

struct Rle8Pixels {
    static constexpr uint32_t PIXELS_PER_BYTE = 1;

    static uint32_t Bound(uint32_t stride) { return stride; }

    static void EncodedRun(uint8_t *row, uint32_t column, uint32_t inside, uint8_t value) {
        FillBytes(row + column, value, inside);
    }

    // The `inside` pixels of an absolute run, from its bytes.
    static void PackedPixels(uint8_t *row, uint32_t column, uint32_t inside, const uint8_t *bytes) {
        CopyBytes(row + column, bytes, inside);
    }

    static void AbsoluteRun(ReadBuffer *codes, uint8_t *row, uint32_t column, uint32_t inside, uint32_t pixels) {
        uint32_t taken = TakeBytes(codes, row + column, inside);
        if (taken == inside) TakeBytes(codes, nullptr, pixels - inside);
    }
};

struct Rle4Pixels {
    static constexpr uint32_t PIXELS_PER_BYTE = 2;
    static constexpr uint32_t MAX_RUN_BYTES = 128;

    static uint32_t Bound(uint32_t stride) { return 2 * stride; }

    // Writes `count` pixels from `column` on, taking the halves of `pair` in
    // turn, high half first. The row's pixels at and after `column` are 0.
    static void EncodedRun(uint8_t *row, uint32_t column, uint32_t count, uint8_t pair) {
        if (count == 0) return;
        if (column & 1u) {
            row[column / 2] |= static_cast<uint8_t>(pair >> 4);
            pair = static_cast<uint8_t>((pair << 4) | (pair >> 4));
            ++column;
            --count;
        }
        FillBytes(row + column / 2, pair, count / 2);
        if (count & 1u) row[(column + count) / 2] = static_cast<uint8_t>(pair & 0xF0);
    }

    // Writes `count` pixels from `column` on, taken from `bytes` two per
    // byte, high half first.
    static void PackedPixels(uint8_t *row, uint32_t column, uint32_t count, const uint8_t *bytes) {
        if (count == 0) return;
        uint8_t *target = row + column / 2;
        if ((column & 1u) == 0) {
            CopyBytes(target, bytes, count / 2);
            if (count & 1u) target[count / 2] = static_cast<uint8_t>(bytes[count / 2] & 0xF0);
            return;
        }
        // From an odd column every row byte takes the low half of one run
        // byte and the high half of the next.
        target[0] |= static_cast<uint8_t>(bytes[0] >> 4);
        const uint32_t rest = count - 1;
        for (uint32_t j = 0; j < rest / 2; ++j) target[1 + j] = static_cast<uint8_t>((bytes[j] << 4) | (bytes[j + 1] >> 4));
        if (rest & 1u) target[1 + rest / 2] = static_cast<uint8_t>(bytes[rest / 2] << 4);
    }

    static void AbsoluteRun(ReadBuffer *codes, uint8_t *row, uint32_t column, uint32_t inside, uint32_t pixels) {
        uint8_t bytes[MAX_RUN_BYTES] = {};
        TakeBytes(codes, bytes, RleAbsoluteRunBytes(pixels, PIXELS_PER_BYTE));
        PackedPixels(row, column, inside, bytes);
    }
};

// How a row's decoding stopped.
enum class RowEnd { Finished, NeedsSlowPath };

// Where the straight-from-the-buffer decoding stands within a row. Short runs
// are written with one 16-byte store that may run past the run's last pixel:
// the pixels from `column` to `dirtyEnd` then hold stray values, which the
// next store covers or Clean clears before anything else reads or skips them.
struct BufferedRow {
    uint8_t *row;
    uint32_t bound;     // pixels inside the row
    uint32_t column;
    uint32_t dirtyEnd;  // pixels [column, dirtyEnd) are to be cleared
    uint8_t carry;      // RLE4 at an odd column: the pixel before it, in the high half
};

const __m128i LOW_HALVES = _mm_set1_epi8(0x0F);
const __m128i HIGH_HALVES = _mm_set1_epi8(static_cast<char>(0xF0));

inline __m128i Load16(const uint8_t *source) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(source));
}

inline void Store16(uint8_t *target, __m128i bytes) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(target), bytes);
}

// Chooses `ifSet` where every bit of `mask` is set, `ifClear` where none is.
inline __m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

struct Rle8Buffered {
    static constexpr uint32_t STORE_PIXELS = 16;  // pixels one store covers
    static constexpr uint32_t SHORT_RUN = 16;     // longest run written with one store

    static void Clean(BufferedRow *r) {
        if (r->dirtyEnd > r->column) FillBytes(r->row + r->column, 0, r->dirtyEnd - r->column);
        r->dirtyEnd = r->column;
    }

    static void Resume(BufferedRow *) {}

    // Writes consecutive short runs, each with one store, and returns the
    // first code that is not one: an escape other than an absolute run, a
    // longer run, or a run where a store would pass the row's end.
    // `dataOffset` plus a byte's address is its stream offset (modulo 2^32),
    // for the pad rule. Encoded runs are most codes: their way through the
    // loop is the short one.
    static const uint8_t *ShortRuns(const uint8_t *code, const uint8_t *lastSafe, uint32_t dataOffset, BufferedRow *r) {
        if (r->bound < STORE_PIXELS) return code;
        uint8_t *const row = r->row;
        const uint32_t storeLimit = r->bound - STORE_PIXELS;
        uint32_t column = r->column;
        uint32_t dirtyEnd = r->dirtyEnd;
        while (code <= lastSafe && column <= storeLimit) {
            const uint32_t count = code[0];
            const uint32_t second = code[1];
            if (count != RLE_ESCAPE) {
                if (count > SHORT_RUN) break;
                Store16(row + column, _mm_set1_epi32(static_cast<int>(second * 0x01010101u)));
                dirtyEnd = column + STORE_PIXELS;
                column += count;
                code += 2;
                continue;
            }
            if (second < RLE_ABSOLUTE_MIN || second > SHORT_RUN) break;
            Store16(row + column, Load16(code + 2));
            dirtyEnd = column + STORE_PIXELS;
            column += second;
            const uint8_t *next = code + 2 + second;
            code = next + ((dataOffset + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(next))) & 1u);
        }
        r->column = column;
        r->dirtyEnd = dirtyEnd;
        return code;
    }
};

struct Rle4Buffered {
    static constexpr uint32_t STORE_BYTES = 16;
    static constexpr uint32_t SHORT_RUN = 30;  // a store from an odd column covers 31 pixels

    static void Clean(BufferedRow *r) {
        if (r->dirtyEnd <= r->column) return;
        uint32_t first = r->column / 2;
        if (r->column & 1u) r->row[first++] &= 0xF0;
        uint32_t last = (r->dirtyEnd + 1) / 2;
        if (last > first) FillBytes(r->row + first, 0, last - first);
        r->dirtyEnd = r->column;
    }

    // Takes the pixel before an odd column from the row, after writes that
    // did not keep it at hand.
    static void Resume(BufferedRow *r) {
        r->carry = (r->column & 1u) ? static_cast<uint8_t>(r->row[r->column / 2] & 0xF0) : 0;
    }

    // Writes consecutive short runs, each with one store, and returns the
    // first code that is not one (as Rle8Buffered::ShortRuns). From an even
    // column a run's bytes go to the row as they are; from an odd one every
    // row byte takes the low half of one run byte and the high half of the
    // next, and the first joins the pixel before the column; an encoded run
    // is the same with every run byte its value. Columns and lengths are as
    // often odd as even: they choose by masks, not by branches. The row is
    // only written, never read back: the pixel before an odd column is
    // carried.
    static const uint8_t *ShortRuns(const uint8_t *code, const uint8_t *lastSafe, uint32_t dataOffset, BufferedRow *r) {
        if (r->bound / 2 < STORE_BYTES) return code;
        uint8_t *const row = r->row;
        const uint32_t storeLimit = r->bound / 2 - STORE_BYTES;  // last byte a store may start at
        uint32_t column = r->column;
        uint32_t dirtyEnd = r->dirtyEnd;
        uint32_t carry = r->carry;
        while (code <= lastSafe && column / 2 <= storeLimit) {
            const uint32_t count = code[0];
            const uint32_t second = code[1];
            const uint32_t oddMask = 0u - (column & 1u);
            uint8_t *target = row + column / 2;
            uint32_t first, last, pixels;
            if (count != RLE_ESCAPE) {
                if (count > SHORT_RUN) break;
                const uint32_t swapped = ((second << 4) | (second >> 4)) & 0xFFu;
                const uint32_t pattern = second ^ ((second ^ swapped) & oddMask);
                Store16(target, _mm_set1_epi32(static_cast<int>(pattern * 0x01010101u)));
                first = last = second;
                pixels = count;
                code += 2;
            } else {
                if (second < RLE_ABSOLUTE_MIN || second > SHORT_RUN) break;
                const uint8_t *literal = code + 2;
                const __m128i bytes = Load16(literal);
                const __m128i shifted = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(Load16(literal - 1), 4), HIGH_HALVES),
                                                     _mm_and_si128(_mm_srli_epi16(bytes, 4), LOW_HALVES));
                Store16(target, Select(_mm_set1_epi32(static_cast<int>(oddMask)), shifted, bytes));
                first = literal[0];
                last = literal[(second - 1) / 2];
                pixels = second;
                const uint8_t *next = literal + (second + 1) / 2;
                code = next + ((dataOffset + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(next))) & 1u);
            }
            target[0] = static_cast<uint8_t>(first ^ ((first ^ (carry | (first >> 4))) & oddMask));
            const uint32_t lastOddMask = 0u - ((pixels - 1) & 1u);
            const uint32_t highHalf = last & 0xF0u;
            carry = highHalf ^ ((highHalf ^ ((last << 4) & 0xF0u)) & lastOddMask);
            dirtyEnd = (column & ~1u) + 2 * STORE_BYTES;
            column += pixels;
        }
        r->column = column;
        r->dirtyEnd = dirtyEnd;
        r->carry = static_cast<uint8_t>(carry);
        return code;
    }
};

// The escapes other than absolute runs: end of line, end of bitmap, or a
// delta of dx, dy. True when the code ends the row; a delta within the row
// only moves the column.
inline bool ApplyEscape(uint32_t code, uint32_t dx, uint32_t dy, uint32_t *column, uint32_t bound,
                        RleDecodeState *state) {
    if (code == RLE_END_OF_LINE) {
        state->resumeColumn = 0;
        return true;
    }
    if (code == RLE_END_OF_BITMAP) {
        state->endOfBitmap = 1;
        return true;
    }
    *column = Advance(*column, dx, bound);
    if (dy == 0) return false;
    state->resumeColumn = static_cast<int32_t>(*column);
    state->rowsToSkip = static_cast<int32_t>(dy - 1);
    return true;
}

// Decodes codes straight from the read buffer while it surely holds a whole
// code: runs of consecutive short codes through Buffered::ShortRuns, the
// others here. The stream offset of a byte, all the pad rule needs, is that
// of the buffer's first byte plus its index.
template <typename Pixels, typename Buffered>
RowEnd DecodeBuffered(ReadBuffer *codes, uint8_t *row, uint32_t bound, uint32_t *columnInOut, RleDecodeState *state) {
    const uint8_t *const data = codes->data;
    const uint8_t *code = data + codes->position;
    const uint8_t *const lastSafe = data + (codes->fillCount - LONGEST_CODE);
    const uint32_t bufferStart = codes->streamOffset - codes->position;
    // The stream offset of a byte is dataOffset plus its address, modulo 2^32.
    const uint32_t dataOffset = bufferStart - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    BufferedRow r{row, bound, *columnInOut, *columnInOut, 0};
    Buffered::Resume(&r);
    RowEnd end = RowEnd::NeedsSlowPath;
    for (;;) {
        code = Buffered::ShortRuns(code, lastSafe, dataOffset, &r);
        if (code > lastSafe) break;
        const uint32_t count = code[0];
        const uint32_t second = code[1];
        // 00 00, 00 01 and 00 02: the escapes that are not absolute runs.
        if (count == RLE_ESCAPE && second < RLE_ABSOLUTE_MIN) {
            Buffered::Clean(&r);
            const bool delta = second == RLE_DELTA;
            const bool ends = ApplyEscape(second, delta ? code[2] : 0, delta ? code[3] : 0, &r.column, bound, state);
            r.dirtyEnd = r.column;
            code += delta ? 4 : 2;
            if (ends) {
                end = RowEnd::Finished;
                break;
            }
            Buffered::Resume(&r);
            continue;
        }
        // A run too long for one store, or too near the row's end.
        const bool absolute = count == RLE_ESCAPE;
        const uint32_t pixels = absolute ? second : count;
        const uint8_t *literal = code + 2;
        Buffered::Clean(&r);
        const uint32_t inside = PixelsInside(r.column, pixels, bound);
        if (absolute) {
            Pixels::PackedPixels(row, r.column, inside, literal);
        } else {
            Pixels::EncodedRun(row, r.column, inside, static_cast<uint8_t>(second));
        }
        r.column = Advance(r.column, pixels, bound);
        Buffered::Resume(&r);
        code = literal;
        if (absolute) {
            code += RleAbsoluteRunBytes(pixels, Pixels::PIXELS_PER_BYTE);
            if (RleStreamNeedsPad(dataOffset + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code)))) ++code;
        }
    }
    Buffered::Clean(&r);
    codes->position = static_cast<uint32_t>(code - data);
    codes->streamOffset = bufferStart + codes->position;
    *columnInOut = r.column;
    return end;
}

inline bool HoldsWholeCode(const ReadBuffer *codes) {
    return codes->position <= codes->fillCount && codes->fillCount - codes->position >= LONGEST_CODE;
}

// Decodes one code through FetchByte. True when it ended the row.
template <typename Pixels>
bool DecodeOneCode(ReadBuffer *codes, uint8_t *row, uint32_t bound, uint32_t *column, RleDecodeState *state) {
    uint32_t count = FetchByte(codes);
    if (count != RLE_ESCAPE) {
        uint8_t value = FetchByte(codes);
        Pixels::EncodedRun(row, *column, PixelsInside(*column, count, bound), value);
        *column = Advance(*column, count, bound);
        return false;
    }
    uint32_t code = FetchByte(codes);
    if (code < RLE_ABSOLUTE_MIN) {
        uint32_t dx = code == RLE_DELTA ? FetchByte(codes) : 0;
        uint32_t dy = code == RLE_DELTA ? FetchByte(codes) : 0;
        return ApplyEscape(code, dx, dy, column, bound, state);
    }
    Pixels::AbsoluteRun(codes, row, *column, PixelsInside(*column, code, bound), code);
    *column = Advance(*column, code, bound);
    if (RleStreamNeedsPad(codes->streamOffset)) FetchByte(codes);
    return false;
}

template <typename Pixels, typename Buffered>
void DecodeRow(ReadBuffer *codes, uint8_t *row, int32_t stride) {
    RleDecodeState *state = CurrentRleDecodeState();
    uint32_t rowBytes = stride > 0 ? static_cast<uint32_t>(stride) : 0u;
    std::memset(row, 0, rowBytes);
    if (state == nullptr || state->endOfBitmap == 1) return;
    if (state->rowsToSkip != 0) {
        --state->rowsToSkip;
        return;
    }
    const uint32_t bound = Pixels::Bound(rowBytes);
    uint32_t column = static_cast<uint32_t>(state->resumeColumn);
    if (column > bound) column = bound;
    for (;;) {
        if (HoldsWholeCode(codes) &&
            DecodeBuffered<Pixels, Buffered>(codes, row, bound, &column, state) == RowEnd::Finished)
            return;
        if (DecodeOneCode<Pixels>(codes, row, bound, &column, state)) return;
    }
}

}  // namespace

void DecodeRle8Row(ReadBuffer *codes, uint8_t *row, int32_t stride) {
    DecodeRow<Rle8Pixels, Rle8Buffered>(codes, row, stride);
}

void DecodeRle4Row(ReadBuffer *codes, uint8_t *row, int32_t stride) {
    DecodeRow<Rle4Pixels, Rle4Buffered>(codes, row, stride);
}
