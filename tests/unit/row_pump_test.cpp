/*
 * Loads small 8-bit files through the test kernel and checks how rows travel from the file,
 * through an optional read buffer, into one row buffer that is handed to the host's callback. The
 * fixture builds the file, runs the load and checks that no block or handle is left over. Files
 * with too little pixel data show what a row holds when reads run dry, and the kernel's call log
 * shows the read sizes and the order of the cleanup.
 */
#include <gtest/gtest.h>

#include "bmp_builder.h"
#include "module_harness.h"
#include "test_kernel.h"

namespace {

using testkernel::Service;
using Rows = std::vector<std::vector<uint8_t>>;

class RowPump : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureModuleAttached();
        testkernel::Reset();
    }

    // The leftover checks run here for loads that succeed and for loads that stop early alike. The
    // call log is left in place, so a test can still read it after the load.
    LoadOutcome Load(const BmpFixture &f, const LoadOptions &options = {}) {
        testkernel::AddFile("rows.bmp", BuildBmp(f));
        LoadOutcome outcome = LoadFile("rows.bmp", options);
        EXPECT_EQ(testkernel::LiveBlocksSinceReset(), 0);
        EXPECT_EQ(testkernel::OpenHandles(), 0);
        return outcome;
    }
};

// 8 pixels of 8 bits: a stride of 8 bytes.
BmpFixture EightWide(int32_t height, std::vector<uint8_t> pixels) {
    BmpFixture f;
    f.width = 8;
    f.height = height;
    f.depth = 8;
    f.palette = RampPalette(256);
    f.pixels = std::move(pixels);
    return f;
}

std::vector<uint8_t> Counting(uint8_t from, uint8_t to) {
    std::vector<uint8_t> bytes;
    // Both ends are included. The counter is wider than a byte, because a uint8_t would wrap and
    // never pass a limit of 255.
    for (uint32_t b = from; b <= to; ++b) bytes.push_back(static_cast<uint8_t>(b));
    return bytes;
}

TEST_F(RowPump, NoRowsForAHeightOfZero) {
    // Sixteen bytes of pixel data are present, so it is the height and not the end of the file
    // that keeps rows from being delivered.
    LoadOutcome outcome = Load(EightWide(0, Counting(0, 15)));
    EXPECT_EQ(outcome.status, FLT_OK);
    EXPECT_TRUE(outcome.rows.empty());
}

TEST_F(RowPump, RowFlagsMarkTheFirstAndLastRows) {
    // Every row carries 3, the first adds 4 and the last adds 8. A single row is both first and
    // last, hence 3 + 4 + 8 = 15.
    const struct {
        int32_t height;
        std::vector<uint32_t> flags;
    } cases[] = {{1, {15}}, {2, {7, 11}}, {3, {7, 3, 11}}, {5, {7, 3, 3, 3, 11}}};
    for (const auto &c : cases) {
        testkernel::Reset();
        LoadOutcome outcome = Load(EightWide(c.height, Counting(0, static_cast<uint8_t>(8 * c.height - 1))));
        ASSERT_EQ(outcome.status, FLT_OK);
        EXPECT_EQ(outcome.flags, c.flags) << c.height;
        std::vector<int32_t> indices;
        for (int32_t r = 0; r < c.height; ++r) indices.push_back(r);
        EXPECT_EQ(outcome.indices, indices);
        EXPECT_TRUE(outcome.sameBufferEveryRow);
        EXPECT_TRUE(outcome.argumentsPassedThrough);
    }
}

TEST_F(RowPump, ACallbackResultOtherThanOneStopsTheLoadAndIsReturned) {
    // Anything but 1 stops the load, including 0 and values that look like status codes, and must
    // come back unchanged.
    for (int32_t stop : {0, 2, -77, FLT_ERR_FORMAT}) {
        for (int32_t atRow : {0, 4, 9}) {
            testkernel::Reset();
            LoadOptions options;
            options.stopAtRow = atRow;
            options.stopResult = stop;
            LoadOutcome outcome = Load(EightWide(10, Counting(0, 79)), options);
            EXPECT_EQ(outcome.status, stop);
            // The row whose callback stops the load was already delivered: stopping at row 4
            // leaves 5 rows.
            EXPECT_EQ(outcome.rows.size(), static_cast<size_t>(atRow + 1));
        }
    }
}

TEST_F(RowPump, ReadsThroughTheBufferWithAFillCountThatNeverGrows) {
    // Stride 8, a read buffer of 10 bytes and 20 bytes of pixel data.
    LoadOptions options;
    options.readBufferSize = 10;
    LoadOutcome outcome = Load(EightWide(4, Counting(0, 0x13)), options);
    ASSERT_EQ(outcome.status, FLT_OK);
    std::vector<uint32_t> reads = testkernel::AmountsOf(Service::Read);
    // Row 0 uses bytes 0 to 7 of the first read, row 1 needs the second, and row 2 gets 4 bytes
    // before the third read delivers nothing. The fill count is then 0, so row 3 asks for 0 bytes.
    // What the reads do not supply keeps the bytes of the row before.
    EXPECT_EQ(std::vector<uint32_t>(reads.end() - 4, reads.end()), (std::vector<uint32_t>{10, 10, 10, 0}));
    const std::vector<uint8_t> lastRows = {0x10, 0x11, 0x12, 0x13, 0x0C, 0x0D, 0x0E, 0x0F};
    EXPECT_EQ(outcome.rows, (Rows{Counting(0, 7), Counting(8, 0x0F), lastRows, lastRows}));
}

TEST_F(RowPump, AShortRefillShrinksEveryLaterRefill) {
    // Reads 0 to 4 are the headers and the colour table; read 5 is the first
    // refill, which delivers 6 of the 12 bytes asked for.
    testkernel::FailService(Service::Read, 5, testkernel::Fault::Short);
    LoadOptions options;
    options.readBufferSize = 12;
    LoadOutcome outcome = Load(EightWide(3, Counting(0, 23)), options);
    ASSERT_EQ(outcome.status, FLT_OK);
    std::vector<uint32_t> reads = testkernel::AmountsOf(Service::Read);
    // The 6 bytes delivered become the size of later refills. Row 0 needs 2 more bytes, so 6 are
    // read; the next two reads finish rows 1 and 2, and 4 reads of 6 bytes make up the 24.
    EXPECT_EQ(std::vector<uint32_t>(reads.begin() + 5, reads.end()), (std::vector<uint32_t>{12, 6, 6, 6}));
    EXPECT_EQ(outcome.rows, (Rows{Counting(0, 7), Counting(8, 15), Counting(16, 23)}));
}

TEST_F(RowPump, RowsWithoutReadBufferAreOneDirectReadEach) {
    LoadOptions options;
    options.readBufferSize = 0;
    std::vector<uint8_t> data = Counting(0, 19);  // the third row ends after 4 bytes
    LoadOutcome outcome = Load(EightWide(3, data), options);
    ASSERT_EQ(outcome.status, FLT_OK);
    std::vector<uint32_t> reads = testkernel::AmountsOf(Service::Read);
    EXPECT_EQ(std::vector<uint32_t>(reads.end() - 3, reads.end()), (std::vector<uint32_t>{8, 8, 8}));
    // The last read delivers 4 of 8 bytes, so the second half still holds the end of row 1.
    EXPECT_EQ(outcome.rows[2], (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13, 0x0C, 0x0D, 0x0E, 0x0F}));
}

TEST_F(RowPump, TheFirstRowStartsFromACleanBuffer) {
    LoadOutcome outcome = Load(EightWide(2, {1, 2, 3}));
    ASSERT_EQ(outcome.status, FLT_OK);
    // The bytes past the three in the file must be 0 in row 0, so the row buffer has to be cleared
    // before the first read. Row 1 reads nothing and repeats row 0.
    EXPECT_EQ(outcome.rows, (Rows{{1, 2, 3, 0, 0, 0, 0, 0}, {1, 2, 3, 0, 0, 0, 0, 0}}));
}

TEST_F(RowPump, CleansUpReadBufferThenRowBufferThenTheFile) {
    ASSERT_EQ(Load(EightWide(2, Counting(0, 15))).status, FLT_OK);
    std::vector<testkernel::Call> calls = testkernel::Calls();
    std::vector<Service> tail;
    for (const auto &call : calls) {
        if (call.service == Service::Free || call.service == Service::Close) tail.push_back(call.service);
    }
    ASSERT_EQ(tail, (std::vector<Service>{Service::Free, Service::Free, Service::Close}));
    std::vector<int64_t> allocated, freed;
    for (const auto &call : calls) {
        // The log gives the block as the result of an allocation and of a free alike, which lets
        // the two lists be compared. The row buffer is allocated first and the read buffer second.
        if (call.service == Service::Allocate) allocated.push_back(call.result);
        if (call.service == Service::Free) freed.push_back(call.result);
    }
    ASSERT_EQ(allocated.size(), 2u);
    EXPECT_EQ(freed, (std::vector<int64_t>{allocated[1], allocated[0]})) << "read buffer first, then the row buffer";
}

}  // namespace
