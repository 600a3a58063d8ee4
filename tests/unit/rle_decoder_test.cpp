/*
 * Runs the RLE8 and RLE4 row decoders over streams placed in the test kernel and compares the
 * rows, the bytes taken and the memory around each row with what is expected. DecodeRows is the
 * common path: it opens the stream, carries one decode state and one read buffer through the rows
 * in order, and checks guard bytes after each row. Expected rows come from a written-out table or
 * from PlainDecoder, a second decoder fed with generated, shortened and random streams. The
 * RleLoads tests send whole bitmaps through LoadFile instead, which needs the module attached
 * first.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "bmp_builder.h"
#include "imgkernel.h"
#include "module_harness.h"
#include "read/read_buffer.h"
#include "read/rle_decoders.h"
#include "test_kernel.h"

namespace {

using Rows = std::vector<std::vector<uint8_t>>;

enum class Codes { Rle8, Rle4 };

struct DecodeCase {
    const char *name;
    Codes codes;
    int32_t stride;
    std::vector<uint8_t> stream;
    Rows rows;  // one per row decoded
};

// A byte the decoder leaves unwritten keeps this value and shows up as a difference, since no
// expected row in the case table holds 0xCC.
constexpr uint8_t GUARD = 0xCC;
constexpr size_t GUARD_BYTES = 16;

struct Decoded {
    Rows rows;
    uint32_t streamOffset;
    bool wroteOutsideStride;
};

// Decodes `rows` rows of `stream` with a read buffer of `capacity` bytes,
// each row into a buffer of the stride's length between guard bytes, which
// also fill the stride before each row: every byte of a row must be written.
Decoded DecodeRows(Codes codes, int32_t stride, const std::vector<uint8_t> &stream, size_t rows, uint32_t capacity) {
    testkernel::Reset();
    testkernel::SetLogging(false);
    testkernel::AddFile("codes", stream);
    int32_t handle = KernelOpenFile("codes", KERNEL_OPEN_READ, KERNEL_MODE_READ);
    // One state serves every row of the stream: a delta to a later row or an end of bitmap met in
    // one row decides what the following calls produce. A fresh state per row would lose both.
    RleDecodeState state{0, 0, 0};
    std::vector<uint8_t> buffer(capacity);
    ReadBuffer reader = StartReadBuffer(handle, buffer.data(), capacity);
    Decoded decoded{{}, 0, false};
    const size_t rowBytes = static_cast<size_t>(stride);
    // For a stride of 4 the area is 36 bytes: guards at 0 to 15, the row at 16 to 19, guards at 20
    // to 35.
    std::vector<uint8_t> area(GUARD_BYTES + rowBytes + GUARD_BYTES);
    uint8_t *const row = area.data() + GUARD_BYTES;
    for (size_t r = 0; r < rows; ++r) {
        // Refilled for each row, so that zeros left by the previous row cannot stand in for zeros
        // the decoder failed to write.
        std::fill(area.begin(), area.end(), GUARD);
        if (codes == Codes::Rle8) {
            DecodeRle8Row(&reader, &state, row, stride);
        } else {
            DecodeRle4Row(&reader, &state, row, stride);
        }
        for (size_t i = 0; i < GUARD_BYTES; ++i)
            decoded.wroteOutsideStride |= area[i] != GUARD || row[rowBytes + i] != GUARD;
        decoded.rows.emplace_back(row, row + rowBytes);
    }
    // Counts the bytes the decoders have taken, not those fetched into the buffer:
    // NothingIsReadAfterTheEndOfBitmap expects 4 for an eight-byte stream although the 4096-byte
    // buffer has room for all of it.
    decoded.streamOffset = reader.streamOffset;
    KernelCloseFile(handle);
    return decoded;
}

Decoded Decode(const DecodeCase &c, uint32_t capacity) {
    return DecodeRows(c.codes, c.stride, c.stream, c.rows.size(), capacity);
}

// Loads through fltLoad need the module attached.
class RleLoads : public ::testing::Test {
protected:
    void SetUp() override { EnsureModuleAttached(); }
};

// In the case "a delta three rows on", 02 09 writes two 9s, then 00 02 01 03 moves one column
// right and three rows down. Rows 1 and 2 come out empty, row 3 has its 4 at column 3, row 4
// starts again at column 0 with three 6s, and 00 01 leaves row 5 empty.
TEST(RleDecoders, DecodeEveryKindOfCodeWhateverTheReadBufferSize) {
    // clang-format off
    const DecodeCase cases[] = {
        {"encoded and absolute runs over two rows", Codes::Rle8, 8,
         {0x03, 0x07, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x02, 0x05, 0x00, 0x01},
         {{7, 7, 7, 1, 2, 3, 0, 0}, {5, 5, 0, 0, 0, 0, 0, 0}}},
        {"a run longer than the row is cut at the stride", Codes::Rle8, 4,
         {0x0A, 0x05, 0x00, 0x00, 0x02, 0x07, 0x00, 0x00}, {{5, 5, 5, 5}, {7, 7, 0, 0}}},
        {"end of bitmap empties every later row", Codes::Rle8, 4,
         {0x02, 0x01, 0x00, 0x00, 0x02, 0x02, 0x00, 0x01, 0x05, 0x05},
         {{1, 1, 0, 0}, {2, 2, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"a delta to the next row", Codes::Rle8, 8,
         {0x02, 0x09, 0x00, 0x02, 0x02, 0x01, 0x01, 0x04, 0x00, 0x00, 0x03, 0x06, 0x00, 0x00},
         {{9, 9, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 4, 0, 0, 0}, {6, 6, 6, 0, 0, 0, 0, 0}}},
        {"a delta three rows on", Codes::Rle8, 8,
         {0x02, 0x09, 0x00, 0x02, 0x01, 0x03, 0x01, 0x04, 0x00, 0x00, 0x03, 0x06, 0x00, 0x01},
         {{9, 9, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
          {0, 0, 0, 4, 0, 0, 0, 0}, {6, 6, 6, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}},
        {"a delta within the row", Codes::Rle8, 8,
         {0x02, 0x09, 0x00, 0x02, 0x03, 0x00, 0x01, 0x04, 0x00, 0x00}, {{9, 9, 0, 0, 0, 4, 0, 0}}},
        {"a delta that moves nowhere", Codes::Rle8, 4,
         {0x02, 0x01, 0x00, 0x02, 0x00, 0x00, 0x02, 0x03, 0x00, 0x00}, {{1, 1, 3, 3}}},
        {"the pad byte follows an odd absolute run", Codes::Rle8, 8,
         {0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x03, 0x02, 0x00, 0x00}, {{1, 2, 3, 2, 2, 2, 0, 0}}},
        {"data ending inside a run", Codes::Rle8, 4,
         {0x02, 0x01, 0x00, 0x00, 0x03}, {{1, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"an absolute run past the row end is read to its end", Codes::Rle8, 4,
         {0x00, 0x06, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x00, 0x00, 0x04, 0x09, 0x00, 0x00},
         {{1, 2, 3, 4}, {9, 9, 9, 9}}},
        {"and its pad byte too", Codes::Rle8, 4,
         {0x00, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x00, 0x00, 0x04, 0x09, 0x00, 0x00},
         {{1, 2, 3, 4}, {9, 9, 9, 9}}},
        {"deltas far past the row end write nothing more", Codes::Rle8, 4,
         {0x00, 0x02, 0xFF, 0x00, 0x00, 0x02, 0xFF, 0x00, 0x02, 0x05, 0x00, 0x00, 0x03, 0x07, 0x00, 0x00},
         {{0, 0, 0, 0}, {7, 7, 7, 0}}},
        {"a delta past the last row", Codes::Rle8, 4,
         {0x01, 0x01, 0x00, 0x02, 0x00, 0xFF, 0x01, 0x02}, {{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"a run from a delta's target column in a later row", Codes::Rle8, 4,
         {0x00, 0x02, 0x02, 0x01, 0x05, 0x08, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00},
         {{0, 0, 0, 0}, {0, 0, 8, 8}, {3, 0, 0, 0}}},

        {"RLE4 halves alternate by place in the run", Codes::Rle4, 4,
         {0x00, 0x02, 0x01, 0x00, 0x03, 0xAB, 0x00, 0x00}, {{0x0A, 0xBA, 0x00, 0x00}}},
        {"RLE4 cut at twice the stride", Codes::Rle4, 2, {0x09, 0x12, 0x00, 0x00}, {{0x12, 0x12}}},
        {"RLE4 absolute run of 3 takes 2 bytes", Codes::Rle4, 4,
         {0x05, 0x12, 0x00, 0x03, 0x34, 0x50, 0x00, 0x00, 0x00, 0x01}, {{0x12, 0x12, 0x13, 0x45}}},
        {"RLE4 absolute run of 5 and its pad", Codes::Rle4, 4,
         {0x00, 0x05, 0x12, 0x34, 0x50, 0x00, 0x03, 0x12, 0x00, 0x00, 0x00, 0x01}, {{0x12, 0x34, 0x51, 0x21}}},
        {"RLE4 absolute run at an odd column", Codes::Rle4, 4,
         {0x00, 0x02, 0x01, 0x00, 0x00, 0x03, 0x12, 0x30, 0x00, 0x00}, {{0x01, 0x23, 0x00, 0x00}}},
        {"RLE4 absolute run past the row end", Codes::Rle4, 2,
         {0x00, 0x07, 0x12, 0x34, 0x56, 0x78, 0x00, 0x00, 0x04, 0x9A, 0x00, 0x00}, {{0x12, 0x34}, {0x9A, 0x9A}}},
        {"RLE4 odd absolute run cut inside its last byte", Codes::Rle4, 2,
         {0x00, 0x02, 0x01, 0x00, 0x00, 0x04, 0x12, 0x34, 0x00, 0x00, 0x02, 0x56}, {{0x01, 0x23}, {0x56, 0x00}}},
    };
    // clang-format on
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t capacity : {4096u, 1u, 2u, 3u, 5u}) {
            Decoded decoded = Decode(c, capacity);
            EXPECT_EQ(decoded.rows, c.rows) << "read buffer of " << capacity;
            EXPECT_FALSE(decoded.wroteOutsideStride);
        }
    }
}

TEST(RleDecoders, NothingIsReadAfterTheEndOfBitmap) {
    DecodeCase c{"", Codes::Rle8, 4, {0x02, 0x01, 0x00, 0x01, 0x04, 0x04, 0x00, 0x00}, Rows(4, {0, 0, 0, 0})};
    c.rows[0] = {1, 1, 0, 0};
    Decoded decoded = Decode(c, 4096);
    EXPECT_EQ(decoded.rows, c.rows);
    EXPECT_EQ(decoded.streamOffset, 4u);
}

TEST(RleDecoders, RowsAreClearedEvenWhenNothingIsDecoded) {
    // The row buffer holds the previous row's bytes: every decoded row starts
    // from zeros, also the empty ones after a delta or the end of bitmap.
    testkernel::Reset();
    // The first row takes 04 07 and the delta 00 02 00 02, which goes two rows down. Of the three
    // rows after it, the first is skipped by the delta, the second reads 00 01, and the third
    // comes after the end of bitmap.
    testkernel::AddFile("codes", {0x04, 0x07, 0x00, 0x02, 0x00, 0x02, 0x00, 0x01});
    int32_t handle = KernelOpenFile("codes", KERNEL_OPEN_READ, KERNEL_MODE_READ);
    RleDecodeState state{0, 0, 0};
    uint8_t buffer[64];
    ReadBuffer reader = StartReadBuffer(handle, buffer, sizeof(buffer));
    std::vector<uint8_t> row(4, 0xEE);
    DecodeRle8Row(&reader, &state, row.data(), 4);
    EXPECT_EQ(row, (std::vector<uint8_t>{7, 7, 7, 7}));
    for (int r = 0; r < 3; ++r) {
        std::fill(row.begin(), row.end(), 0xEE);
        DecodeRle8Row(&reader, &state, row.data(), 4);
        EXPECT_EQ(row, (std::vector<uint8_t>{0, 0, 0, 0})) << "row " << r + 1;
    }
    KernelCloseFile(handle);
}

// The codes decoded the plain way: one pixel at a time, each byte taken in
// turn, missing bytes read as 0.
struct PlainDecoder {
    // Held by reference, so the stream must outlive the decoder. Rows have to be asked for in
    // order, because the members below carry over from one Row call to the next.
    const std::vector<uint8_t> &stream;
    size_t taken = 0;
    bool endOfBitmap = false;
    uint64_t resumeColumn = 0;
    uint32_t rowsToSkip = 0;

    // Zeros after the end read as the pair 00 00, an end of line, so Row ends even on a cut
    // stream. With the stream 02 01 00 00 03, the last run gets count 3 and value 0, three zero
    // pixels, and the next pair closes the row.
    uint8_t Next() { return taken < stream.size() ? stream[taken++] : 0; }

    // Pixel k of a run from `byte`: RLE4 takes its halves in turn.
    static uint32_t PixelOf(bool rle4, uint32_t byte, uint32_t k) {
        // The half depends on the place in the run and not on the column. A run 03 AB starting at
        // column 1 puts A, B, A at columns 1 to 3, which gives the bytes 0A BA.
        return !rle4 ? byte : k % 2 ? byte & 15 : byte >> 4;
    }

    std::vector<uint8_t> Row(Codes codes, uint32_t stride) {
        std::vector<uint8_t> row(stride, 0);
        if (endOfBitmap) return row;
        if (rowsToSkip != 0) {
            --rowsToSkip;
            return row;
        }
        const bool rle4 = codes == Codes::Rle4;
        const uint64_t bound = rle4 ? 2ull * stride : stride;
        // Pixels at or past the bound are dropped here while the callers go on taking the run's
        // bytes, so the stream stays in step. Within a row the column never moves back, so each
        // half byte is set at most once and OR into a zeroed row is enough.
        auto put = [&](uint64_t column, uint32_t pixel) {
            if (column >= bound) return;
            if (!rle4) {
                row[column] = static_cast<uint8_t>(pixel);
            } else {
                row[column / 2] |= static_cast<uint8_t>(column % 2 ? pixel : pixel << 4);
            }
        };
        uint64_t column = resumeColumn < bound ? resumeColumn : bound;
        for (;;) {
            const uint32_t count = Next();
            const uint32_t second = Next();
            if (count != 0) {
                for (uint32_t k = 0; k < count; ++k) put(column + k, PixelOf(rle4, second, k));
                // Capping at the bound loses nothing, as no later code in the row can move left. A
                // delta met afterwards then resumes at the bound, where the pixels of its target
                // row are dropped too.
                column = std::min(column + count, bound);
                continue;
            }
            if (second == 0) {
                resumeColumn = 0;
                return row;
            }
            if (second == 1) {
                endOfBitmap = true;
                return row;
            }
            if (second == 2) {
                const uint32_t dx = Next();
                const uint32_t dy = Next();
                column = std::min(column + dx, bound);
                if (dy == 0) continue;
                resumeColumn = column;
                rowsToSkip = dy - 1;
                return row;
            }
            uint32_t byte = 0;
            for (uint32_t k = 0; k < second; ++k) {
                // A byte is taken for each RLE8 pixel but only for every second RLE4 pixel, so an
                // RLE4 run of 5 takes 3 bytes. All of them are taken even when the run passes the
                // bound.
                if (!rle4 || k % 2 == 0) byte = Next();
                put(column + k, PixelOf(rle4, byte, k));
            }
            column = std::min(column + second, bound);
            // Codes start at even offsets, so an odd count here means the run had an odd number of
            // bytes and a pad byte follows. If the stream ended inside the run, Next takes nothing
            // more.
            if (taken % 2 != 0) Next();
        }
    }
};

struct Lcg {
    uint32_t state;
    uint32_t Below(uint32_t limit) {
        // Unsigned arithmetic wraps, so a seed gives the same sequence everywhere. The shift drops
        // the low bits, which repeat quickly in a generator with a power-of-two modulus. The limit
        // must not be 0.
        state = state * 1103515245u + 12345u;
        return (state >> 8) % limit;
    }
};

// About `rows` rows of codes of every kind: short and long encoded and
// absolute runs (with their pad bytes), deltas within the row and to later
// rows, and rows ended early, just before their end or past it; now and then
// an end of bitmap.
std::vector<uint8_t> VariedCodes(uint32_t seed, Codes codes, uint32_t bound, size_t rows) {
    Lcg random{seed};
    std::vector<uint8_t> stream;
    auto run = [&](uint32_t lowest, uint32_t highest) { return lowest + random.Below(highest - lowest + 1); };
    for (size_t r = 0; r < rows; ++r) {
        const uint32_t end = random.Below(3);
        const uint32_t nearEnd = bound - std::min(bound, random.Below(40));
        const uint32_t target = end == 0 ? random.Below(bound + 1) : end == 1 ? nearEnd : bound + random.Below(300);
        for (uint32_t column = 0; column < target;) {
            const uint32_t kind = random.Below(100);
            uint32_t pixels = 0;
            if (kind < 45) {
                pixels = kind < 35 ? run(1, 32) : run(33, 255);
                stream.insert(stream.end(), {static_cast<uint8_t>(pixels), static_cast<uint8_t>(random.Below(256))});
            } else if (kind < 90) {
                // Absolute runs start at 3 because 0, 1 and 2 after a zero byte mean end of line,
                // end of bitmap and delta.
                pixels = kind < 80 ? run(3, 32) : run(33, 255);
                const uint32_t bytes = codes == Codes::Rle4 ? (pixels + 1) / 2 : pixels;
                stream.insert(stream.end(), {0, static_cast<uint8_t>(pixels)});
                for (uint32_t b = 0; b < bytes; ++b) stream.push_back(static_cast<uint8_t>(random.Below(256)));
                // The pad is random and not 0, so a decoder that took it for the first byte of a
                // code would go astray. It also keeps the next code at an even offset.
                if (bytes % 2 != 0) stream.push_back(static_cast<uint8_t>(random.Below(256)));
            } else {
                pixels = random.Below(256);
                stream.insert(stream.end(), {0, 2, static_cast<uint8_t>(pixels), 0});
            }
            column += pixels;
        }
        const uint32_t ending = random.Below(100);
        if (ending < 85) {
            stream.insert(stream.end(), {0, 0});
        } else if (ending < 98) {
            const uint8_t dx = static_cast<uint8_t>(random.Below(256));
            stream.insert(stream.end(), {0, 2, dx, static_cast<uint8_t>(1 + random.Below(3))});
        } else {
            stream.insert(stream.end(), {0, 1});
        }
    }
    return stream;
}

std::vector<uint8_t> RandomBytes(uint32_t seed, size_t count) {
    Lcg random{seed};
    std::vector<uint8_t> bytes(count);
    for (uint8_t &b : bytes) b = static_cast<uint8_t>(random.Below(256));
    return bytes;
}

// Whatever the stream, the stride and the read buffer, the decoders give
// the rows the plain decoding gives and take the same bytes. The strides lie
// on both sides of the decoders' inner limits: the 32 pixels two stores
// cover, and for RLE4 the window of 2048 pixels; a stride of 0 holds no
// pixel. Codes are taken straight
// from large read buffers and gathered byte by byte from small ones; the
// streams come whole, cut short, or as random bytes.
TEST(RleDecoders, DecodeAnyStreamAsThePlainDecodingDoes) {
    struct Shape {
        Codes codes;
        int32_t stride;
    };
    const Shape shapes[] = {
        {Codes::Rle8, 0},    {Codes::Rle8, 4},    {Codes::Rle8, 28},   {Codes::Rle8, 32},
        {Codes::Rle8, 36},   {Codes::Rle8, 64},   {Codes::Rle8, 300},  {Codes::Rle4, 0},
        {Codes::Rle4, 4},    {Codes::Rle4, 16},   {Codes::Rle4, 20},   {Codes::Rle4, 100},
        {Codes::Rle4, 1020}, {Codes::Rle4, 1024}, {Codes::Rle4, 1028}, {Codes::Rle4, 2056},
    };
    for (const Shape &shape : shapes) {
        const uint32_t stride = static_cast<uint32_t>(shape.stride);
        const uint32_t bound = shape.codes == Codes::Rle4 ? 2 * stride : stride;
        // Narrow rows get more of them so that the streams stay long: a bound of 300 gives 53
        // rows, one of 4112 gives the minimum of 6, and a bound of 0 is divided as 1 and gives
        // 16000.
        const size_t rows = std::max<size_t>(6, 16000 / std::max(bound, 1u));
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            std::vector<std::vector<uint8_t>> streams;
            streams.push_back(VariedCodes(seed, shape.codes, bound, rows));
            streams.push_back(streams.back());
            // Keeps 60 percent of the stream for seed 1 and 90 percent for seed 4, with no regard
            // to where codes begin, so the cut may fall inside one.
            streams.back().resize(streams.back().size() * (50 + seed * 10) / 100);
            streams.push_back(RandomBytes(seed, 4000));
            for (size_t s = 0; s < streams.size(); ++s) {
                SCOPED_TRACE(testing::Message() << (shape.codes == Codes::Rle4 ? "RLE4" : "RLE8") << " stride "
                                                << stride << " seed " << seed << " stream " << s);
                PlainDecoder plain{streams[s]};
                Rows expected;
                for (size_t r = 0; r < rows; ++r) expected.push_back(plain.Row(shape.codes, stride));
                // An RLE8 absolute run of 255 takes 2 + 255 + 1 = 258 bytes with its pad, the
                // longest code there is, so 258 holds just one and 259 has a byte to spare.
                for (uint32_t capacity : {1u, 3u, 258u, 259u, 700u, 65536u}) {
                    Decoded decoded = DecodeRows(shape.codes, shape.stride, streams[s], rows, capacity);
                    EXPECT_EQ(decoded.rows, expected) << "read buffer of " << capacity;
                    EXPECT_EQ(decoded.streamOffset, plain.taken) << "read buffer of " << capacity;
                    EXPECT_FALSE(decoded.wroteOutsideStride) << "read buffer of " << capacity;
                }
            }
        }
    }
}

// Through fltLoad: the same file gives the same rows with a large read
// buffer, a tiny one, and none at all (codes then pass through a small
// buffer of the call's own).
TEST_F(RleLoads, GiveTheSameRowsWithAnyReadBuffer) {
    BmpFixture f;
    f.width = 6;
    f.height = 4;
    f.depth = 4;
    f.compression = 2;
    f.palette = RampPalette(16);
    // The stride is 4 bytes, 8 pixels, for a width of 6. Row 1 ends at column 6 and the delta adds
    // one, so row 2 starts at column 7; of its three pixels only the first 9 fits, giving 09 in
    // the last byte. In row 0, 01 06 writes one pixel, the high half 0.
    f.pixels = {0x00, 0x05, 0x12, 0x34, 0x50, 0x00, 0x01, 0x06, 0x00, 0x00,  // row 0
                0x06, 0x78, 0x00, 0x02, 0x01, 0x01,                          // row 1, delta to row 2
                0x03, 0x9A, 0x00, 0x01};  // row 2 from column 7, where one pixel fits; then the end
    const Rows expected = {{0x12, 0x34, 0x50, 0}, {0x78, 0x78, 0x78, 0}, {0, 0, 0, 0x09}, {0, 0, 0, 0}};
    for (uint32_t readBufferSize : {65536u, 1u, 3u, 0u}) {
        testkernel::Reset();
        testkernel::AddFile("rle4.bmp", BuildBmp(f));
        LoadOptions options;
        options.readBufferSize = readBufferSize;
        options.hostBitsPerPixel = 4;
        LoadOutcome outcome = LoadFile("rle4.bmp", options);
        ASSERT_EQ(outcome.status, FLT_OK) << readBufferSize;
        EXPECT_EQ(outcome.rows, expected) << readBufferSize;
        EXPECT_EQ(testkernel::LiveBlocksSinceReset(), 0);
        EXPECT_EQ(testkernel::OpenHandles(), 0);
    }
}

TEST_F(RleLoads, AnImageTallerThanItsStreamGetsEmptyRows) {
    BmpFixture f;
    f.width = 4;
    f.height = 5;
    f.depth = 8;
    f.compression = 1;
    f.palette = RampPalette(256);
    // After 02 04 the missing bytes count as an end of line, so the load still succeeds and rows 2
    // to 4 are empty.
    f.pixels = {0x04, 0x03, 0x00, 0x00, 0x02, 0x04};  // two rows, no end code
    testkernel::Reset();
    testkernel::AddFile("short.bmp", BuildBmp(f));
    LoadOutcome outcome = LoadFile("short.bmp");
    ASSERT_EQ(outcome.status, FLT_OK);
    EXPECT_EQ(outcome.rows, (Rows{{3, 3, 3, 3}, {4, 4, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}));
    EXPECT_EQ(outcome.flags.back(), FLT_ROW_BASE | FLT_ROW_LAST);
}

}  // namespace
