// flthost's parts checked against the module and against small files: the
// depths each bitmap kind offers are the ones fltSave writes, and the look
// at a bitmap's headers tells what the module passes over without a word.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "adapter/module_calls.h"
#include "bmp_builder.h"
#include "formats/bitmap_input.h"
#include "formats/output_kinds.h"

namespace {

// A 3 by 2 image is really saved for each pairing of bitmap kind and depth, and the status that
// comes back is compared with KindHoldsDepth. A depth the table offers must give FLT_OK and any
// other must give FLT_ERR_BITS_PER_PIXEL, so a change to either side alone fails here.
TEST(OutputKinds, EachBitmapKindOffersTheDepthsFltSaveWrites) {
    FilterModule module;
    std::string problem;
    ASSERT_TRUE(OpenFilterModule(&module, &problem)) << problem;
    const std::string path = testing::TempDir() + "kind-depth.bmp";
    for (const OutputKind &kind : OutputKinds()) {
        if (!IsBitmapKind(kind)) continue;
        // 0 and 33 lie just outside the range 1 to 32, and 15 sits beside 16, so near misses are
        // tried as well as plain depths.
        for (int32_t depth : {0, 1, 2, 4, 8, 15, 16, 24, 32, 33}) {
            SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(depth) + " bits");
            Image layout;
            // The layout is described at 8 bits when the depth is outside 1 to 32, which gives the
            // row supplier a usable stride. The depth under test is put in afterwards, so at 33
            // the save sees depth 33 with the stride of an 8-bit row.
            DescribeImage(&layout, 3, 2, depth > 0 && depth <= 32 ? depth : 8);
            layout.depth = depth;
            BitmapRowSupplier blank = [&layout](int32_t, uint8_t *row, std::string *) {
                std::fill_n(row, layout.stride, uint8_t{0});
                return true;
            };
            const int32_t status = SaveBitmapRows(module, path, layout, kind.moduleFormat, blank, &problem);
            EXPECT_EQ(status, KindHoldsDepth(kind, depth) ? FLT_OK : FLT_ERR_BITS_PER_PIXEL);
        }
    }
    std::remove(path.c_str());
    CloseFilterModule(&module);
}

// What one file should yield. In these cases at most one of the three messages is set: shortfall
// when some rows are complete, noPixelData when none is, cutShort when the headers themselves are
// not whole.
struct InspectionCase {
    const char *name;
    std::vector<uint8_t> file;
    std::string shortfall;
    std::string noPixelData;
    std::string cutShort;
    bool fiveSixFive;
    // A row begun but not finished counts too: 10 bytes at 8 bytes a row give 2, although only 1
    // row is complete.
    int32_t rowsWithData;  // counted from the first row stored
    bool dataFromBottom;
};

BitmapInspection Inspect(const std::vector<uint8_t> &bytes) {
    std::FILE *file = std::tmpfile();
    // An empty vector may hand out a null data pointer, so nothing is written for it and the
    // inspection meets a file of 0 bytes.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    // The stream was just written, and C requires a reposition before it may be read.
    std::rewind(file);
    BitmapInspection inspection = InspectBitmap(file, bytes.size());
    std::fclose(file);
    return inspection;
}

// An RLE8 bitmap 4 pixels wide whose pixel data is exactly the given codes. No end-of-bitmap code
// is added, so a case that wants one must pass 0x00, 0x01 itself. The depth stays at the fixture's
// default.
BmpFixture Rle8(int32_t height, std::vector<uint8_t> codes) {
    BmpFixture fixture;
    fixture.width = 4;
    fixture.height = height;
    fixture.compression = 1;
    fixture.palette = RampPalette(256);
    fixture.pixels = std::move(codes);
    return fixture;
}

std::vector<InspectionCase> InspectionCases() {
    BmpFixture plain;
    plain.width = 2;
    plain.height = 3;
    plain.depth = 24;
    // Two 24-bit pixels take 6 bytes, padded to 8, so 3 rows need 24 bytes. The cases below cut
    // this down: 10 bytes leave one whole row and 2 bytes of the next, 5 bytes leave no whole row.
    plain.pixels.assign(24, 0x11);
    BmpFixture cut = plain;
    cut.pixels.resize(10);
    BmpFixture partial = plain;
    partial.pixels.resize(5);
    // Rows are reordered before the cut, so the same missing 14 bytes now cost the bottom rows
    // instead of the top ones.
    BmpFixture cutTopDown = StoredTopRowFirst(plain);
    cutTopDown.pixels.resize(10);
    BmpFixture past = plain;
    past.pixels.clear();
    past.offBits = 2000;
    std::vector<uint8_t> pastFile = BuildBmp(past);
    pastFile.resize(60);
    // A header said to be 255 bytes long, running past the file's end with
    // nothing to read after it: the module seeks past it and reads on.
    std::vector<uint8_t> longHeader = BuildBmp(past);
    longHeader.resize(90);
    // Byte 14 is the low byte of the info header's size field, which follows the 14-byte file
    // header.
    longHeader[14] = 255;
    BmpFixture masks;
    masks.depth = 16;
    masks.compression = 3;
    masks.masks = {0xF800, 0x07E0, 0x001F};
    masks.pixels.assign(4, 0);
    // After the end of line the data stops, yet rowsWithData is expected to be 2: the second row
    // was reached, though no pixel was stored in it. In the delta case above all, the row reached
    // last is likewise counted but not complete.
    BmpFixture rle4;
    rle4.width = 3;
    rle4.height = 2;
    rle4.depth = 4;
    rle4.compression = 2;
    rle4.palette = RampPalette(16);
    rle4.pixels = {0x00, 0x03, 0x12, 0x30, 0x00, 0x00};  // an absolute run of 3 pixels, its pad, end of line
    // 30 bytes hold the 14-byte file header and only 16 of the 40 bytes of the info header.
    std::vector<uint8_t> thirty = BuildBmp(plain);
    thirty.resize(30);
    // clang-format off
    return {
        {"complete", BuildBmp(plain), "", "", "", false, 3, true},
        {"cut short", BuildBmp(cut),
         "its pixel data ends 14 bytes short of the 24 its header describes: the top 2 rows of 3 come out black", "", "",
         false, 2, true},
        {"cut short, top row first", BuildBmp(cutTopDown),
         "its pixel data ends 14 bytes short of the 24 its header describes: the bottom 2 rows of 3 come out black", "",
         "", false, 2, false},
        {"no complete row", BuildBmp(partial), "",
         "its pixel data ends 19 bytes short of the 24 its header describes: it holds no complete row of 3", "", false,
         1, true},
        {"pixel data past the end", pastFile, "",
         "its pixel data would begin at byte 2000, past the end of the file (60 bytes): it holds none of its 3 rows", "",
         false, 0, true},
        {"header past the end, pixel data past it", longHeader, "",
         "its pixel data would begin at byte 2000, past the end of the file (90 bytes): it holds none of its 3 rows", "",
         false, 0, true},
        {"rle, complete", BuildBmp(Rle8(2, {0x04, 0x07, 0x00, 0x00, 0x04, 0x08, 0x00, 0x01})), "", "", "", false, 2,
         true},
        {"rle, a delta passes two rows", BuildBmp(Rle8(4, {0x04, 0x07, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x01, 0x09})),
         "its RLE data ends after 3 complete rows without the end-of-bitmap code: the top 1 row of 4 come out black", "",
         "", false, 4, true},
        {"rle, ends in its first row", BuildBmp(Rle8(2, {0x00, 0x03, 0x01, 0x02, 0x03})), "",
         "its RLE data ends after 0 complete rows without the end-of-bitmap code: it holds no complete row of 2", "",
         false, 1, true},
        {"rle4 absolute run and its pad", BuildBmp(rle4),
         "its RLE data ends after 1 complete row without the end-of-bitmap code: the top 1 row of 2 come out black", "",
         "", false, 2, true},
        {"5-6-5 masks", BuildBmp(masks), "", "", "", true, 1, true},
        {"headers cut short", thirty, "", "", "the file holds 30 bytes, and its headers alone take 54", false, 0, false},
        {"empty", {}, "", "", "the file is empty", false, 0, false},
    };
    // clang-format on
}

// The messages are compared as whole strings, so a change of wording or of singular and plural in
// InspectBitmap has to be made in the table too.
TEST(BitmapInspection, TellsWhatTheModulePassesOverWithoutAWord) {
    for (const InspectionCase &c : InspectionCases()) {
        SCOPED_TRACE(c.name);
        const BitmapInspection inspection = Inspect(c.file);
        EXPECT_EQ(inspection.shortfall, c.shortfall);
        EXPECT_EQ(inspection.noPixelData, c.noPixelData);
        EXPECT_EQ(inspection.cutShort, c.cutShort);
        EXPECT_EQ(inspection.fiveSixFive, c.fiveSixFive);
        EXPECT_EQ(inspection.rowsWithData, c.rowsWithData);
        EXPECT_EQ(inspection.dataFromBottom, c.dataFromBottom);
    }
}

}  // namespace
