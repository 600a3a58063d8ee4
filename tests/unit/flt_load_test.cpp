/*
 * Runs whole loads through LoadFile and checks the status, the rows handed to the callback, the
 * bitmap record and the sequence of kernel calls. The fixture's Load also checks after each load
 * that blocks and file handle were given back, so failing loads are tested for leaks as well.
 * Files are built by EightBit and Direct with pixel bytes that count upwards, then altered, cut or
 * patched for the case at hand. Cases in a loop start with testkernel::Reset, because the call log
 * is compared from its beginning; faults and ceilings are planned after that reset and before the
 * load.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "bmp_builder.h"
#include "module/thread_state.h"
#include "module_harness.h"
#include "read/rle_decoders.h"
#include "test_kernel.h"

namespace {

using testkernel::Fault;
using testkernel::Service;
using Rows = std::vector<std::vector<uint8_t>>;

class FltLoad : public ::testing::Test {
protected:
    // Attaching comes before the reset, so that a block obtained at the attach is not counted as
    // one a load left behind.
    void SetUp() override {
        EnsureModuleAttached();
        testkernel::Reset();
    }

    // A load that must leave nothing behind, whatever its status.
    LoadOutcome Load(const std::vector<uint8_t> &bytes, const LoadOptions &options = {}) {
        // There is no reset here, so that faults and ceilings planned by the test stay in force. A
        // test that loads twice and looks at the log has to reset in between.
        testkernel::AddFile("image.bmp", bytes);
        LoadOutcome outcome = LoadFile("image.bmp", options);
        // EXPECT rather than ASSERT: ASSERT returns without a value, which a function returning an
        // outcome cannot do, and the test still gets its outcome.
        EXPECT_EQ(testkernel::LiveBlocksSinceReset(), 0) << "a block was not freed";
        EXPECT_EQ(testkernel::OpenHandles(), 0) << "the file was not closed";
        EXPECT_EQ(testkernel::BadCloses(), 0);
        EXPECT_EQ(testkernel::BadFrees(), 0);
        return outcome;
    }
};

// Pixel bytes run 1, 2, 3 and so on through the row padding, wrapping after 255. The default 4 x 2
// file has the rows 1-4 and 5-8; with a width of 5 each row is stored as 8 bytes, so the second
// row starts at 9.
BmpFixture EightBit(int32_t width = 4, int32_t height = 2) {
    BmpFixture f;
    f.width = width;
    f.height = height;
    f.depth = 8;
    f.palette = RampPalette(256);
    uint32_t stride = StoredRowBytes(static_cast<uint32_t>(width), 8);
    for (uint32_t i = 0; i < stride * static_cast<uint32_t>(height); ++i)
        f.pixels.push_back(static_cast<uint8_t>(i + 1));
    return f;
}

// A 2 x 2 file without a palette of its own. Bytes count up from 0x10: at depth 24 a row is 6
// bytes stored as 8, so the second row starts at 0x18.
BmpFixture Direct(uint32_t depth, Layout layout = Layout::Windows) {
    BmpFixture f;
    f.layout = layout;
    f.width = 2;
    f.height = 2;
    f.depth = depth;
    uint32_t stride = StoredRowBytes(2, depth);
    for (uint32_t i = 0; i < stride * 2; ++i) f.pixels.push_back(static_cast<uint8_t>(0x10 + i));
    return f;
}

// A size beyond the end would lengthen the file with zeros instead of cutting it.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// Overwrites in place and never grows the vector, so offset plus the number of new bytes must stay
// within the file.
std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t offset, std::initializer_list<uint8_t> with) {
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return bytes;
}

bool Opened() {
    for (const auto &call : testkernel::Calls()) {
        if (call.service == Service::Open) return true;
    }
    return false;
}

// AmountsOf has one entry per call, so its length serves as a count even for services whose amount
// does not matter.
int CallsOf(Service service) {
    return static_cast<int>(testkernel::AmountsOf(service).size());
}

// The depth at fault is the host's, not the file's. The file is a valid one, so the refusal cannot
// come from its contents.
TEST_F(FltLoad, RefusesAHostDepthBeforeOpeningAndChangesNothing) {
    for (int32_t depth : {2, 0, 15, -8, 64}) {
        testkernel::Reset();
        LoadOptions options;
        options.hostBitsPerPixel = depth;
        LoadOutcome outcome = Load(BuildBmp(EightBit()), options);
        EXPECT_EQ(outcome.status, FLT_ERR_BITS_PER_PIXEL) << depth;
        EXPECT_FALSE(Opened()) << depth;
        EXPECT_EQ(outcome.bitmap.colorOrder, options.colorOrder);
        EXPECT_EQ(outcome.bitmap.palette, options.palette);
        EXPECT_EQ(outcome.bitmap.rowOrigin, 0);
        EXPECT_EQ(outcome.bitmap.width, 0);
    }
}

// The fault is a plain function, run after the reset and before the load, so that the reset does
// not come between the plan and its use.
struct FailureCase {
    const char *name;
    std::vector<uint8_t> file;
    int32_t status;
    void (*inject)();  // a fault to plan before the load, or null
};

// Fault positions count from 0. The first seek goes back after the 2-byte signature read, the
// second returns to the info header after its first 12 bytes, and the third goes to the pixel
// data.
void FailSecondSeek() {
    testkernel::FailService(Service::Seek, 1, Fault::Elsewhere);
}
// A seek that ends at another position must be refused just like one that fails, so the load has
// to compare the position it gets back.
void FailThirdSeekElsewhere() {
    testkernel::FailService(Service::Seek, 2, Fault::Elsewhere);
}
void FailThirdSeek() {
    testkernel::FailService(Service::Seek, 2, Fault::Fail);
}
// Which block this is depends on the layout: a core file first asks for its colour table block, a
// Windows file for its row buffer.
void FailFirstAllocation() {
    testkernel::FailService(Service::Allocate, 0, Fault::Fail);
}
// In a core file this is the row buffer, behind the table block. In a Windows file it would be the
// read buffer, and the load can do without that one.
void FailSecondAllocation() {
    testkernel::FailService(Service::Allocate, 1, Fault::Fail);
}

std::vector<uint8_t> BmBa(std::initializer_list<uint8_t> bytes) {
    return bytes;
}

TEST_F(FltLoad, EveryFailureClosesTheFileAndReturnsItsStatus) {
    BmpFixture depth2 = EightBit();
    depth2.depth = 2;
    BmpFixture longShort = EightBit();
    longShort.layout = Layout::Long;
    longShort.headerLength = 14;
    BmpFixture core = EightBit();
    core.layout = Layout::Core;
    BmpFixture longTable = EightBit();
    longTable.layout = Layout::Long;
    BmpFixture masks16 = Direct(16);
    masks16.compression = 3;
    // Red as in 5-5-5 but green as in 5-6-5: each mask is known on its own, the combination is
    // not.
    masks16.masks = {0x7C00, 0x07E0, 0x001F};
    BmpFixture masks32 = Direct(32);
    masks32.compression = 3;
    masks32.masks = {0xFF, 0xFF00, 0xFF0000};
    BmpFixture masks24 = Direct(24);
    masks24.compression = 3;
    masks24.masks = {0xFF0000, 0xFF00, 0xFF};
    BmpFixture shortMasks = Direct(16);
    shortMasks.compression = 3;
    shortMasks.masks = {0x7C00};
    // With pixels left in place, the read of 12 mask bytes would be filled from them. Without
    // them, the file ends after 4.
    shortMasks.pixels.clear();
    BmpFixture rle24 = Direct(24);
    rle24.compression = 4;
    BmpFixture negativeWidth = EightBit();
    negativeWidth.width = -4;
    BmpFixture hugeWidth = Direct(32);
    // The row is 2^29 x 32 = 2^34 bits, a product that wraps to 0 in 32-bit arithmetic.
    hugeWidth.width = 0x20000000;  // a stride of 2^31 bytes
    BmpFixture farData = EightBit();
    farData.offBits = 0x80000000LL;
    BmpFixture lastPosition = EightBit();
    // As a signed 32-bit number this position is -1, which could be confused with a seek's failure
    // answer.
    lastPosition.offBits = 0xFFFFFFFFLL;
    BmpFixture array = EightBit();
    array.arrayHeader = true;

    // The cuts leave a part exactly one byte short: 14 + 11 for the first 12 header bytes, 14 + 39
    // for the Windows header, tableEnd - 1 for its table and 14 + 12 + 767 for the core table of
    // 768.
    const size_t tableEnd = 14 + 40 + 1024;
    const FailureCase cases[] = {
        {"missing file", {}, FLT_ERR_OPEN, [] { testkernel::FailService(Service::Open, 0, Fault::Fail); }},
        {"one byte", {'B'}, FLT_ERR_FORMAT, nullptr},
        {"another signature", Patched(BuildBmp(EightBit()), 0, {'P', 'K'}), FLT_ERR_FORMAT, nullptr},
        {"array header short", BmBa({'B', 'A', 0, 0, 0}), FLT_ERR_FORMAT, nullptr},
        {"array header not followed by BM", Patched(BuildBmp(array), 14, {'X'}), FLT_ERR_FORMAT, nullptr},
        {"file header short", Cut(BuildBmp(EightBit()), 13), FLT_ERR_FORMAT, nullptr},
        {"info header below 12 bytes", Cut(BuildBmp(EightBit()), 25), FLT_ERR_FORMAT, nullptr},
        {"no move back to the info header", BuildBmp(EightBit()), FLT_ERR_SEEK, FailSecondSeek},
        {"Windows header short", Cut(BuildBmp(EightBit()), 14 + 39), FLT_ERR_FORMAT, nullptr},
        {"long header below 16 bytes", BuildBmp(longShort), FLT_ERR_FORMAT, nullptr},
        {"long header shorter in the file", Cut(BuildBmp(longTable), 14 + 50), FLT_ERR_FORMAT, nullptr},
        {"file depth 2", BuildBmp(depth2), FLT_ERR_FORMAT, nullptr},
        {"core table block not obtained", BuildBmp(core), FLT_ERR_NO_MEMORY, FailFirstAllocation},
        {"Windows table short", Cut(BuildBmp(EightBit()), tableEnd - 1), FLT_ERR_TABLE_READ, nullptr},
        {"core table short", Cut(BuildBmp(core), 14 + 12 + 767), FLT_ERR_TABLE_READ, nullptr},
        {"long table short", Cut(BuildBmp(longTable), 14 + 64 + 1023), FLT_ERR_TABLE_READ, nullptr},
        {"bit masks short", BuildBmp(shortMasks), FLT_ERR_TABLE_READ, nullptr},
        {"mixed 16-bit masks", BuildBmp(masks16), FLT_ERR_FORMAT, nullptr},
        {"reversed 32-bit masks", BuildBmp(masks32), FLT_ERR_FORMAT, nullptr},
        {"bit fields at depth 24", BuildBmp(masks24), FLT_ERR_FORMAT, nullptr},
        {"pixel data position elsewhere", BuildBmp(EightBit()), FLT_ERR_SEEK, FailThirdSeekElsewhere},
        {"pixel data seek failing", BuildBmp(EightBit()), FLT_ERR_SEEK, FailThirdSeek},
        {"pixel data at 2^31", BuildBmp(farData), FLT_ERR_SEEK, nullptr},
        {"pixel data at 2^32 - 1", BuildBmp(lastPosition), FLT_ERR_SEEK, nullptr},
        {"row buffer not obtained", BuildBmp(EightBit()), FLT_ERR_NO_MEMORY, FailFirstAllocation},
        {"row buffer not obtained for a core file", BuildBmp(core), FLT_ERR_NO_MEMORY, FailSecondAllocation},
        {"compression 4 at depth 24", BuildBmp(rle24), FLT_ERR_FORMAT, nullptr},
        {"negative width", BuildBmp(negativeWidth), FLT_ERR_FORMAT, nullptr},
        {"stride beyond 32 bits", BuildBmp(hugeWidth), FLT_ERR_NO_MEMORY, nullptr},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        testkernel::Reset();
        if (c.inject != nullptr) c.inject();
        LoadOutcome outcome = Load(c.file);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_TRUE(outcome.rows.empty());
        // Both sides are truth values: there is exactly one close when the open succeeded, and not
        // one when it failed.
        EXPECT_EQ(CallsOf(Service::Open) > 0 && outcome.status != FLT_ERR_OPEN, CallsOf(Service::Close) == 1);
    }
}

TEST_F(FltLoad, NoWrappedRowBufferSizeIsEverAskedFor) {
    BmpFixture f = Direct(32);
    f.width = 0x20000000;
    // The status of this load is checked in the failure table; what counts here is that the load
    // gave up before asking for a block.
    Load(BuildBmp(f));
    EXPECT_EQ(CallsOf(Service::Allocate), 0);

    // The host's wider record: 4 x (width + 4) beyond 32 bits.
    testkernel::Reset();
    LoadOptions options;
    options.bitmapFlags = FLT_BITMAP_INITIALISED;
    // 0x3FFFFFFF + 4 is 0x40000003, and four times that is 0x10000000C. Cut to 32 bits it would be
    // 12, a request the kernel could grant and the rows would overrun.
    options.hostWidth = 0x3FFFFFFF;
    options.rowBytes = 4;
    EXPECT_EQ(Load(BuildBmp(EightBit()), options).status, FLT_ERR_NO_MEMORY);
    EXPECT_EQ(CallsOf(Service::Allocate), 0);
}

// The cut leaves both headers whole and 100 of the 1024 table bytes. Size and depth are set before
// the table is read, the colour count after it, so a host can find a partly filled record behind
// an error.
TEST_F(FltLoad, AFailureAfterInitKeepsWhatTheKernelSetUp) {
    LoadOutcome outcome = Load(Cut(BuildBmp(EightBit(6, 3)), 14 + 40 + 100));
    EXPECT_EQ(outcome.status, FLT_ERR_TABLE_READ);
    EXPECT_EQ(outcome.bitmap.width, 6);
    EXPECT_EQ(outcome.bitmap.height, 3);
    EXPECT_EQ(outcome.bitmap.bitsPerPixel, 8);
    EXPECT_EQ(outcome.bitmap.colorCount, 0) << "not yet written";
}

// The reads are compared as a prefix, since pixel reads follow them; the allocations must match as
// a whole list.
struct ReadsCase {
    const char *name;
    BmpFixture file;
    std::vector<uint32_t> reads;  // header and table reads, in order
    std::vector<uint32_t> allocations;
};

// The reads are the signature, the file header, the first 12 bytes of the info header, the header
// in full where it is longer, and the table or masks. Table sizes follow the layout: 3 bytes a
// colour in a core file (256 x 3 = 768), 4 in the others. Of the allocations, 16 is the row buffer
// at 4 bytes for each of 4 pixels, and 4096 is the read buffer.
TEST_F(FltLoad, ReadsHeadersAndTablesWithExactReads) {
    BmpFixture windows = EightBit();
    BmpFixture array = EightBit();
    array.arrayHeader = true;
    BmpFixture core = EightBit();
    core.layout = Layout::Core;
    BmpFixture longHeader = EightBit();
    longHeader.layout = Layout::Long;
    longHeader.headerLength = 20;
    BmpFixture few = EightBit();
    few.clrUsed = 16;
    few.palette = RampPalette(16);
    BmpFixture many = EightBit();
    // More colours than 8 bits can index: the read is held at 256 entries, 1024 bytes.
    many.clrUsed = 300;
    BmpFixture coreOne = EightBit();
    coreOne.layout = Layout::Core;
    coreOne.depth = 1;
    coreOne.palette = RampPalette(2);
    BmpFixture longFour = EightBit();
    longFour.layout = Layout::Long;
    longFour.depth = 4;
    longFour.clrUsed = 2;  // stands where the long layout's cclrUsed is: not consulted
    longFour.palette = RampPalette(16);
    BmpFixture bitFields = Direct(16);
    bitFields.compression = 3;
    bitFields.masks = {0xF800, 0x07E0, 0x001F};

    const ReadsCase cases[] = {
        {"Windows", windows, {2, 14, 12, 40, 1024}, {16, 4096}},
        {"behind a bitmap array", array, {2, 14, 14, 12, 40, 1024}, {16, 4096}},
        {"core", core, {2, 14, 12, 768}, {768, 16, 4096}},
        {"long of 20 bytes", longHeader, {2, 14, 12, 20, 1024}, {1024, 16, 4096}},
        {"Windows with 16 colours used", few, {2, 14, 12, 40, 64}, {16, 4096}},
        {"Windows with 300 colours used", many, {2, 14, 12, 40, 1024}, {16, 4096}},
        {"core at depth 1", coreOne, {2, 14, 12, 6}, {6, 16, 4096}},
        {"long at depth 4 whatever its colours used", longFour, {2, 14, 12, 64, 64}, {64, 16, 4096}},
        {"bit fields", bitFields, {2, 14, 12, 40, 12}, {8, 4096}},
    };
    for (const ReadsCase &c : cases) {
        SCOPED_TRACE(c.name);
        testkernel::Reset();
        ASSERT_EQ(Load(BuildBmp(c.file)).status, FLT_OK);
        std::vector<uint32_t> reads = testkernel::AmountsOf(Service::Read);
        // Needed before the resize, which would otherwise fill up a list that is too short with
        // zeros.
        ASSERT_GE(reads.size(), c.reads.size());
        reads.resize(c.reads.size());
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(testkernel::AmountsOf(Service::Allocate), c.allocations);
    }
}

// The file states 16 colours, but pixel bytes can index 256, so the palette is filled up to the
// full depth. The 0xEE in the fourth byte of the file's entries must not reach the host.
TEST_F(FltLoad, PaletteHasEveryEntryOfTheDepthWithReservedBytesCleared) {
    BmpFixture few = EightBit();
    few.clrUsed = 16;
    few.palette = RampPalette(16);
    few.paletteReserved = 0xEE;
    LoadOutcome outcome = Load(BuildBmp(few));
    ASSERT_EQ(outcome.status, FLT_OK);
    EXPECT_EQ(outcome.bitmap.colorCount, 256);
    std::vector<uint8_t> entries = testkernel::PaletteEntries(outcome.bitmap.palette);
    ASSERT_EQ(entries.size(), 1024u);
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t colour = RampPalette(16)[i];
        EXPECT_EQ(entries[4 * i], colour & 0xFF);
        EXPECT_EQ(entries[4 * i + 1], (colour >> 8) & 0xFF);
        EXPECT_EQ(entries[4 * i + 2], (colour >> 16) & 0xFF);
        EXPECT_EQ(entries[4 * i + 3], 0) << "reserved byte of entry " << i;
    }
    // Starts at byte 64, right behind the 16 entries of 4 bytes that the file supplied.
    for (uint32_t i = 16 * 4; i < 1024; ++i) ASSERT_EQ(entries[i], 0) << "entry " << i / 4 << " is black";

    testkernel::Reset();
    BmpFixture core = EightBit();
    core.layout = Layout::Core;
    core.depth = 1;
    // Core entries have 3 bytes in the file and 4 in the palette: 0x112233 arrives as 0x33, 0x22,
    // 0x11 and an added 0.
    core.palette = {0x112233, 0xAABBCC};
    outcome = Load(BuildBmp(core));
    EXPECT_EQ(outcome.bitmap.colorCount, 2);
    EXPECT_EQ(testkernel::PaletteEntries(outcome.bitmap.palette),
              (std::vector<uint8_t>{0x33, 0x22, 0x11, 0, 0xCC, 0xBB, 0xAA, 0}));
}

// The record must keep the palette the host passed in, not have it replaced by an empty one.
TEST_F(FltLoad, DirectColourHasNoPalette) {
    for (uint32_t depth : {16u, 24u, 32u}) {
        testkernel::Reset();
        LoadOutcome outcome = Load(BuildBmp(Direct(depth)));
        ASSERT_EQ(outcome.status, FLT_OK) << depth;
        EXPECT_EQ(outcome.bitmap.colorCount, 0);
        EXPECT_EQ(outcome.bitmap.palette, LoadOptions{}.palette);
        EXPECT_EQ(CallsOf(Service::CreatePalette), 0);
    }
}

// The first two cases pick the opposite of what the depth would give, so they show that the host's
// 0 or 1 wins. With another value the depth decides: 1 above 8 bits, 0 up to 8.
TEST_F(FltLoad, ColourOrderKeepsTheHostsChoiceOfZeroOrOne) {
    const struct {
        int32_t host;
        uint32_t depth;
        int32_t result;
    } cases[] = {{0, 24, 0}, {1, 8, 1}, {7, 24, 1}, {7, 8, 0}, {7, 4, 0}, {-1, 16, 1}, {2, 1, 0}};
    for (const auto &c : cases) {
        testkernel::Reset();
        BmpFixture f = c.depth > 8 ? Direct(c.depth) : EightBit();
        // The 8-bit pixel bytes are kept. At a lower depth the rows need no more bytes than that,
        // so the file is long enough.
        if (c.depth <= 8) {
            f.depth = c.depth;
            f.palette = RampPalette(1u << c.depth);
        }
        LoadOptions options;
        options.colorOrder = c.host;
        LoadOutcome outcome = Load(BuildBmp(f), options);
        ASSERT_EQ(outcome.status, FLT_OK);
        EXPECT_EQ(outcome.bitmap.colorOrder, c.result) << c.host << " at depth " << c.depth;
        EXPECT_EQ(outcome.bitmap.rowOrigin, FLT_ORIGIN_BOTTOM_LEFT);
    }
}

// -1 is what the record holds where no resolution is stated. A 0 counts as not stated in the
// Windows layout but as a real value in a long header that reaches the resolutions, which one of
// 24 bytes does not.
TEST_F(FltLoad, ResolutionsAreTakenOnlyWhereTheLayoutStatesThem) {
    BmpFixture windows = Direct(24);
    windows.yPelsPerMeter = 3780;
    BmpFixture long24 = Direct(24);
    long24.layout = Layout::Long;
    long24.headerLength = 24;
    long24.xPelsPerMeter = 2835;
    BmpFixture long64 = Direct(24);
    long64.layout = Layout::Long;
    long64.xPelsPerMeter = 11811;
    BmpFixture core = Direct(24, Layout::Core);
    const struct {
        const char *name;
        BmpFixture file;
        int32_t x, y;
    } cases[] = {
        {"Windows, x not stated", windows, -1, 96},
        {"long of 24 bytes", long24, -1, -1},
        {"long of 64 bytes, y stated as 0", long64, 300, 0},
        {"core", core, -1, -1},
    };
    for (const auto &c : cases) {
        testkernel::Reset();
        LoadOutcome outcome = Load(BuildBmp(c.file));
        ASSERT_EQ(outcome.status, FLT_OK) << c.name;
        EXPECT_EQ(outcome.bitmap.xResolution, c.x) << c.name;
        EXPECT_EQ(outcome.bitmap.yResolution, c.y) << c.name;
    }
}

// With the flag set, the load must not let KernelInitBitmap overwrite the host's record. The
// host's width can enlarge the row buffer, but the bytes taken per row still follow the file.
TEST_F(FltLoad, AnInitialisedRecordIsUsedAsTheHostSetItUp) {
    BmpFixture f = EightBit(100, 1);
    LoadOptions options;
    options.bitmapFlags = FLT_BITMAP_INITIALISED;
    options.hostWidth = 120;
    options.rowBytes = 100;
    LoadOutcome outcome = Load(BuildBmp(f), options);
    ASSERT_EQ(outcome.status, FLT_OK);
    EXPECT_EQ(CallsOf(Service::InitBitmap), 0);
    EXPECT_EQ(outcome.bitmap.width, 120);
    EXPECT_EQ(testkernel::AmountsOf(Service::Allocate).front(), 496u) << "4 x (120 + 4)";
    ASSERT_EQ(outcome.rows.size(), 1u);
    EXPECT_EQ(outcome.rows[0], std::vector<uint8_t>(f.pixels.begin(), f.pixels.begin() + 100))
        << "the stride comes from the file's width";

    testkernel::Reset();
    options.hostWidth = 50;  // narrower than the file: the file's width sizes the buffer
    ASSERT_EQ(Load(BuildBmp(f), options).status, FLT_OK);
    // 4 x 100 for the file's width; the host's would have given 4 x (50 + 4) = 216.
    EXPECT_EQ(testkernel::AmountsOf(Service::Allocate).front(), 400u);
}

// The row buffer of 4 x 8 = 32 bytes is obtained first. The read buffer request then shrinks by
// 1024 until it fits under the ceiling: 5000, 3976 and 2952 are refused, 1928 is granted.
TEST_F(FltLoad, ReadBufferFallsBackInStepsOf1024) {
    BmpFixture f = EightBit(8, 3);
    testkernel::SetAllocationCeiling(2000);
    LoadOptions options;
    options.readBufferSize = 5000;
    LoadOutcome outcome = Load(BuildBmp(f), options);
    ASSERT_EQ(outcome.status, FLT_OK);
    EXPECT_EQ(testkernel::AmountsOf(Service::Allocate), (std::vector<uint32_t>{32, 5000, 3976, 2952, 1928}));
    std::vector<uint32_t> reads = testkernel::AmountsOf(Service::Read);
    EXPECT_EQ(reads.back(), 1928u) << "the capacity obtained";

    // Nothing to be had: rows are read straight from the file, one read each.
    testkernel::Reset();
    // The ceiling lets just the row buffer through. After 1500 and 476 another step down would go
    // below zero, so the load stops asking and goes on without a read buffer.
    testkernel::SetAllocationCeiling(32);
    options.readBufferSize = 1500;
    outcome = Load(BuildBmp(f), options);
    ASSERT_EQ(outcome.status, FLT_OK);
    EXPECT_EQ(testkernel::AmountsOf(Service::Allocate), (std::vector<uint32_t>{32, 1500, 476}));
    reads = testkernel::AmountsOf(Service::Read);
    // The last three reads are the three rows of 8 bytes; header and table reads stand before
    // them.
    EXPECT_EQ(std::vector<uint32_t>(reads.end() - 3, reads.end()), (std::vector<uint32_t>{8, 8, 8}));
    EXPECT_EQ(outcome.rows,
              (Rows{{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}, {17, 18, 19, 20, 21, 22, 23, 24}}));
}

// With a size of 0 the one allocation is the row buffer. The rows must be the same as with a read
// buffer.
TEST_F(FltLoad, AZeroReadBufferSizeAsksForNoReadBuffer) {
    LoadOptions options;
    options.readBufferSize = 0;
    LoadOutcome outcome = Load(BuildBmp(EightBit()), options);
    ASSERT_EQ(outcome.status, FLT_OK);
    EXPECT_EQ(testkernel::AmountsOf(Service::Allocate), (std::vector<uint32_t>{16}));
    EXPECT_EQ(outcome.rows, (Rows{{1, 2, 3, 4}, {5, 6, 7, 8}}));
}

// Every (depth, compression) pair, loaded from one stream of bytes: the
// pairs the load reads give their rows, every other pair is refused with the
// other header refusals, before KernelInitBitmap, and never decoded into
// noise. Depth 24 with code 3 is refused by its masks, after set-up began.
TEST_F(FltLoad, ReadsOnlyTheCompressionCodesOfEachDepth) {
    // Read as RLE8 this is a run of three 0x12 bytes, an end of line and an end of bitmap. Read as
    // RLE4 the run is three pixels that alternate between 1 and 2, so the row begins 0x12, 0x10.
    const std::vector<uint8_t> stream = {0x03, 0x12, 0x00, 0x00, 0x00, 0x01};
    const std::vector<uint8_t> asStored = {0x03, 0x12, 0x00, 0x00};  // the first 4 bytes, uncompressed
    const std::vector<uint8_t> none;
    const struct {
        uint32_t depth, compression;
        int32_t status;
        bool initialised;          // KernelInitBitmap was called
        std::vector<uint8_t> row;  // first 4 bytes of the only row, when loaded
    } cases[] = {
        {1, 0, FLT_OK, true, asStored},
        {4, 0, FLT_OK, true, asStored},
        {8, 0, FLT_OK, true, asStored},
        {16, 0, FLT_OK, true, asStored},
        {24, 0, FLT_OK, true, asStored},
        {32, 0, FLT_OK, true, asStored},
        {8, 1, FLT_OK, true, {0x12, 0x12, 0x12, 0}},
        {4, 2, FLT_OK, true, {0x12, 0x10, 0, 0}},
        {16, 3, FLT_OK, true, asStored},
        {32, 3, FLT_OK, true, asStored},
        {24, 3, FLT_ERR_FORMAT, true, none},
        {1, 1, FLT_ERR_FORMAT, false, none},
        {4, 1, FLT_ERR_FORMAT, false, none},
        {16, 1, FLT_ERR_FORMAT, false, none},
        {24, 1, FLT_ERR_FORMAT, false, none},
        {32, 1, FLT_ERR_FORMAT, false, none},
        {1, 2, FLT_ERR_FORMAT, false, none},
        {8, 2, FLT_ERR_FORMAT, false, none},
        {16, 2, FLT_ERR_FORMAT, false, none},
        {24, 2, FLT_ERR_FORMAT, false, none},
        {32, 2, FLT_ERR_FORMAT, false, none},
        {1, 3, FLT_ERR_FORMAT, false, none},
        {4, 3, FLT_ERR_FORMAT, false, none},
        {8, 3, FLT_ERR_FORMAT, false, none},
        {1, 4, FLT_ERR_FORMAT, false, none},
        {4, 4, FLT_ERR_FORMAT, false, none},
        {8, 4, FLT_ERR_FORMAT, false, none},
        {16, 4, FLT_ERR_FORMAT, false, none},
        {24, 4, FLT_ERR_FORMAT, false, none},
        {32, 4, FLT_ERR_FORMAT, false, none},
        {8, 5, FLT_ERR_FORMAT, false, none},
        {4, 0x80000001u, FLT_ERR_FORMAT, false, none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + " bits, compression " + std::to_string(c.compression));
        testkernel::Reset();
        BmpFixture f;
        f.width = 4;
        f.height = 1;
        f.depth = c.depth;
        f.compression = c.compression;
        if (c.depth <= 8) f.palette = RampPalette(1u << c.depth);
        // Valid masks are given for each of the three depths, so the refusal at 24 bits comes from
        // the depth and not from a bad set of masks. The 16-bit set is 5-5-5, which leaves the row
        // as stored.
        if (c.depth > 8 && c.compression == 3)
            f.masks = c.depth == 16 ? std::vector<uint32_t>{0x7C00, 0x03E0, 0x001F}
                                    : std::vector<uint32_t>{0xFF0000, 0xFF00, 0xFF};
        f.pixels = stream;
        LoadOptions options;
        // The stream has 6 bytes, less than a stored row at 16 bits and above, so the comparison
        // stops at the first 4.
        options.rowBytes = 4;
        LoadOutcome outcome = Load(BuildBmp(f), options);
        EXPECT_EQ(outcome.status, c.status);
        // Tells the two kinds of refusal apart: an unsupported pair must be turned down before the
        // host's record is set up.
        EXPECT_EQ(CallsOf(Service::InitBitmap), c.initialised ? 1 : 0);
        EXPECT_EQ(outcome.rows, c.row.empty() ? Rows{} : Rows{c.row});
    }
}

TEST_F(FltLoad, AnUncompressedLoadLeavesTheDecoderStateAlone) {
    // The state belongs to the calling thread, and the load runs on this same thread, so this is
    // the state a compressed load would use.
    RleDecodeState *state = CurrentRleDecodeState();
    ASSERT_NE(state, nullptr);
    *state = RleDecodeState{1, 7, 3};
    ASSERT_EQ(Load(BuildBmp(EightBit())).status, FLT_OK);
    EXPECT_EQ(state->endOfBitmap, 1);
    EXPECT_EQ(state->resumeColumn, 7);
    EXPECT_EQ(state->rowsToSkip, 3);

    // A compressed load starts from a cleared state.
    BmpFixture rle = EightBit();
    rle.compression = 1;
    // Four 9s, end of line, four 8s, end of bitmap. With the values planted above still in force,
    // the end-of-bitmap mark or the 3 rows to skip would keep these rows from appearing.
    rle.pixels = {4, 9, 0, 0, 4, 8, 0, 1};
    testkernel::Reset();
    LoadOutcome outcome = Load(BuildBmp(rle));
    EXPECT_EQ(outcome.rows, (Rows{{9, 9, 9, 9}, {8, 8, 8, 8}}));
}

// Rows of 5 pixels are stored as 8 bytes and arrive with their padding, which the fixture numbers
// like pixels. A pixel position that is off by even a byte in one layout would therefore shift its
// rows.
TEST_F(FltLoad, LoadsEveryHeaderLayoutWithTheSameRows) {
    BmpFixture windows = EightBit(5, 3);
    const Rows expected = {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}, {17, 18, 19, 20, 21, 22, 23, 24}};
    std::vector<BmpFixture> variants;
    for (bool array : {false, true}) {
        for (uint32_t length : {12u, 16u, 20u, 32u, 40u, 64u, 108u, 124u}) {
            BmpFixture f = windows;
            f.arrayHeader = array;
            // The length picks the layout: 12 is core, 40 is Windows, and the others, 108 and 124
            // among them, go through the long one.
            f.layout = length == 12 ? Layout::Core : length == 40 ? Layout::Windows : Layout::Long;
            f.headerLength = length;
            variants.push_back(f);
        }
    }
    for (const BmpFixture &f : variants) {
        SCOPED_TRACE(std::to_string(f.headerLength) + (f.arrayHeader ? " behind a bitmap array" : ""));
        testkernel::Reset();
        LoadOutcome outcome = Load(BuildBmp(f));
        ASSERT_EQ(outcome.status, FLT_OK);
        EXPECT_EQ(outcome.rows, expected);
        EXPECT_EQ(outcome.bitmap.width, 5);
        EXPECT_EQ(outcome.bitmap.height, 3);
        EXPECT_EQ(outcome.bitmap.colorCount, 256);
        // Each palette entry is blue, green, red and a zero, so byte 4 x 7 + 2 = 30 is the red of
        // entry 7. A table read from the wrong offset or with the wrong entry size would change
        // it.
        EXPECT_EQ(testkernel::PaletteEntries(outcome.bitmap.palette)[4 * 7 + 2], 7) << "red of entry 7";
    }
}

// fltInfo refuses some of these pairs, such as a core file at 16 bits, while the load accepts
// them.
TEST_F(FltLoad, SixteenAndThirtyTwoBitsLoadWithEveryLayout) {
    for (Layout layout : {Layout::Core, Layout::Long}) {
        for (uint32_t depth : {16u, 32u}) {
            testkernel::Reset();
            BmpFixture f = Direct(depth, layout);
            LoadOutcome outcome = Load(BuildBmp(f));
            ASSERT_EQ(outcome.status, FLT_OK);
            uint32_t stride = StoredRowBytes(2, depth);
            // The file has two rows, so what lies behind the first stride is exactly the second
            // row.
            EXPECT_EQ(outcome.rows.at(1), std::vector<uint8_t>(f.pixels.begin() + stride, f.pixels.end()));
            EXPECT_EQ(outcome.bitmap.colorOrder, 1);
        }
    }
}

// Green loses its lowest bit and red moves down by one: 0xF800 becomes 0x7C00, 0x07E0 becomes
// 0x03E0, and 0x0020, which is that lowest bit alone, becomes 0.
TEST_F(FltLoad, FiveSixFiveRowsArriveAsFiveFiveFive) {
    BmpFixture f = Direct(16);
    f.width = 5;
    f.height = 1;
    f.compression = 3;
    f.masks = {0xF800, 0x07E0, 0x001F};
    // Five pixels take 10 bytes and are stored as 12, so the sixth word is padding. It is
    // converted with the rest: 0x1234 has red 2, green 17 and blue 20, and green halves to 8,
    // giving 0x0914.
    f.pixels = {0xFF, 0xFF, 0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x20, 0x00, 0x34, 0x12};  // filler 0x1234 too
    LoadOutcome outcome = Load(BuildBmp(f));
    ASSERT_EQ(outcome.status, FLT_OK);
    EXPECT_EQ(outcome.rows.at(0),
              (std::vector<uint8_t>{0xFF, 0x7F, 0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x00, 0x00, 0x14, 0x09}));

    testkernel::Reset();
    // The same bytes under 5-5-5 masks must pass through unchanged, so the conversion depends on
    // the masks and not on the depth.
    f.masks = {0x7C00, 0x03E0, 0x001F};
    outcome = Load(BuildBmp(f));
    EXPECT_EQ(outcome.rows.at(0), f.pixels) << "5-5-5 rows are not converted";
}

}  // namespace
