// Files whose rows are stored top row first (a negative height): loaded as
// the same picture stored bottom row first, through one row buffer and the
// read buffer, whatever the read buffer's size; cut files, and the heights
// and codings that cannot be stored so.
#include <gtest/gtest.h>

#include <climits>

#include "module_harness.h"
#include "reference_images.h"
#include "test_kernel.h"

namespace {

using testkernel::Service;
using Rows = std::vector<std::vector<uint8_t>>;

class TopDownLoad : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureModuleAttached();
        testkernel::Reset();
    }

    // A load that must leave nothing behind; `peak` gets the most bytes it
    // held at once.
    LoadOutcome Load(const BmpFixture &file, const LoadOptions &options, uint64_t *peak = nullptr) {
        testkernel::Reset();
        testkernel::AddFile("top-down.bmp", BuildBmp(file));
        const uint64_t before = testkernel::LiveBytes();
        LoadOutcome outcome = LoadFile("top-down.bmp", options);
        if (peak != nullptr) *peak = testkernel::PeakBytesSinceReset() - before;
        EXPECT_EQ(testkernel::LiveBlocksSinceReset(), 0) << "a block was not freed";
        EXPECT_EQ(testkernel::OpenHandles(), 0) << "the file was not closed";
        EXPECT_EQ(testkernel::BadCloses(), 0);
        EXPECT_EQ(testkernel::BadFrees(), 0);
        return outcome;
    }
};

// The uncompressed Windows pictures of every depth and bit-field layout,
// stored bottom row first.
std::vector<Variant> BottomUpPictures() {
    std::vector<Variant> pictures;
    for (const Variant &v : EveryReadableVariant()) {
        bool uncompressed = v.file.compression == 0 || v.file.compression == 3;
        if (uncompressed && v.file.layout == Layout::Windows && !v.file.arrayHeader && v.file.height > 0)
            pictures.push_back(v);
    }
    return pictures;
}

const Variant &Picture(const std::string &name) {
    static const std::vector<Variant> pictures = BottomUpPictures();
    for (const Variant &v : pictures) {
        if (v.name == name) return v;
    }
    ADD_FAILURE() << "no picture " << name;
    return pictures.front();
}

uint32_t Stride(const BmpFixture &f) {
    return StoredRowBytes(static_cast<uint32_t>(f.width), f.depth);
}

uint32_t PixelOffset(const BmpFixture &f) {
    return 14 + 40 + static_cast<uint32_t>(4 * f.palette.size() + 4 * f.masks.size());
}

// What the calls after the seek to the pixel data asked of `service`.
std::vector<uint32_t> AmountsAfterPixelSeek(Service service, uint32_t pixelOffset) {
    std::vector<uint32_t> amounts;
    bool pixelData = false;
    for (const testkernel::Call &call : testkernel::Calls()) {
        if (pixelData && call.service == service) amounts.push_back(call.amount);
        if (call.service == Service::Seek && call.amount == pixelOffset) pixelData = true;
    }
    return amounts;
}

TEST_F(TopDownLoad, DeliversThePictureAsItsBottomUpFileDoesWithEveryReadBuffer) {
    const std::vector<Variant> pictures = BottomUpPictures();
    ASSERT_EQ(pictures.size(), 9u) << "depths 1, 4, 8, 16, 24, 32 and three bit-field layouts";
    for (const Variant &bottomUp : pictures) {
        const Variant topDown = StoredTopDown(bottomUp);
        const uint32_t stride = Stride(bottomUp.file);
        // None, one byte, a few, less than a row, one row, rows and a half, many rows.
        for (uint32_t size : {0u, 1u, 3u, stride - 1, stride, 2 * stride + stride / 2, 4096u}) {
            SCOPED_TRACE(topDown.name + ", read buffer " + std::to_string(size));
            LoadOptions options;
            options.readBufferSize = size;
            const LoadOutcome reference = Load(bottomUp.file, options);
            uint64_t peak = 0;
            const LoadOutcome outcome = Load(topDown.file, options, &peak);
            ASSERT_EQ(outcome.status, FLT_OK);
            EXPECT_EQ(outcome.rows, bottomUp.expected);
            EXPECT_EQ(outcome.rows, reference.rows);
            EXPECT_EQ(outcome.flags, reference.flags);
            EXPECT_EQ(outcome.indices, reference.indices);
            EXPECT_EQ(outcome.bitmap.height, bottomUp.file.height) << "KernelInitBitmap got the height made positive";
            EXPECT_EQ(outcome.bitmap.bytesPerLine, reference.bitmap.bytesPerLine);
            EXPECT_EQ(outcome.bitmap.colorCount, reference.bitmap.colorCount);
            EXPECT_EQ(outcome.bitmap.rowOrigin, FLT_ORIGIN_BOTTOM_LEFT);
            EXPECT_EQ(peak, 4u * static_cast<uint32_t>(bottomUp.file.width) + size)
                << "one row buffer and the read buffer";
        }
    }
}

TEST_F(TopDownLoad, ReadsBlocksOfWholeRowsFromTheEndBackwards) {
    const Variant topDown = StoredTopDown(Picture("Windows 8-bit"));  // 5 rows of 16 bytes
    const uint32_t at = PixelOffset(topDown.file);
    const struct {
        uint32_t readBufferSize;
        std::vector<uint32_t> seeks, reads;
    } cases[] = {
        {40, {at + 48, at + 16, at}, {32, 32, 16}},  // two whole rows a block, the top row alone
        {4096, {at}, {80}},                          // the whole picture in one read
        {15, {at + 64, at + 48, at + 32, at + 16, at}, {16, 16, 16, 16, 16}},  // less than a row: straight in
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("read buffer " + std::to_string(c.readBufferSize));
        LoadOptions options;
        options.readBufferSize = c.readBufferSize;
        ASSERT_EQ(Load(topDown.file, options).status, FLT_OK);
        EXPECT_EQ(AmountsAfterPixelSeek(Service::Seek, at), c.seeks);
        EXPECT_EQ(AmountsAfterPixelSeek(Service::Read, at), c.reads);
    }
}

// A row of the cut top-down file as it must arrive: the bytes the file
// holds, 0 for the rest, 5-6-5 words then converted like any other.
std::vector<uint8_t> CutRow(const Variant &topDown, size_t kept, int32_t row) {
    const size_t stride = Stride(topDown.file);
    const size_t stored = static_cast<size_t>(-topDown.file.height - 1 - row);
    std::vector<uint8_t> bytes(stride, 0);
    for (size_t i = 0; i < stride && stored * stride + i < kept; ++i)
        bytes[i] = topDown.file.pixels[stored * stride + i];
    if (topDown.file.masks.size() == 3 && topDown.file.masks[0] == 0xF800) {
        for (size_t i = 0; i + 1 < stride; i += 2) {
            uint32_t word = To555(bytes[i] | (bytes[i + 1] << 8));
            bytes[i] = static_cast<uint8_t>(word);
            bytes[i + 1] = static_cast<uint8_t>(word >> 8);
        }
    }
    return bytes;
}

TEST_F(TopDownLoad, ACutFileDeliversWhatItHoldsAndZeroesForTheRest) {
    for (const char *name : {"Windows 8-bit", "Windows 24-bit", "bit fields 5-6-5"}) {
        const Variant whole = StoredTopDown(Picture(name));
        const size_t stride = Stride(whole.file);
        for (size_t kept : {size_t{0}, size_t{1}, stride + 3, 3 * stride, 5 * stride - 1}) {
            Variant cut = whole;
            cut.file.pixels.resize(kept);
            Rows expected;
            for (int32_t row = 0; row < 5; ++row) expected.push_back(CutRow(whole, kept, row));
            for (uint32_t size : {0u, 7u, 40u, 4096u}) {
                SCOPED_TRACE(whole.name + " cut after " + std::to_string(kept) + " bytes, read buffer " +
                             std::to_string(size));
                LoadOptions options;
                options.readBufferSize = size;
                LoadOutcome outcome = Load(cut.file, options);
                ASSERT_EQ(outcome.status, FLT_OK);
                EXPECT_EQ(outcome.rows, expected);
            }
        }
    }
}

TEST_F(TopDownLoad, HeightsAndCodingsThatRowsCannotBeStoredTopDownInAreRefused) {
    BmpFixture rle8 = Picture("Windows 8-bit").file;
    rle8.compression = 1;
    rle8.pixels = {4, 9, 0, 0, 4, 8, 0, 1};
    BmpFixture rle4 = Picture("Windows 4-bit").file;
    rle4.compression = 2;
    rle4.pixels = {4, 0x12, 0, 1};
    const struct {
        const char *name;
        BmpFixture file;
        int32_t height;
    } cases[] = {
        {"RLE8", rle8, -2},
        {"RLE4", rle4, -1},
        {"uncompressed, -2^31", Picture("Windows 24-bit").file, INT_MIN},
        {"bit fields, -2^31", Picture("bit fields 5-6-5").file, INT_MIN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BmpFixture f = c.file;
        f.height = c.height;
        LoadOutcome outcome = Load(f, LoadOptions{});
        EXPECT_EQ(outcome.status, FLT_ERR_FORMAT);
        EXPECT_TRUE(outcome.rows.empty());
        EXPECT_TRUE(testkernel::AmountsOf(Service::InitBitmap).empty()) << "refused before KernelInitBitmap";
        EXPECT_EQ(testkernel::AmountsOf(Service::Close).size(), 1u);
    }
}

// Rows 8 bytes long (2 pixels of 32 bits) from byte 55 on: 268 435 449 rows
// end exactly at 2^31 - 1, the last byte a seek can reach.
TEST_F(TopDownLoad, PixelDataEndingBeyondASeeksReachIsRefusedBeforeAnyRow) {
    constexpr int32_t ROWS_TO_THE_LIMIT = 268435449;
    BmpFixture f = Picture("Windows 32-bit").file;
    f.width = 2;
    f.offBits = 55;
    LoadOptions options;
    options.stopAtRow = 0;
    options.stopResult = 2;

    f.height = -ROWS_TO_THE_LIMIT;
    LoadOutcome within = Load(f, options);
    EXPECT_EQ(within.status, 2) << "loaded up to the callback's stop";
    ASSERT_EQ(within.rows.size(), 1u);
    EXPECT_EQ(within.rows[0], std::vector<uint8_t>(8, 0)) << "the bottom row lies beyond the file's end";

    for (int32_t height : {-ROWS_TO_THE_LIMIT - 1, -INT_MAX}) {
        SCOPED_TRACE(height);
        f.height = height;
        LoadOutcome beyond = Load(f, options);
        EXPECT_EQ(beyond.status, FLT_ERR_SEEK);
        EXPECT_TRUE(beyond.rows.empty());
        EXPECT_TRUE(testkernel::AmountsOf(Service::Allocate).empty()) << "no buffer was allocated";
        EXPECT_EQ(testkernel::AmountsOf(Service::Close).size(), 1u);
    }

    // A stride that no 32-bit seek could step over.
    f.width = 0x20000000;
    f.height = -1;
    EXPECT_EQ(Load(f, options).status, FLT_ERR_SEEK);
}

}  // namespace
