#include <gtest/gtest.h>

#include "bmp_builder.h"
#include "imgkernel.h"
#include "module/thread_state.h"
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

constexpr uint8_t GUARD = 0xCC;

struct Decoded {
    Rows rows;
    uint32_t streamOffset;
    bool wroteBeyondStride;
};

// Decodes the rows of `stream` with a read buffer of `capacity` bytes, each
// row into a buffer with guard bytes after the stride.
Decoded Decode(const DecodeCase &c, uint32_t capacity) {
    testkernel::Reset();
    testkernel::AddFile("codes", c.stream);
    int32_t handle = KernelOpenFile("codes", KERNEL_OPEN_READ, KERNEL_MODE_READ);
    RleDecodeState state{0, 0, 0};
    std::vector<uint8_t> buffer(capacity);
    ReadBuffer reader = StartReadBuffer(handle, buffer.data(), capacity);
    Decoded decoded{{}, 0, false};
    for (size_t r = 0; r < c.rows.size(); ++r) {
        std::vector<uint8_t> row(static_cast<size_t>(c.stride) + 8, GUARD);
        if (c.codes == Codes::Rle8) {
            DecodeRle8Row(&reader, &state, row.data(), c.stride);
        } else {
            DecodeRle4Row(&reader, &state, row.data(), c.stride);
        }
        for (size_t i = static_cast<size_t>(c.stride); i < row.size(); ++i) decoded.wroteBeyondStride |= row[i] != GUARD;
        row.resize(static_cast<size_t>(c.stride));
        decoded.rows.push_back(row);
    }
    decoded.streamOffset = reader.streamOffset;
    KernelCloseFile(handle);
    return decoded;
}

class RleDecoders : public ::testing::Test {
protected:
    void SetUp() override { EnsureModuleAttached(); }
};

TEST_F(RleDecoders, DecodeEveryKindOfCodeWhateverTheReadBufferSize) {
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
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t capacity : {4096u, 1u, 2u, 3u, 5u}) {
            Decoded decoded = Decode(c, capacity);
            EXPECT_EQ(decoded.rows, c.rows) << "read buffer of " << capacity;
            EXPECT_FALSE(decoded.wroteBeyondStride);
        }
    }
}

TEST_F(RleDecoders, NothingIsReadAfterTheEndOfBitmap) {
    DecodeCase c{"", Codes::Rle8, 4, {0x02, 0x01, 0x00, 0x01, 0x04, 0x04, 0x00, 0x00}, Rows(4, {0, 0, 0, 0})};
    c.rows[0] = {1, 1, 0, 0};
    Decoded decoded = Decode(c, 4096);
    EXPECT_EQ(decoded.rows, c.rows);
    EXPECT_EQ(decoded.streamOffset, 4u);
}

TEST_F(RleDecoders, RowsAreClearedEvenWhenNothingIsDecoded) {
    // The row buffer holds the previous row's bytes: every decoded row starts
    // from zeros, also the empty ones after a delta or the end of bitmap.
    testkernel::Reset();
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

// Streams long enough that most codes are decoded straight from a large
// read buffer: they must decode exactly as they do one byte at a time, near
// the end of every fill, whatever the bytes are.
std::vector<uint8_t> RandomCodes(uint32_t seed, bool structured) {
    uint32_t state = seed;
    auto next = [&state](uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    };
    std::vector<uint8_t> stream;
    while (stream.size() < 6000) {
        if (!structured) {
            stream.push_back(static_cast<uint8_t>(next(256)));
            continue;
        }
        uint32_t kind = next(20);
        if (kind < 9) {
            stream.push_back(static_cast<uint8_t>(1 + next(kind < 6 ? 6 : 255)));
            stream.push_back(static_cast<uint8_t>(next(256)));
        } else if (kind < 15) {
            uint32_t pixels = 3 + next(kind < 13 ? 12 : 253);
            stream.push_back(0);
            stream.push_back(static_cast<uint8_t>(pixels));
            uint32_t bytes = (seed & 1) ? (pixels + 1) / 2 : pixels;
            for (uint32_t b = 0; b < bytes; ++b) stream.push_back(static_cast<uint8_t>(next(256)));
            if (bytes % 2) stream.push_back(0xEE);
        } else if (kind < 17) {
            stream.insert(stream.end(), {0, 2, static_cast<uint8_t>(next(40)), static_cast<uint8_t>(next(3))});
        } else {
            stream.insert(stream.end(), {0, 0});
        }
    }
    stream.insert(stream.end(), {0, 1});
    return stream;
}

TEST_F(RleDecoders, LongStreamsDecodeAlikeStraightFromTheBufferAndByteByByte) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        for (bool structured : {true, false}) {
            DecodeCase c{"", (seed & 1) ? Codes::Rle4 : Codes::Rle8, static_cast<int32_t>(4 + 4 * (seed % 5)),
                         RandomCodes(seed, structured), Rows(300)};
            Decoded byteByByte = Decode(c, 1);
            for (uint32_t capacity : {65536u, 257u, 258u, 259u, 700u}) {
                Decoded buffered = Decode(c, capacity);
                EXPECT_EQ(buffered.rows, byteByByte.rows) << "seed " << seed << (structured ? "" : " raw") << " capacity " << capacity;
                EXPECT_EQ(buffered.streamOffset, byteByByte.streamOffset) << "seed " << seed << " capacity " << capacity;
                EXPECT_FALSE(buffered.wroteBeyondStride);
            }
        }
    }
}

// Through fltLoad: the same file gives the same rows with a large read
// buffer, a tiny one, and none at all (codes then pass through a small
// buffer of the call's own).
TEST_F(RleDecoders, LoadsGiveTheSameRowsWithAnyReadBuffer) {
    BmpFixture f;
    f.width = 6;
    f.height = 4;
    f.depth = 4;
    f.compression = 2;
    f.palette = RampPalette(16);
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

TEST_F(RleDecoders, AnImageTallerThanItsStreamGetsEmptyRows) {
    BmpFixture f;
    f.width = 4;
    f.height = 5;
    f.depth = 8;
    f.compression = 1;
    f.palette = RampPalette(256);
    f.pixels = {0x04, 0x03, 0x00, 0x00, 0x02, 0x04};  // two rows, no end code
    testkernel::Reset();
    testkernel::AddFile("short.bmp", BuildBmp(f));
    LoadOutcome outcome = LoadFile("short.bmp");
    ASSERT_EQ(outcome.status, FLT_OK);
    EXPECT_EQ(outcome.rows, (Rows{{3, 3, 3, 3}, {4, 4, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}));
    EXPECT_EQ(outcome.flags.back(), FLT_ROW_BASE | FLT_ROW_LAST);
}

}  // namespace
