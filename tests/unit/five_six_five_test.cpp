// 5-6-5 pixels turned into 5-5-5: the conversion on its own, in place and
// while copying, at every alignment and around the vector widths; rows
// gathered from pieces of any length; and loads of 5-6-5 files through read
// buffers and reads that cut rows at odd bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "bmp_builder.h"
#include "module_harness.h"
#include "read/five_six_five.h"
#include "read/wide_vectors.h"
#include "reference_images.h"
#include "test_kernel.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Rows = std::vector<Bytes>;

uint32_t WordAt(const uint8_t *bytes) {
    return bytes[0] | (bytes[1] << 8);
}

// Each word of `bytes` (an odd last byte as it is) converted by the rule.
Bytes ConvertedByRule(Bytes bytes) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t q = To555(WordAt(&bytes[i]));
        bytes[i] = static_cast<uint8_t>(q);
        bytes[i + 1] = static_cast<uint8_t>(q >> 8);
    }
    return bytes;
}

Bytes Noise(size_t count, uint32_t seed) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

TEST(FiveSixFive, ConvertsEachWordOfTheRow) {
    const std::pair<uint16_t, uint16_t> cases[] = {{0xFFFF, 0x7FFF}, {0xF800, 0x7C00}, {0x07E0, 0x03E0},
                                                   {0x001F, 0x001F}, {0x0020, 0x0000}, {0x0040, 0x0020}};
    for (auto [from, to] : cases) {
        uint8_t row[4] = {static_cast<uint8_t>(from), static_cast<uint8_t>(from >> 8), 0xAB, 0xCD};
        Convert565To555(row, 2);
        EXPECT_EQ(row[0] | (row[1] << 8), to) << std::hex << from;
        EXPECT_EQ(row[2], 0xAB) << "only the bytes given";
    }
}

TEST(FiveSixFive, EveryPixelValueAtEveryPlaceInALongRow) {
    // Every 16-bit value, in rows of lengths that leave every tail length.
    for (uint32_t shift = 0; shift < 8; ++shift) {
        std::vector<uint8_t> row(2 * 65536 + 16);
        for (uint32_t i = 0; i < 65536; ++i) {
            uint32_t p = (i + shift * 4099u) & 0xFFFFu;
            row[2 * i] = static_cast<uint8_t>(p);
            row[2 * i + 1] = static_cast<uint8_t>(p >> 8);
        }
        const std::vector<uint8_t> source = row;
        Convert565To555(row.data(), 2 * (65536 - shift));
        for (uint32_t i = 0; i < 65536; ++i) {
            uint32_t p = source[2 * i] | (source[2 * i + 1] << 8);
            uint32_t expected = i < 65536 - shift ? To555(p) : p;
            ASSERT_EQ(row[2 * i] | (row[2 * i + 1] << 8), expected) << "word " << i << " shift " << shift;
        }
    }
}

using Converter = void (*)(uint8_t *, const uint8_t *, uint32_t);

// The conversion as the loads use it, and each of its two ways where this
// processor has it.
std::vector<std::pair<const char *, Converter>> Converters() {
    std::vector<std::pair<const char *, Converter>> converters = {{"as chosen", CopyConverting565},
                                                                  {"16-byte vectors", CopyConverting565Narrow}};
    if (HaveWideVectors()) converters.emplace_back("32-byte vectors", CopyConverting565Wide);
    return converters;
}

TEST(FiveSixFive, CopyingConvertsExactlyTheWordsAskedForAtEveryAlignment) {
    // Lengths around one vector (8 or 16 words), the unrolled steps (32 and
    // 64 words) and beyond; source and target each at every offset within
    // 32 bytes.
    constexpr size_t GUARD = 48;
    constexpr uint32_t MOST = 200;
    const Bytes source = Noise(2 * MOST, 7);
    alignas(32) static uint8_t from[2 * MOST + 32];
    for (const auto &[name, convert] : Converters()) {
        for (uint32_t words : {0u, 1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 100u, MOST}) {
            for (size_t sourceOffset = 0; sourceOffset < 32; sourceOffset += 3) {
                for (size_t targetOffset = 0; targetOffset < 32; ++targetOffset) {
                    SCOPED_TRACE(std::string(name) + ", " + std::to_string(words) + " words from offset " +
                                 std::to_string(sourceOffset) + " to offset " + std::to_string(targetOffset));
                    alignas(32) uint8_t target[GUARD + 32 + 2 * MOST + GUARD];
                    std::memset(target, 0xEE, sizeof(target));
                    std::memcpy(from + sourceOffset, source.data(), 2 * words);
                    uint8_t *to = target + GUARD + targetOffset;
                    convert(to, from + sourceOffset, words);
                    ASSERT_EQ(Bytes(to, to + 2 * words),
                              ConvertedByRule(Bytes(source.begin(), source.begin() + 2 * words)));
                    for (uint8_t *p = target; p < to; ++p) ASSERT_EQ(*p, 0xEE) << "a byte before the words";
                    for (uint8_t *p = to + 2 * words; p < target + sizeof(target); ++p)
                        ASSERT_EQ(*p, 0xEE) << "a byte after the words";
                }
            }
        }
    }
}

TEST(FiveSixFive, ConvertingInPlaceAtEveryAlignmentConvertsEachWordOnce) {
    alignas(32) uint8_t row[2 * 80 + 32];
    for (const auto &[name, convert] : Converters()) {
        for (uint32_t words : {1u, 8u, 9u, 16u, 17u, 32u, 33u, 64u, 65u, 80u}) {
            for (size_t offset = 0; offset < 32; ++offset) {
                const Bytes stored = Noise(2 * words, words * 31 + static_cast<uint32_t>(offset));
                std::memcpy(row + offset, stored.data(), stored.size());
                convert(row + offset, row + offset, words);
                EXPECT_EQ(Bytes(row + offset, row + offset + stored.size()), ConvertedByRule(stored))
                    << name << ", " << words << " words at " << offset;
            }
        }
    }
}

TEST(FiveSixFive, ARowGatheredInPiecesOfAnyLengthEndsAsTheWholeRowConverted) {
    // Pieces that start and end on odd bytes, single bytes among them.
    const Bytes stored = Noise(2 * 70, 3);
    const std::vector<std::vector<uint32_t>> cuts = {{140},
                                                     {1, 139},
                                                     {3, 3, 3, 131},
                                                     {1, 1, 1, 1, 136},
                                                     {17, 33, 1, 2, 87},
                                                     {69, 71},
                                                     {139, 1},
                                                     {5, 7, 9, 11, 13, 15, 17, 19, 21, 23}};
    for (const auto &pieces : cuts) {
        Bytes row(stored.size() + 2, 0xEE);
        uint32_t at = 0;
        for (uint32_t count : pieces) {
            PlaceConverting565(row.data(), at, stored.data() + at, count);
            at += count;
        }
        ASSERT_EQ(at, stored.size());
        EXPECT_EQ(Bytes(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(at)), ConvertedByRule(stored))
            << "pieces starting " << pieces[0];
        EXPECT_EQ(row[at], 0xEE);
        EXPECT_EQ(row[at + 1], 0xEE);
    }
}

// ---- Loads of 5-6-5 files.

class FiveSixFiveLoad : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureModuleAttached();
        testkernel::Reset();
    }

    LoadOutcome Load(const BmpFixture &f, uint32_t readBufferSize, uint32_t readCeiling) {
        testkernel::Reset();
        testkernel::AddFile("565.bmp", BuildBmp(f));
        testkernel::SetReadCeiling(readCeiling);
        LoadOptions options;
        options.readBufferSize = readBufferSize;
        LoadOutcome outcome = LoadFile("565.bmp", options);
        EXPECT_EQ(testkernel::LiveBlocksSinceReset(), 0);
        EXPECT_EQ(testkernel::OpenHandles(), 0);
        return outcome;
    }
};

BmpFixture FiveSixFiveFile(int32_t width, int32_t height, const Bytes &pixels) {
    BmpFixture f;
    f.width = width;
    f.height = height;
    f.depth = 16;
    f.compression = 3;
    f.masks = {0xF800, 0x07E0, 0x001F};
    f.pixels = pixels;
    return f;
}

// What the host must see, worked out as a row buffer that starts cleared,
// takes the bytes each read delivers in turn (`perRow`: the most one row
// receives) and is then converted whole: bytes the data did not reach keep
// the previous row's, converted once more.
Rows ExpectedRows(const Bytes &data, uint32_t stride, int32_t height, size_t perRow) {
    Rows rows;
    Bytes buffer(stride, 0);
    size_t next = 0;
    for (int32_t r = 0; r < height; ++r) {
        size_t count = std::min({static_cast<size_t>(stride), perRow, data.size() - next});
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(next),
                  data.begin() + static_cast<std::ptrdiff_t>(next + count), buffer.begin());
        next += count;
        buffer = ConvertedByRule(buffer);
        rows.push_back(buffer);
    }
    return rows;
}

TEST_F(FiveSixFiveLoad, RowsAroundTheVectorWidthsThroughEveryKindOfRead) {
    // Strides of 16, 20, 64, 68 and 132 bytes; read buffers of none, odd
    // sizes that cut rows at odd bytes, just under and over a row, and many
    // rows; reads that deliver at most an odd 41 bytes.
    for (int32_t width : {8, 10, 32, 34, 66}) {
        const uint32_t stride = StoredRowBytes(static_cast<uint32_t>(width), 16);
        const int32_t height = 5;
        const Bytes data = Noise(stride * static_cast<uint32_t>(height), static_cast<uint32_t>(width));
        for (uint32_t size : {0u, 1u, 3u, 7u, 17u, stride - 1, stride + 1, 2 * stride + 3, 4096u}) {
            for (uint32_t ceiling : {UINT32_MAX, 41u}) {
                SCOPED_TRACE("width " + std::to_string(width) + ", read buffer " + std::to_string(size) +
                             ", reads of at most " + std::to_string(ceiling));
                LoadOutcome outcome = Load(FiveSixFiveFile(width, height, data), size, ceiling);
                ASSERT_EQ(outcome.status, FLT_OK);
                // Without a read buffer each row is one read: a short one
                // leaves the rest of the row, and the file goes on from there.
                const size_t perRow = size == 0 ? ceiling : SIZE_MAX;
                EXPECT_EQ(outcome.rows, ExpectedRows(data, stride, height, perRow));
            }
        }
    }
}

TEST_F(FiveSixFiveLoad, AFileCutInsideAWordKeepsThePreviousRowForTheRest) {
    const int32_t width = 34, height = 4;
    const uint32_t stride = StoredRowBytes(width, 16);
    const Bytes whole = Noise(stride * height, 99);
    for (size_t kept : {size_t{1}, size_t{stride + 1}, size_t{stride + 33}, size_t{2 * stride + 64}}) {
        for (uint32_t size : {0u, 5u, 64u, 4096u}) {
            SCOPED_TRACE("cut after " + std::to_string(kept) + " bytes, read buffer " + std::to_string(size));
            const Bytes data(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(kept));
            LoadOutcome outcome = Load(FiveSixFiveFile(width, height, data), size, UINT32_MAX);
            ASSERT_EQ(outcome.status, FLT_OK);
            EXPECT_EQ(outcome.rows, ExpectedRows(data, stride, height, SIZE_MAX));
        }
    }
}

}  // namespace
