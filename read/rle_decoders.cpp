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

    // Whether a store at the current column stays within the row.
    static bool StoreFits(const BufferedRow &r) { return r.bound >= STORE_PIXELS && r.column <= r.bound - STORE_PIXELS; }

    static void Clean(BufferedRow *r) {
        if (r->dirtyEnd > r->column) FillBytes(r->row + r->column, 0, r->dirtyEnd - r->column);
        r->dirtyEnd = r->column;
    }

    // A run of `pixels` from `literal` (an absolute run) or of `value` (an
    // encoded run), written with one store.
    static void ShortRun(BufferedRow *r, bool absolute, uint8_t value, const uint8_t *literal) {
        __m128i absoluteMask = _mm_set1_epi8(absolute ? -1 : 0);
        Store16(r->row + r->column, Select(absoluteMask, Load16(literal), _mm_set1_epi8(static_cast<char>(value))));
        r->dirtyEnd = r->column + STORE_PIXELS;
    }
};

struct Rle4Buffered {
    static constexpr uint32_t SHORT_RUN = 30;  // a store from an odd column covers 31 pixels

    static bool StoreFits(const BufferedRow &r) {
        uint32_t stride = r.bound / 2;
        return stride >= 16 && r.column / 2 <= stride - 16;
    }

    static void Clean(BufferedRow *r) {
        if (r->dirtyEnd <= r->column) return;
        uint32_t first = r->column / 2;
        if (r->column & 1u) r->row[first++] &= 0xF0;
        uint32_t last = (r->dirtyEnd + 1) / 2;
        if (last > first) FillBytes(r->row + first, 0, last - first);
        r->dirtyEnd = r->column;
    }

    // From an even column the run's bytes go to the row as they are; from an
    // odd one every row byte takes the low half of one run byte and the high
    // half of the next, and the first keeps the pixel before the column. An
    // encoded run is the same with every run byte `value`.
    static void ShortRun(BufferedRow *r, bool absolute, uint8_t value, const uint8_t *literal) {
        __m128i absoluteMask = _mm_set1_epi8(absolute ? -1 : 0);
        __m128i repeated = _mm_set1_epi8(static_cast<char>(value));
        __m128i current = Select(absoluteMask, Load16(literal), repeated);
        __m128i previous = Select(absoluteMask, Load16(literal - 1), repeated);
        __m128i shifted = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(previous, 4), HIGH_HALVES),
                                       _mm_and_si128(_mm_srli_epi16(current, 4), LOW_HALVES));
        const bool odd = (r->column & 1u) != 0;
        uint8_t *target = r->row + r->column / 2;
        const uint8_t kept = static_cast<uint8_t>(target[0] & 0xF0);
        Store16(target, Select(_mm_set1_epi8(odd ? -1 : 0), shifted, current));
        if (odd) target[0] = static_cast<uint8_t>(kept | (target[0] & 0x0F));
        r->dirtyEnd = (r->column & ~1u) + 2 * 16;
    }
};

// Decodes codes straight from the read buffer while it surely holds a whole
// code. The stream offset of a byte is that of the buffer's first byte plus
// its index, which is all the pad rule needs.
template <typename Pixels, typename Buffered>
RowEnd DecodeBuffered(ReadBuffer *codes, uint8_t *row, uint32_t bound, uint32_t *columnInOut, RleDecodeState *state) {
    const uint8_t *data = codes->data;
    uint32_t position = codes->position;
    const uint32_t lastSafe = codes->fillCount - LONGEST_CODE;
    const uint32_t bufferStart = codes->streamOffset - position;
    BufferedRow r{row, bound, *columnInOut, *columnInOut};
    RowEnd end = RowEnd::NeedsSlowPath;
    while (position <= lastSafe) {
        const uint32_t count = data[position];
        const uint32_t second = data[position + 1];
        const bool absolute = count == RLE_ESCAPE;
        if (absolute && second < RLE_ABSOLUTE_MIN) {
            Buffered::Clean(&r);
            position += 2;
            if (second == RLE_END_OF_LINE) {
                state->resumeColumn = 0;
                end = RowEnd::Finished;
                break;
            }
            if (second == RLE_END_OF_BITMAP) {
                state->endOfBitmap = 1;
                end = RowEnd::Finished;
                break;
            }
            const uint32_t dx = data[position];
            const uint32_t dy = data[position + 1];
            position += 2;
            r.column = r.dirtyEnd = Advance(r.column, dx, bound);
            if (dy == 0) continue;
            state->resumeColumn = static_cast<int32_t>(r.column);
            state->rowsToSkip = static_cast<int32_t>(dy - 1);
            end = RowEnd::Finished;
            break;
        }
        const uint32_t pixels = absolute ? second : count;
        const uint8_t *literal = data + position + 2;
        if (pixels <= Buffered::SHORT_RUN && Buffered::StoreFits(r)) {
            Buffered::ShortRun(&r, absolute, static_cast<uint8_t>(second), literal);
        } else {
            Buffered::Clean(&r);
            uint32_t inside = PixelsInside(r.column, pixels, bound);
            if (absolute) {
                Pixels::PackedPixels(row, r.column, inside, literal);
            } else {
                Pixels::EncodedRun(row, r.column, inside, static_cast<uint8_t>(second));
            }
        }
        r.column = Advance(r.column, pixels, bound);
        position += 2;
        if (absolute) {
            position += RleAbsoluteRunBytes(pixels, Pixels::PIXELS_PER_BYTE);
            position += RleStreamNeedsPad(bufferStart + position) ? 1u : 0u;
        }
    }
    Buffered::Clean(&r);
    codes->position = position;
    codes->streamOffset = bufferStart + position;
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
    if (code == RLE_END_OF_LINE) {
        state->resumeColumn = 0;
        return true;
    }
    if (code == RLE_END_OF_BITMAP) {
        state->endOfBitmap = 1;
        return true;
    }
    if (code == RLE_DELTA) {
        uint32_t dx = FetchByte(codes);
        uint32_t dy = FetchByte(codes);
        *column = Advance(*column, dx, bound);
        if (dy == 0) return false;
        state->resumeColumn = static_cast<int32_t>(*column);
        state->rowsToSkip = static_cast<int32_t>(dy - 1);
        return true;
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
