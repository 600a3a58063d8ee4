/*
 * Describes RLE pixel data as a list of codes and interprets that list twice. One pass serialises
 * it into the stream a file would hold, the other paints it onto a zeroed canvas to get the rows a
 * decoder should produce. Since both passes start from the same codes and neither reads the
 * other's output, a test can feed the first to a decoder and compare the result with the second.
 */
#include "rle_stream.h"

#include <utility>

#include "bmp_builder.h"

RleCode Run(uint32_t count, uint8_t value) {
    return RleCode{RleKind::Run, count, value, {}, 0, 0};
}

RleCode Literal(std::vector<uint8_t> pixels) {
    return RleCode{RleKind::Literal, 0, 0, std::move(pixels), 0, 0};
}

RleCode Delta(uint8_t dx, uint8_t dy) {
    return RleCode{RleKind::Delta, 0, 0, {}, dx, dy};
}

RleCode EndOfLine() {
    return RleCode{RleKind::EndOfLine, 0, 0, {}, 0, 0};
}

RleCode EndOfBitmap() {
    return RleCode{RleKind::EndOfBitmap, 0, 0, {}, 0, 0};
}

namespace {

// Packs one pixel per element into stream bytes. At depth 4 the pixels 1, 2, 3 become 0x12 0x30:
// the first of each pair goes high, and an odd last pixel leaves the low half 0.
std::vector<uint8_t> PackedLiteral(const std::vector<uint8_t> &pixels, uint32_t depth) {
    if (depth == 8) return pixels;
    std::vector<uint8_t> bytes((pixels.size() + 1) / 2, 0);
    for (size_t k = 0; k < pixels.size(); ++k) {
        bytes[k / 2] |= static_cast<uint8_t>(k % 2 == 0 ? pixels[k] << 4 : pixels[k] & 0x0F);
    }
    return bytes;
}

struct Canvas {
    Rows rows;
    int32_t width;
    uint32_t depth;
};

void Put(Canvas *canvas, int32_t x, int32_t y, uint8_t pixel) {
    // Pixels outside the canvas are dropped here, while the caller's x still advances, so a run
    // past the right edge neither wraps to the next row nor writes out of bounds.
    if (x < 0 || x >= canvas->width || y < 0 || y >= static_cast<int32_t>(canvas->rows.size())) return;
    std::vector<uint8_t> &row = canvas->rows[static_cast<size_t>(y)];
    if (canvas->depth == 8) {
        row[static_cast<size_t>(x)] = pixel;
        return;
    }
    // Two pixels a byte, the left one in the high half.
    uint8_t &pair = row[static_cast<size_t>(x / 2)];
    // Only one half of the byte is replaced, so the neighbouring pixel survives.
    if (x % 2 == 0) {
        pair = static_cast<uint8_t>((pair & 0x0F) | (pixel << 4));
    } else {
        pair = static_cast<uint8_t>((pair & 0xF0) | (pixel & 0x0F));
    }
}

}  // namespace

std::vector<uint8_t> RleBytes(const std::vector<RleCode> &codes, uint32_t depth) {
    ByteWriter w;
    for (const RleCode &code : codes) {
        switch (code.kind) {
            case RleKind::Run: w.u8(code.count).u8(code.value); break;
            case RleKind::Literal: {
                std::vector<uint8_t> packed = PackedLiteral(code.pixels, depth);
                // The count is in pixels, not bytes. Counts 0, 1 and 2 after a zero byte mean end
                // of line, end of bitmap and delta, which is why a literal needs at least 3
                // pixels.
                w.u8(0).u8(static_cast<uint32_t>(code.pixels.size())).raw(packed);
                // Parity is that of the packed bytes: at depth 4, 5 pixels take 3 bytes and get a
                // pad, 3 pixels take 2 and get none.
                if (packed.size() % 2 == 1) w.u8(0);
                break;
            }
            case RleKind::Delta: w.u8(0).u8(2).u8(code.dx).u8(code.dy); break;
            case RleKind::EndOfLine: w.u8(0).u8(0); break;
            case RleKind::EndOfBitmap: w.u8(0).u8(1); break;
        }
    }
    return w.bytes;
}

Rows RlePaintedRows(const std::vector<RleCode> &codes, int32_t width, int32_t height, uint32_t depth) {
    const uint32_t stride = StoredRowBytes(static_cast<uint32_t>(width), depth);
    Canvas canvas{Rows(static_cast<size_t>(height), std::vector<uint8_t>(stride, 0)), width, depth};
    int32_t x = 0;
    int32_t y = 0;
    for (const RleCode &code : codes) {
        switch (code.kind) {
            case RleKind::Run:
                for (uint32_t k = 0; k < code.count; ++k) {
                    // At depth 4 a value of 0x12 and a count of 3 paint 1, 2, 1.
                    uint8_t pixel = depth == 8 ? code.value : (k % 2 == 0 ? code.value >> 4 : code.value & 0x0F);
                    Put(&canvas, x++, y, pixel);
                }
                break;
            case RleKind::Literal:
                for (uint8_t pixel : code.pixels) Put(&canvas, x++, y, pixel);
                break;
            case RleKind::Delta:
                // Moves relative to the current position; the pixels skipped keep the canvas's 0.
                x += code.dx;
                y += code.dy;
                break;
            case RleKind::EndOfLine:
                x = 0;
                ++y;
                break;
            // Codes after the end of the bitmap paint nothing.
            case RleKind::EndOfBitmap: return canvas.rows;
        }
    }
    return canvas.rows;
}
