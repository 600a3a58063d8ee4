// Both decoders run the same code interpreter; they differ in how a pixel is
// written and in the bound: an RLE8 pixel is the byte at its column, an RLE4
// pixel the half-byte at it. A pixel is inside the row when its byte lies
// within the stride; pixels outside are dropped, their bytes still read.
// The column only grows within a row and stops at the bound, so it never
// wraps however far delta codes move it.
#include "rle_decoders.h"

#include <cstring>

#include "bmp/rle_codes.h"
#include "module/thread_state.h"

namespace {

// Column after moving `count` pixels right, stopped at the bound.
inline uint32_t Advance(uint32_t column, uint32_t count, uint32_t bound) {
    return count >= bound - column ? bound : column + count;
}

// Pixels of a run of `count` that start at `column` and lie inside the row.
inline uint32_t PixelsInside(uint32_t column, uint32_t count, uint32_t bound) {
    uint32_t room = bound - column;
    return count < room ? count : room;
}

struct Rle8Pixels {
    static constexpr uint32_t PIXELS_PER_BYTE = 1;

    static uint32_t Bound(uint32_t stride) { return stride; }

    static void EncodedRun(uint8_t *row, uint32_t column, uint32_t inside, uint8_t value) {
        std::memset(row + column, value, inside);
    }

    static void AbsoluteRun(ReadBuffer *codes, uint8_t *row, uint32_t column, uint32_t inside,
                            uint32_t pixels) {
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
    static void AlternatingPixels(uint8_t *row, uint32_t column, uint32_t count, uint8_t pair) {
        if (count == 0) return;
        if (column & 1u) {
            row[column / 2] |= static_cast<uint8_t>(pair >> 4);
            pair = static_cast<uint8_t>((pair << 4) | (pair >> 4));
            ++column;
            --count;
        }
        std::memset(row + column / 2, pair, count / 2);
        if (count & 1u) row[(column + count) / 2] = static_cast<uint8_t>(pair & 0xF0);
    }

    static void EncodedRun(uint8_t *row, uint32_t column, uint32_t inside, uint8_t value) {
        AlternatingPixels(row, column, inside, value);
    }

    // Writes `count` pixels from `column` on, taken from `bytes` two per
    // byte, high half first.
    static void PackedPixels(uint8_t *row, uint32_t column, uint32_t count, const uint8_t *bytes) {
        if ((column & 1u) == 0) {
            std::memcpy(row + column / 2, bytes, count / 2);
            if (count & 1u) row[(column + count) / 2] = static_cast<uint8_t>(bytes[count / 2] & 0xF0);
            return;
        }
        for (uint32_t k = 0; k < count; ++k, ++column) {
            uint8_t pixel = (k & 1u) ? (bytes[k / 2] & 0x0F) : (bytes[k / 2] >> 4);
            if (column & 1u) {
                row[column / 2] |= pixel;
            } else {
                row[column / 2] = static_cast<uint8_t>(pixel << 4);
            }
        }
    }

    static void AbsoluteRun(ReadBuffer *codes, uint8_t *row, uint32_t column, uint32_t inside,
                            uint32_t pixels) {
        uint8_t bytes[MAX_RUN_BYTES] = {};
        uint32_t runBytes = RleAbsoluteRunBytes(pixels, PIXELS_PER_BYTE);
        TakeBytes(codes, bytes, runBytes);
        PackedPixels(row, column, inside, bytes);
    }
};

template <typename Pixels>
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
        uint32_t count = FetchByte(codes);
        if (count != RLE_ESCAPE) {
            uint8_t value = FetchByte(codes);
            Pixels::EncodedRun(row, column, PixelsInside(column, count, bound), value);
            column = Advance(column, count, bound);
            continue;
        }
        uint32_t code = FetchByte(codes);
        if (code == RLE_END_OF_LINE) {
            state->resumeColumn = 0;
            return;
        }
        if (code == RLE_END_OF_BITMAP) {
            state->endOfBitmap = 1;
            return;
        }
        if (code == RLE_DELTA) {
            uint32_t dx = FetchByte(codes);
            uint32_t dy = FetchByte(codes);
            column = Advance(column, dx, bound);
            if (dy == 0) continue;
            state->resumeColumn = static_cast<int32_t>(column);
            state->rowsToSkip = static_cast<int32_t>(dy - 1);
            return;
        }
        Pixels::AbsoluteRun(codes, row, column, PixelsInside(column, code, bound), code);
        column = Advance(column, code, bound);
        if (RleStreamNeedsPad(codes->streamOffset)) FetchByte(codes);
    }
}

}  // namespace

void DecodeRle8Row(ReadBuffer *codes, uint8_t *row, int32_t stride) {
    DecodeRow<Rle8Pixels>(codes, row, stride);
}

void DecodeRle4Row(ReadBuffer *codes, uint8_t *row, int32_t stride) {
    DecodeRow<Rle4Pixels>(codes, row, stride);
}
