// Both decoders run one code interpreter over a canvas of one byte per
// pixel; they differ in the pixels a code's bytes give and in where the
// canvas lies. RLE8's canvas is the row itself. RLE4's is a window of the
// call's own, packed two pixels to a byte into the row when it is full and
// at the end of the row: packing whole rows is far cheaper than writing half
// bytes run by run.
//
// Every code writes 32 pixels with two 16-byte stores, whatever its length;
// the pixels past its last one hold stray values until the next code covers
// them, a delta clears them or the end of the row does. Only runs longer than
// 32 pixels take further stores. A pixel is inside the row when its byte lies
// within the stride: the column stops at that bound, which drops the pixels
// beyond it, while the run's bytes are still taken.
//
// The stores must stay on the canvas, and the row buffer may end at the
// stride. So codes are decoded without a clip only while the column is at
// least 32 pixels before the bound (for the window, also inside it); the last
// pixels of a row are decoded on a canvas with room behind the bound and the
// column clipped there: RLE8 copies the row's last 32 bytes into a buffer of
// its own and back, RLE4's window has the room.
//
// While the read buffer holds a whole code of the longest kind, codes are
// read straight from it. Otherwise the next code is first gathered into a
// buffer of its own through FetchByte and TakeBytes, where missing bytes read
// as 0. Both ways take the same bytes and write the same pixels.
#include "rle_decoders.h"

#include <emmintrin.h>

#include <cstring>

#include "bmp/rle_codes.h"

namespace {

// The most bytes one code can take: an absolute run of 255 pixels with its
// pad byte.
constexpr uint32_t LONGEST_CODE = 2 + 255 + 1;
constexpr uint32_t STORE_BYTES = 16;
// Pixels that every code writes: two stores.
constexpr uint32_t SHORT_RUN = 2 * STORE_BYTES;
// RLE4's window: pixels packed into the row at a time, and the room behind
// them for a run of up to 255 pixels that starts inside, with its stores.
constexpr uint32_t WINDOW_PIXELS = 2048;
constexpr uint32_t WINDOW_ROOM = 288;

inline __m128i Load16(const uint8_t *source) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(source));
}

inline void Store16(uint8_t *target, __m128i bytes) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(target), bytes);
}

inline uint32_t Smaller(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

// Column after moving `count` pixels right, stopped at the bound.
inline uint32_t Advance(uint32_t column, uint32_t count, uint32_t bound) {
    return count >= bound - column ? bound : column + count;
}

// Where pixels are written: canvas pixel x is pixels[x] and the row ends at
// `bound`. While x < `fast` there are 32 pixels of room or more before the
// bound, so a code's stores need no clip.
struct Canvas {
    uint8_t *pixels;
    uint32_t x;
    uint32_t fast;
    uint32_t bound;
};

// The fast limit of a canvas that ends at its bound.
inline uint32_t FastLimit(uint32_t bound) {
    return bound >= SHORT_RUN ? bound - SHORT_RUN + 1 : 0;
}

// The row being decoded and its canvas; `side` is the format's own buffer
// (RLE8: the last 32 bytes of the row, RLE4: the window).
struct RowWriter {
    uint8_t *row;
    uint32_t stride;
    uint8_t *side;
    uint32_t origin;  // column of canvas pixel 0
    bool inTail;      // on the last pixels of the row, with the column clipped
    Canvas canvas;
};

// Stores `pattern` over exactly `count` bytes from `target`, 32 or more:
// the last two stores overlap the ones before. Every byte of `pattern` is
// alike.
inline void FillExactly(uint8_t *target, __m128i pattern, uint32_t count) {
    for (uint32_t i = 0; i + SHORT_RUN < count; i += SHORT_RUN) {
        Store16(target + i, pattern);
        Store16(target + i + STORE_BYTES, pattern);
    }
    Store16(target + count - SHORT_RUN, pattern);
    Store16(target + count - STORE_BYTES, pattern);
}

// Copies exactly `count` bytes, 32 or more, the same way.
inline void CopyExactly(uint8_t *target, const uint8_t *source, uint32_t count) {
    for (uint32_t i = 0; i + SHORT_RUN < count; i += SHORT_RUN) {
        Store16(target + i, Load16(source + i));
        Store16(target + i + STORE_BYTES, Load16(source + i + STORE_BYTES));
    }
    Store16(target + count - SHORT_RUN, Load16(source + count - SHORT_RUN));
    Store16(target + count - STORE_BYTES, Load16(source + count - STORE_BYTES));
}

// The row's last 32 bytes, or all of a shorter row, to or from a buffer.
inline void CopyTail(uint8_t *target, const uint8_t *source, uint32_t count) {
    if (count == SHORT_RUN) {
        Store16(target, Load16(source));
        Store16(target + STORE_BYTES, Load16(source + STORE_BYTES));
        return;
    }
    std::memcpy(target, source, count);
}

struct Rle8 {
    static constexpr uint32_t PIXELS_PER_BYTE = 1;
    static constexpr uint32_t SIDE_BYTES = 2 * SHORT_RUN;

    static uint32_t Bound(uint32_t stride) { return stride; }

    // 16 pixels of an encoded run.
    static __m128i RunPattern(uint32_t value) { return _mm_set1_epi32(static_cast<int>(value * 0x01010101u)); }

    // The first 32 pixels of an absolute run, from its bytes.
    static void Literal(uint8_t *at, const uint8_t *bytes) {
        Store16(at, Load16(bytes));
        Store16(at + STORE_BYTES, Load16(bytes + STORE_BYTES));
    }

    // All `count` pixels of a run, 32 or more: exactly, for the row has no
    // room behind the bound.
    static void LongRun(uint8_t *at, __m128i pattern, uint32_t count) { FillExactly(at, pattern, count); }

    static void LongLiteral(uint8_t *at, const uint8_t *bytes, uint32_t count) { CopyExactly(at, bytes, count); }

    // Pixels before `column` are 0; decoding goes on from it, on the row.
    static void Begin(RowWriter *w, uint32_t column) {
        if (column != 0) std::memset(w->row, 0, column);
        w->canvas = Canvas{w->row, column, FastLimit(w->stride), w->stride};
    }

    // The column has reached the last 31 pixels: the row's last 32 bytes
    // (or all, when fewer) become the canvas, with room behind them.
    static bool Reposition(RowWriter *w) {
        if (w->inTail) return false;
        w->inTail = true;
        w->origin = w->stride > SHORT_RUN ? w->stride - SHORT_RUN : 0;
        const uint32_t bytes = w->stride - w->origin;
        CopyTail(w->side, w->row + w->origin, bytes);
        w->canvas = Canvas{w->side, w->canvas.x - w->origin, 0, bytes};
        return false;
    }

    // Pixels from the column to the row's end are 0. Before the tail, the
    // column has 32 pixels of room or more.
    static void Finish(RowWriter *w) {
        const Canvas &c = w->canvas;
        const __m128i zero = _mm_setzero_si128();
        if (!w->inTail) {
            FillExactly(c.pixels + c.x, zero, c.bound - c.x);
            return;
        }
        Store16(c.pixels + c.x, zero);
        Store16(c.pixels + c.x + STORE_BYTES, zero);
        CopyTail(w->row + w->origin, w->side, c.bound);
    }
};

// Two pixels to a byte, the left one in the high half: 32 pixels of values
// 0 to 15 become 16 bytes. The even pixels are gathered in one register and
// the odd ones in another; a 16-bit shift moves every even pixel into its
// high half at once, for no pixel has bits above the low four.
inline __m128i PackPairs(const uint8_t *pixels) {
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i a = Load16(pixels);
    const __m128i b = Load16(pixels + STORE_BYTES);
    const __m128i even = _mm_packus_epi16(_mm_and_si128(a, lowBytes), _mm_and_si128(b, lowBytes));
    const __m128i odd = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    return _mm_or_si128(_mm_slli_epi16(even, 4), odd);
}

// Writes `count` pixels (an even number) as count / 2 bytes from `target`.
inline void PackPixels(const uint8_t *pixels, uint32_t count, uint8_t *target) {
    const uint32_t bytes = count / 2;
    uint32_t i = 0;
    for (; i + STORE_BYTES <= bytes; i += STORE_BYTES) Store16(target + i, PackPairs(pixels + 2 * i));
    if (i == bytes) return;
    alignas(16) uint8_t last[STORE_BYTES];
    Store16(last, PackPairs(pixels + 2 * i));
    std::memcpy(target + i, last, bytes - i);
}

// 16 pixels of an RLE4 encoded run of each value: its halves in turn, high
// half first. A run alternates by its own pixels, not by column.
struct PatternTable {
    alignas(16) uint8_t bytes[256][16];
};
constexpr PatternTable MakeRle4Patterns() {
    PatternTable t{};
    for (uint32_t v = 0; v < 256; ++v)
        for (uint32_t i = 0; i < 16; ++i) t.bytes[v][i] = static_cast<uint8_t>(i & 1 ? v & 15 : v >> 4);
    return t;
}
constexpr PatternTable RLE4_PATTERNS = MakeRle4Patterns();

struct Rle4 {
    static constexpr uint32_t PIXELS_PER_BYTE = 2;
    static constexpr uint32_t SIDE_BYTES = WINDOW_PIXELS + WINDOW_ROOM;

    static uint32_t Bound(uint32_t stride) { return 2 * stride; }

    static __m128i RunPattern(uint32_t value) {
        return _mm_load_si128(reinterpret_cast<const __m128i *>(RLE4_PATTERNS.bytes[value]));
    }

    static void Literal(uint8_t *at, const uint8_t *bytes) {
        const __m128i lowHalves = _mm_set1_epi8(0x0F);
        const __m128i packed = Load16(bytes);
        const __m128i high = _mm_and_si128(_mm_srli_epi16(packed, 4), lowHalves);
        const __m128i low = _mm_and_si128(packed, lowHalves);
        Store16(at, _mm_unpacklo_epi8(high, low));
        Store16(at + STORE_BYTES, _mm_unpackhi_epi8(high, low));
    }

    // Runs may store up to 31 pixels past their end: the window has room.
    static void LongRun(uint8_t *at, __m128i pattern, uint32_t count) {
        for (uint32_t i = SHORT_RUN; i < count; i += SHORT_RUN) {
            Store16(at + i, pattern);
            Store16(at + i + STORE_BYTES, pattern);
        }
    }

    static void LongLiteral(uint8_t *at, const uint8_t *bytes, uint32_t count) {
        for (uint32_t i = SHORT_RUN; i < count; i += SHORT_RUN) Literal(at + i, bytes + i / 2);
    }

    static uint32_t WindowFastLimit(uint32_t bound) { return Smaller(WINDOW_PIXELS, FastLimit(bound)); }

    // Pixels before `column` are 0; the window starts at a multiple of its
    // size, and the row bytes before it are cleared at once.
    static void Begin(RowWriter *w, uint32_t column) {
        const uint32_t bound = Bound(w->stride);
        w->origin = column - column % WINDOW_PIXELS;
        if (w->origin != 0) std::memset(w->row, 0, w->origin / 2);
        if (column != w->origin) std::memset(w->side, 0, column - w->origin);
        const uint32_t windowBound = bound - w->origin;
        w->canvas = Canvas{w->side, column - w->origin, WindowFastLimit(windowBound), windowBound};
    }

    // Past the window's end: it is packed into the row and the pixels beyond
    // it move to its start. Otherwise the column has reached the row's last
    // 31 pixels, which the window has room for.
    static bool Reposition(RowWriter *w) {
        if (w->inTail) return false;
        Canvas &c = w->canvas;
        if (c.x < WINDOW_PIXELS) {
            w->inTail = true;
            c.fast = 0;
            return false;
        }
        PackPixels(w->side, WINDOW_PIXELS, w->row + w->origin / 2);
        for (uint32_t i = 0; i < c.x - WINDOW_PIXELS; i += STORE_BYTES)
            Store16(w->side + i, Load16(w->side + WINDOW_PIXELS + i));
        w->origin += WINDOW_PIXELS;
        c.x -= WINDOW_PIXELS;
        c.bound -= WINDOW_PIXELS;
        c.fast = WindowFastLimit(c.bound);
        return true;
    }

    // Pixels from the column to the row's end are 0: in the window, and in
    // the row bytes after it.
    static void Finish(RowWriter *w) {
        const Canvas &c = w->canvas;
        const uint32_t end = w->inTail ? c.bound : Smaller(c.bound, WINDOW_PIXELS);
        const __m128i zero = _mm_setzero_si128();
        for (uint32_t i = c.x; i < end; i += STORE_BYTES) Store16(c.pixels + i, zero);
        PackPixels(c.pixels, end, w->row + w->origin / 2);
        const uint32_t written = (w->origin + end) / 2;
        if (written < w->stride) std::memset(w->row + written, 0, w->stride - written);
    }
};

// Decodes runs while the canvas has room, from `code` on as long as codes
// start at or before `last`. Returns where it stopped: the first code past
// `last`, an escape other than an absolute run, or the first code after the
// column left the fast part of the canvas.
template <typename Format>
const uint8_t *FastCodes(const uint8_t *code, const uint8_t *last, Canvas *canvas) {
    uint8_t *at = canvas->pixels + canvas->x;
    uint8_t *const fastEnd = canvas->pixels + canvas->fast;
    while (at < fastEnd && code <= last) {
        const uint32_t count = code[0];
        const uint32_t second = code[1];
        if (count != RLE_ESCAPE) {
            const __m128i pattern = Format::RunPattern(second);
            Store16(at, pattern);
            Store16(at + STORE_BYTES, pattern);
            code += 2;
            if (count <= SHORT_RUN) {
                at += count;
                continue;
            }
            const uint32_t inside = Smaller(count, canvas->bound - static_cast<uint32_t>(at - canvas->pixels));
            Format::LongRun(at, pattern, inside);
            at += inside;
            continue;
        }
        if (second < RLE_ABSOLUTE_MIN) break;
        const uint8_t *const bytes = code + 2;
        Format::Literal(at, bytes);
        // Every code starts at an even offset of the stream: a pad byte
        // follows an odd number of pixel bytes.
        const uint32_t stored = RleAbsoluteRunBytes(second, Format::PIXELS_PER_BYTE);
        code = bytes + stored + (RleRunNeedsPad(stored) ? 1 : 0);
        if (second <= SHORT_RUN) {
            at += second;
            continue;
        }
        const uint32_t inside = Smaller(second, canvas->bound - static_cast<uint32_t>(at - canvas->pixels));
        Format::LongLiteral(at, bytes, inside);
        at += inside;
    }
    canvas->x = static_cast<uint32_t>(at - canvas->pixels);
    return code;
}

// The same for the last pixels of a row: fewer than 32 lie before the bound,
// the canvas has room behind it, and the column stops at the bound.
template <typename Format>
const uint8_t *TailCodes(const uint8_t *code, const uint8_t *last, Canvas *canvas) {
    uint8_t *const pixels = canvas->pixels;
    const uint32_t bound = canvas->bound;
    uint32_t x = canvas->x;
    while (code <= last) {
        const uint32_t count = code[0];
        const uint32_t second = code[1];
        uint8_t *const at = pixels + x;
        if (count != RLE_ESCAPE) {
            const __m128i pattern = Format::RunPattern(second);
            Store16(at, pattern);
            Store16(at + STORE_BYTES, pattern);
            x = Advance(x, count, bound);
            code += 2;
            continue;
        }
        if (second < RLE_ABSOLUTE_MIN) break;
        const uint8_t *const bytes = code + 2;
        Format::Literal(at, bytes);
        x = Advance(x, second, bound);
        const uint32_t stored = RleAbsoluteRunBytes(second, Format::PIXELS_PER_BYTE);
        code = bytes + stored + (RleRunNeedsPad(stored) ? 1 : 0);
    }
    canvas->x = x;
    return code;
}

// Decodes encoded and absolute runs from `code` on as long as codes start at
// or before `last`; returns the first code past `last` or the first escape
// that is not an absolute run.
template <typename Format>
const uint8_t *DecodeRuns(const uint8_t *code, const uint8_t *last, RowWriter *w) {
    while (w->canvas.x < w->canvas.fast || Format::Reposition(w)) {
        code = FastCodes<Format>(code, last, &w->canvas);
        if (w->canvas.x < w->canvas.fast) return code;
    }
    return TailCodes<Format>(code, last, &w->canvas);
}

// A delta within the row: the pixels passed over are 0, as those of an
// encoded run of value 0 are, and the column stops at the bound alike.
template <typename Format>
void MoveRight(RowWriter *w, uint32_t dx) {
    if (dx == 0) return;
    const uint8_t zeroRun[2] = {static_cast<uint8_t>(dx), 0};
    DecodeRuns<Format>(zeroRun, zeroRun, w);
}

constexpr uint32_t GATHERED_BYTES = LONGEST_CODE + STORE_BYTES;

// Takes the next code through FetchByte and TakeBytes into `code`, with its
// pad byte: bytes missing at the end of the data are 0.
void GatherCode(ReadBuffer *codes, uint32_t pixelsPerByte, uint8_t *code) {
    code[0] = FetchByte(codes);
    code[1] = FetchByte(codes);
    if (code[0] != RLE_ESCAPE) return;
    if (code[1] == RLE_DELTA) {
        code[2] = FetchByte(codes);
        code[3] = FetchByte(codes);
        return;
    }
    if (code[1] < RLE_ABSOLUTE_MIN) return;
    const uint32_t bytes = RleAbsoluteRunBytes(code[1], pixelsPerByte);
    const uint32_t taken = TakeBytes(codes, code + 2, bytes);
    std::memset(code + 2 + taken, 0, bytes - taken);
    if (RleStreamNeedsPad(codes->streamOffset)) FetchByte(codes);
}

// Whether codes can be read straight from the buffer: it holds a whole code
// of the longest kind, and the stream stands at an even offset, where every
// code starts.
inline bool HoldsWholeCode(const ReadBuffer *codes) {
    return codes->position <= codes->fillCount && codes->fillCount - codes->position >= LONGEST_CODE &&
           !RleStreamNeedsPad(codes->streamOffset);
}

inline void Consume(ReadBuffer *codes, uint32_t bytes) {
    codes->position += bytes;
    codes->streamOffset += bytes;
}

template <typename Format>
void DecodeRow(ReadBuffer *codes, RleDecodeState *state, uint8_t *row, int32_t stride) {
    const uint32_t rowBytes = stride > 0 ? static_cast<uint32_t>(stride) : 0u;
    if (state->endOfBitmap == 1 || state->rowsToSkip != 0) {
        if (state->endOfBitmap != 1) --state->rowsToSkip;
        std::memset(row, 0, rowBytes);
        return;
    }
    const uint32_t bound = Format::Bound(rowBytes);
    alignas(16) uint8_t side[Format::SIDE_BYTES];
    alignas(16) uint8_t gathered[GATHERED_BYTES];
    RowWriter w{row, rowBytes, side, 0, false, Canvas{}};
    Format::Begin(&w, Smaller(static_cast<uint32_t>(state->resumeColumn), bound));
    for (;;) {
        const bool buffered = HoldsWholeCode(codes);
        const uint8_t *code = gathered;
        const uint8_t *last = gathered;
        if (buffered) {
            code = codes->data + codes->position;
            last = codes->data + (codes->fillCount - LONGEST_CODE);
        } else {
            GatherCode(codes, Format::PIXELS_PER_BYTE, gathered);
        }
        const uint8_t *const stop = DecodeRuns<Format>(code, last, &w);
        if (buffered) Consume(codes, static_cast<uint32_t>(stop - code));
        if (stop > last) continue;
        // 00 00, 00 01 or 00 02 dx dy.
        const uint32_t escape = stop[1];
        if (buffered) Consume(codes, escape == RLE_DELTA ? 4 : 2);
        if (escape == RLE_END_OF_LINE) {
            state->resumeColumn = 0;
            break;
        }
        if (escape == RLE_END_OF_BITMAP) {
            state->endOfBitmap = 1;
            break;
        }
        if (stop[3] == 0) {
            MoveRight<Format>(&w, stop[2]);
            continue;
        }
        state->resumeColumn = static_cast<int32_t>(Advance(w.origin + w.canvas.x, stop[2], bound));
        state->rowsToSkip = static_cast<int32_t>(stop[3] - 1);
        break;
    }
    Format::Finish(&w);
}

}  // namespace

void DecodeRle8Row(ReadBuffer *codes, RleDecodeState *state, uint8_t *row, int32_t stride) {
    DecodeRow<Rle8>(codes, state, row, stride);
}

void DecodeRle4Row(ReadBuffer *codes, RleDecodeState *state, uint8_t *row, int32_t stride) {
    DecodeRow<Rle4>(codes, state, row, stride);
}
