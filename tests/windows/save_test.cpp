// fltSave through bmpfilter.dll: every depth and format it accepts, read
// back through the module; the combinations it refuses; and the failures
// that surface only when the kernel closes the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bmp_builder.h"
#include "host_calls.h"
#include "imgkernel_extras.h"
#include "module_image.h"
#include "scratch_files.h"

namespace {

// Loads the module once for the whole suite and shares it through a static member. Loading can
// fail and still return a module with null members, so each test asserts the library handle before
// calling through it.
class SaveThroughDll : public testing::Test {
protected:
    static void SetUpTestSuite() { module = OpenModuleForTest(); }
    static void TearDownTestSuite() { CloseFilterModule(&module); }
    static FilterModule module;
};
FilterModule SaveThroughDll::module;

// A format and depth pair; the refusal test uses the same type for pairs that must be turned down.
struct Accepted {
    int32_t format;
    int32_t depth;
};

constexpr int32_t IMAGE_WIDTH = 23;  // odd: filler at every depth, half a byte at 4 bits

constexpr Accepted EVERY_ACCEPTED[] = {
    {FLT_FMT_BMP, 1},      {FLT_FMT_BMP, 4},      {FLT_FMT_BMP, 8},      {FLT_FMT_BMP, 16},
    {FLT_FMT_BMP, 24},     {FLT_FMT_BMP, 32},     {FLT_FMT_BMP_RLE, 4},  {FLT_FMT_BMP_RLE, 8},
    {FLT_FMT_OS2_BMP, 1},  {FLT_FMT_OS2_BMP, 4},  {FLT_FMT_OS2_BMP, 8},  {FLT_FMT_OS2_BMP, 24},
    {FLT_FMT_OS2_BMP2, 1}, {FLT_FMT_OS2_BMP2, 4}, {FLT_FMT_OS2_BMP2, 8}, {FLT_FMT_OS2_BMP2, 24},
};

// The format fltInfo reports for a file saved with `format`.
int32_t ReportedFormat(int32_t format) {
    // Run-length files are reported as plain BMP, and only the compression text tells them apart.
    return format == FLT_FMT_BMP_RLE ? FLT_FMT_BMP : format;
}

// The rows a load gives back: an RLE4 row of odd width describes exactly its
// pixels, so the low half of its last byte comes back 0.
Rows RowsAsLoaded(Rows rows, const Accepted &c) {
    if (c.format != FLT_FMT_BMP_RLE || c.depth != 4) return rows;
    for (std::vector<uint8_t> &row : rows) {
        if (!row.empty()) row[(IMAGE_WIDTH - 1) / 2] &= IMAGE_WIDTH % 2 != 0 ? 0xF0 : 0xFF;
    }
    return rows;
}

std::string CaseName(const Accepted &c, int32_t rowOrigin) {
    return "format " + std::to_string(c.format) + ", " + std::to_string(c.depth) + " bits, row origin " +
           std::to_string(rowOrigin);
}

TEST_F(SaveThroughDll, EveryAcceptedVariantReadsBackRowForRow) {
    ASSERT_NE(module.library, nullptr);
    for (const Accepted &c : EVERY_ACCEPTED) {
        for (int32_t rowOrigin : {FLT_ORIGIN_BOTTOM_LEFT, 0}) {
            const std::string name = CaseName(c, rowOrigin);
            HostImage image = MakeHostImage(IMAGE_WIDTH, 4, c.depth, static_cast<uint32_t>(c.format + c.depth));
            image.rowOrigin = rowOrigin;
            const std::string path = ScratchPath("saved.bmp");
            const int32_t liveBefore = KernelLiveBlockCount();
            const int32_t openBefore = KernelOpenFileCount();

            SaveResult saved = SaveThroughModule(module, path, image, c.format);
            ASSERT_EQ(saved.status, FLT_OK) << name;
            EXPECT_EQ(saved.prepareCalls, 1) << name;
            EXPECT_EQ(saved.releaseCalls, 1) << name;
            EXPECT_TRUE(saved.releasedAfterClose) << name;
            EXPECT_EQ((saved.flagsSeenByPrepare & FLT_SAVE_DEEP) != 0, c.depth > 8) << name;
            const std::vector<int32_t> bottomFirst = {0, 1, 2, 3};
            const std::vector<int32_t> topFirst = {3, 2, 1, 0};
            EXPECT_EQ(saved.rowsAsked, rowOrigin == FLT_ORIGIN_BOTTOM_LEFT ? bottomFirst : topFirst) << name;

            QueryResult query = QueryThroughModule(module, path);
            EXPECT_EQ(query.status, FLT_OK) << name;
            EXPECT_EQ(query.info.format, ReportedFormat(c.format)) << name;
            const char *text = c.format == FLT_FMT_BMP_RLE ? "Run Length" : HOST_COMPRESSION_TEXT;
            EXPECT_STREQ(query.info.compressionText, text) << name;

            LoadResult loaded = LoadThroughModule(module, path);
            ASSERT_EQ(loaded.status, FLT_OK) << name;
            EXPECT_EQ(loaded.bitmap.width, image.width) << name;
            EXPECT_EQ(loaded.bitmap.height, image.height) << name;
            EXPECT_EQ(loaded.bitmap.bitsPerPixel, c.depth) << name;
            EXPECT_EQ(loaded.rows, RowsAsLoaded(BottomRowFirst(image), c)) << name;
            EXPECT_EQ(loaded.palette, image.colours) << name;
            const bool statesResolution = c.format != FLT_FMT_OS2_BMP;
            EXPECT_EQ(loaded.bitmap.xResolution, statesResolution ? image.xResolution : HOST_RESOLUTION) << name;
            EXPECT_EQ(loaded.bitmap.yResolution, statesResolution ? image.yResolution : HOST_RESOLUTION) << name;
            EXPECT_EQ(KernelLiveBlockCount(), liveBefore) << name;
            EXPECT_EQ(KernelOpenFileCount(), openBefore) << name;
        }
    }
}

TEST_F(SaveThroughDll, RefusedDepthsCallNothingAndCreateNoFile) {
    ASSERT_NE(module.library, nullptr);
    // Run-length coding exists only for 4 and 8 bits, the two OS/2 formats stop short of 16 and
    // 32, and depths 2 and 0 fit no format.
    const Accepted refused[] = {
        {FLT_FMT_BMP_RLE, 1},  {FLT_FMT_BMP_RLE, 24}, {FLT_FMT_BMP_RLE, 16},  {FLT_FMT_BMP_RLE, 32},
        {FLT_FMT_OS2_BMP, 16}, {FLT_FMT_OS2_BMP, 32}, {FLT_FMT_OS2_BMP2, 16}, {FLT_FMT_OS2_BMP2, 32},
        {FLT_FMT_BMP, 2},      {FLT_FMT_BMP, 0},
    };
    for (const Accepted &c : refused) {
        const std::string name = CaseName(c, FLT_ORIGIN_BOTTOM_LEFT);
        // The image is built at a valid 8 bits and only its depth number is changed afterwards, so
        // nothing but the depth can cause the refusal.
        HostImage image = MakeHostImage(4, 2, 8, 1);
        image.depth = c.depth;
        const std::string path = ScratchPath("refused.bmp");
        SaveResult saved = SaveThroughModule(module, path, image, c.format);
        EXPECT_EQ(saved.status, FLT_ERR_BITS_PER_PIXEL) << name;
        // The refusal has to come before the prepare callback; with nothing prepared, there is
        // nothing to release either.
        EXPECT_EQ(saved.prepareCalls, 0) << name;
        EXPECT_EQ(saved.releaseCalls, 0) << name;
        // All cases share one path, so a file created by one of them would fail the later ones
        // too.
        EXPECT_FALSE(FileExists(path)) << name;
    }
}

TEST_F(SaveThroughDll, ANegativeHeightWritesTheHeadersAndAsksForNoRow) {
    ASSERT_NE(module.library, nullptr);
    HostImage image = MakeHostImage(6, -3, 24, 2);
    const std::string path = ScratchPath("negative-height.bmp");
    SaveResult saved = SaveThroughModule(module, path, image, FLT_FMT_BMP);
    EXPECT_EQ(saved.status, FLT_OK);
    EXPECT_TRUE(saved.rowsAsked.empty());
    EXPECT_EQ(saved.releaseCalls, 1);
    // 14 bytes of file header and 40 of info header; 24-bit images have no colour table.
    EXPECT_EQ(ReadWholeFile(path).size(), 54u);

    // Read back, the height says rows stored top row first, and the file
    // holds none of them.
    LoadResult loaded = LoadThroughModule(module, path);
    EXPECT_EQ(loaded.status, FLT_OK);
    EXPECT_EQ(loaded.bitmap.height, 3);
    // Six 24-bit pixels take 18 bytes, padded to 20. Missing pixel data does not fail the load,
    // and the rows stay zero.
    EXPECT_EQ(loaded.rows, Rows(3, std::vector<uint8_t>(20, 0)));
}

// Z:\dev\full is Wine's view of /dev/full: opening it succeeds and every
// write to it fails. A small image stays in the kernel's write buffer until
// the close, so only the final close meets the failure.
TEST_F(SaveThroughDll, AFailureAtTheFinalCloseIsAFailedSave) {
    ASSERT_NE(module.library, nullptr);
    // Both the plain and the run-length way of writing rows must report the failure.
    for (int32_t format : {FLT_FMT_BMP, FLT_FMT_BMP_RLE}) {
        HostImage image = MakeHostImage(8, 3, 8, 3);
        const int32_t openBefore = KernelOpenFileCount();
        SaveResult saved = SaveThroughModule(module, "Z:\\dev\\full", image, format);
        EXPECT_EQ(saved.status, FLT_ERR_WRITE) << "format " << format;
        // All three rows were asked for, which shows that no earlier write stopped the save.
        EXPECT_EQ(saved.rowsAsked.size(), 3u) << "format " << format;
        EXPECT_EQ(saved.releaseCalls, 1) << "format " << format;
        EXPECT_TRUE(saved.releasedAfterClose) << "format " << format;
        // The file must no longer count as open even though closing it reported an error.
        EXPECT_EQ(KernelOpenFileCount(), openBefore) << "format " << format;
    }
}

}  // namespace
