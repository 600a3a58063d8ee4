/*
 * Runs fltSave through the harness against a test kernel that holds files in memory, records the
 * calls made to it and can be told to fail a chosen one. A test builds a random image and a set of
 * options, calls SaveImageFile, and then checks the returned outcome (status, host call counts,
 * flags seen, file bytes) together with the kernel's call log. The kernel's state is shared, so
 * loops reset it before each save, and a fault has to be armed after that reset and before the
 * save. Tests that aim a fault from the end, or compare a partial file, first make a clean save of
 * the same image and take their counts and bytes from it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "imgkernel.h"
#include "save_harness.h"
#include "test_kernel.h"
#include "write/rle_encoders.h"

namespace {

using testkernel::Fault;
using testkernel::Service;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t WINDOWS_8BIT_HEADERS = 1078;  // 14 + 40 + 256 x 4

// 5 x 5 pixels at depth 8: rows of 8 bytes, 3 of them filler.
SaveImage StandardImage(int32_t depth = 8, int32_t height = 5) {
    // Five pixels at depth 8 give (5 x 8 + 31) / 32 x 4 = 8 bytes a row, so the default image has
    // 40 bytes of rows. At depth 4 a row is 4 bytes. The literal lengths in EXIT_CASES rest on
    // this width of 5.
    return RandomImage(5, height, depth, 7);
}

// Fields not set here keep the defaults of SaveOptions. The clean saves depend on those defaults
// letting a save run to its end.
SaveOptions Options(int32_t depth, int32_t format) {
    SaveOptions options;
    options.bitsPerPixel = depth;
    options.format = format;
    return options;
}

// Joins the rows in the order given, filler included, which is how an uncompressed file should
// hold them after its headers.
Bytes Concatenated(const std::vector<Bytes> &rows) {
    Bytes all;
    for (const Bytes &row : rows) all.insert(all.end(), row.begin(), row.end());
    return all;
}

// Reads a little-endian value whatever the host's byte order: 4E 04 00 00 gives 0x44E, or 1102.
// The casts come before the shifts so that a high byte of 0x80 or more is not shifted into the
// sign bit of an int. Nothing checks bounds, so the file must reach offset + 3.
uint32_t U32At(const Bytes &file, size_t offset) {
    return static_cast<uint32_t>(file[offset]) | static_cast<uint32_t>(file[offset + 1]) << 8 |
           static_cast<uint32_t>(file[offset + 2]) << 16 | static_cast<uint32_t>(file[offset + 3]) << 24;
}

uint32_t U16At(const Bytes &file, size_t offset) {
    return static_cast<uint32_t>(file[offset]) | static_cast<uint32_t>(file[offset + 1]) << 8;
}

// An RLE file as it stands before its true lengths are set: bfSize and
// biSizeImage count the uncompressed rows of the standard image.
Bytes WithLengthsFirstWritten(Bytes file) {
    // The offsets used here fit the 40-byte info header: width at 18, height at 22, bit count at
    // 28, biSizeImage at 34. A file with the 12-byte core header would be misread. The file comes
    // in by value, so the caller's copy keeps its true lengths.
    const uint32_t offBits = U32At(file, 10);
    // Rows are rounded up to whole 4-byte units. For the standard image at depth 8 this gives 5 x
    // 8 = 40, so bfSize becomes 1078 + 40 = 1118. At depth 4 it gives 5 x 4 = 20, and bfSize
    // becomes 118 + 20 = 138.
    const uint32_t plainRows = U32At(file, 22) * ((U32At(file, 18) * U16At(file, 28) + 31) / 32 * 4);
    for (uint32_t i = 0; i < 4; ++i) {
        file[2 + i] = static_cast<uint8_t>((offBits + plainRows) >> (8 * i));
        file[34 + i] = static_cast<uint8_t>(plainRows >> (8 * i));
    }
    return file;
}

// Checks after each test that no handle was left open and that no bad close was made, so a test
// that opens a file itself, as the RLE comparison does, must close it too.
class FltSave : public ::testing::Test {
protected:
    void SetUp() override { testkernel::Reset(); }
    void TearDown() override {
        EXPECT_EQ(testkernel::OpenHandles(), 0);
        EXPECT_EQ(testkernel::BadCloses(), 0);
    }
};

// Each way out of fltSave, with the kernel's faults and the host's results
// that lead there. The file a failed save leaves is the beginning of the
// file the same save writes when nothing fails.
struct ExitCase {
    const char *name;
    int32_t depth;
    int32_t format;
    // A 0 or a negative value ends the save and becomes its status, while 2 lets the save go on as
    // 1 does. getRow is stricter: a 2 from it stops the save and is returned.
    int32_t prepareResult;
    int32_t stopAtCall;  // getRow call that returns stopResult; -1: none
    int32_t stopResult;
    bool fault;
    Service faultService;
    // Counts from 0 among the calls of faultService. Writes 0 and 1 are the two headers. At depth
    // 8 with format 6, write 2 is the whole colour table and write 3 is the first row. At depth 24
    // there is no table, so write 2 is already the first row.
    int32_t faultNth;  // below 0: counted back from the save's last write (-1)
    Fault faultKind;
    int32_t status;
    bool prepared;       // FltSavePrepare ran, so FltSaveRelease runs once
    bool created;        // the file was created, so it is closed before the release
    // A short write stores one byte less than asked: 14 - 1 = 13 for the file header, and 1078 + 8
    // + 7 = 1093 when the second row is cut. The core format writes its 3-byte colour entries one
    // at a time, so when write 100 fails, 98 entries are in the file: 14 + 12 + 98 x 3 = 320.
    int64_t fileLength;  // bytes left, or one of the two below
    // Counts the getRow call that stopped the save as well. A write fault in the second row
    // therefore gives 2, and a fault in the headers gives 0.
    int32_t rowsAsked;   // -1: not checked
};

// Used where the cut falls in the end-of-bitmap code, whose position depends on how well the
// random rows compress, so no fixed length is given.
constexpr int64_t ALL_BUT_ONE = -1;  // the whole file less its last byte
constexpr int64_t WHOLE = -2;        // the whole file

// clang-format off
const ExitCase EXIT_CASES[] = {
    // name                     depth fmt  prep stop  res   fault  service           nth kind          status                  prep   created len   rows
    {"depth refused",           16,   14,  1,   -1,   0,    false, Service::Write,   0,  Fault::Fail,  FLT_ERR_BITS_PER_PIXEL, false, false, 0,    0},
    {"prepare returns 0",       8,    6,   0,   -1,   0,    false, Service::Write,   0,  Fault::Fail,  0,                      true,  false, 0,    0},
    {"prepare returns -7",      8,    6,   -7,  -1,   0,    false, Service::Write,   0,  Fault::Fail,  -7,                     true,  false, 0,    0},
    {"creation fails",          8,    6,   1,   -1,   0,    true,  Service::Open,    0,  Fault::Fail,  FLT_ERR_CREATE,         true,  false, 0,    0},
    {"file header short",       8,    6,   1,   -1,   0,    true,  Service::Write,   0,  Fault::Short, FLT_ERR_WRITE,          true,  true,  13,   0},
    {"info header short",       8,    6,   1,   -1,   0,    true,  Service::Write,   1,  Fault::Short, FLT_ERR_WRITE,          true,  true,  53,   0},
    {"colour table short",      8,    6,   1,   -1,   0,    true,  Service::Write,   2,  Fault::Short, FLT_ERR_WRITE,          true,  true,  1077, 0},
    {"core colour entry fails", 8,    14,  1,   -1,   0,    true,  Service::Write,   100, Fault::Fail, FLT_ERR_WRITE,          true,  true,  320,  0},
    {"getRow 0 for row 0",      8,    6,   1,   0,    0,    false, Service::Write,   0,  Fault::Fail,  0,                      true,  true,  1078, 1},
    {"getRow 2 for the 4th",    8,    6,   1,   3,    2,    false, Service::Write,   0,  Fault::Fail,  2,                      true,  true,  1102, 4},
    {"getRow -3 for the 5th",   8,    84,  1,   4,    -3,   false, Service::Write,   0,  Fault::Fail,  -3,                     true,  true,  1118, 5},
    {"row write short",         8,    6,   1,   -1,   0,    true,  Service::Write,   4,  Fault::Short, FLT_ERR_WRITE,          true,  true,  1093, 2},
    {"row write fails",         24,   74,  1,   -1,   0,    true,  Service::Write,   2,  Fault::Fail,  FLT_ERR_WRITE,          true,  true,  78,   1},
    {"rle code short",          8,    84,  1,   -1,   0,    true,  Service::Write,   3,  Fault::Short, FLT_ERR_WRITE,          true,  true,  1079, 1},
    {"rle4 code fails",         4,    84,  1,   -1,   0,    true,  Service::Write,   3,  Fault::Fail,  FLT_ERR_WRITE,          true,  true,  118,  1},
    {"end of bitmap short",     8,    84,  1,   -1,   0,    true,  Service::Write,   -3, Fault::Short, FLT_ERR_WRITE,          true,  true,  ALL_BUT_ONE, 5},
    {"final close fails",       8,    6,   1,   -1,   0,    true,  Service::Close,   0,  Fault::Fail,  FLT_ERR_WRITE,          true,  true,  WHOLE, 5},
    {"final close fails, rle",  4,    84,  1,   -1,   0,    true,  Service::Close,   0,  Fault::Fail,  FLT_ERR_WRITE,          true,  true,  WHOLE, 5},
    {"prepare returns 2",       8,    6,   2,   -1,   0,    false, Service::Write,   0,  Fault::Fail,  FLT_OK,                 true,  true,  WHOLE, 5},
    {"all rows written",        8,    6,   1,   -1,   0,    false, Service::Write,   0,  Fault::Fail,  FLT_OK,                 true,  true,  WHOLE, 5},
};
// clang-format on

TEST_F(FltSave, EveryWayOutReleasesOnceAfterTheCloseAndLeavesThePartFile) {
    for (const ExitCase &c : EXIT_CASES) {
        SCOPED_TRACE(c.name);
        const SaveImage image = StandardImage(c.depth);
        SaveOptions options = Options(c.depth, c.format);

        // The clean save comes first because it supplies the number of writes and the bytes that
        // the partial file is compared with. The write count must be read before the next reset.
        testkernel::Reset();
        const SaveOutcome whole = SaveImageFile(image, options);
        const uint32_t writes = static_cast<uint32_t>(testkernel::AmountsOf(Service::Write).size());
        const int64_t wholeLength = static_cast<int64_t>(whole.file.size());

        options.prepareResult = c.prepareResult;
        options.stopAtCall = c.stopAtCall;
        options.stopResult = c.stopResult;
        testkernel::Reset();
        // A negative faultNth becomes a position from the start: with N writes in the clean save,
        // -3 selects number N - 3. In an RLE save the last two writes set bfSize and biSizeImage,
        // so that one is the end-of-bitmap code.
        if (c.fault)
            testkernel::FailService(c.faultService,
                                    c.faultNth >= 0 ? static_cast<uint32_t>(c.faultNth)
                                                    : writes - static_cast<uint32_t>(-c.faultNth),
                                    c.faultKind);
        const SaveOutcome outcome = SaveImageFile(image, options);

        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.prepareCalls, c.prepared ? 1 : 0);
        EXPECT_EQ(outcome.releaseCalls, c.prepared ? 1 : 0);
        EXPECT_TRUE(outcome.argumentsPassedThrough);
        if (c.prepared) {
            // The close counts even when it reports a failure. The cases with a failing close
            // still expect exactly one, so a failed close must not be tried again.
            EXPECT_EQ(outcome.closesBeforeRelease, c.created ? 1 : 0);
            // Equal counts mean that the kernel was not called again once the release had run. A
            // failed creation meets this too, as its open comes before the release.
            EXPECT_EQ(outcome.kernelCallsBeforeRelease, outcome.kernelCalls) << "the release is the last act";
        } else {
            EXPECT_EQ(outcome.kernelCalls, 0u) << "nothing reaches the kernel";
        }
        if (c.rowsAsked >= 0) {
            EXPECT_EQ(outcome.getRowCalls, c.rowsAsked);
        }
        EXPECT_EQ(outcome.fileExists, c.created);
        if (!c.created) continue;
        const int64_t length = c.fileLength == WHOLE         ? wholeLength
                               : c.fileLength == ALL_BUT_ONE ? wholeLength - 1
                                                             : c.fileLength;
        // Must hold before the bytes are compared: std::equal gets no end for its second range, so
        // a file longer than the clean one would make it read past that end.
        ASSERT_EQ(static_cast<int64_t>(outcome.file.size()), length);
        // An RLE file's lengths are set only once its last code is written.
        const bool lengthsSet = c.format != FLT_FMT_BMP_RLE || c.status == FLT_OK || c.faultService == Service::Close;
        // A save that fails at the closing step has already set its lengths and is compared with
        // the finished file. The patched copy is a temporary, but it lives until the whole
        // expression is done, so its iterator stays valid during the comparison.
        EXPECT_TRUE(lengthsSet ? std::equal(outcome.file.begin(), outcome.file.end(), whole.file.begin())
                               : std::equal(outcome.file.begin(), outcome.file.end(),
                                            WithLengthsFirstWritten(whole.file).begin()));
    }
}

TEST_F(FltSave, FailsToCreateWithoutWritingOrClosing) {
    testkernel::FailService(Service::Open, 0, Fault::Fail);
    const SaveOutcome outcome = SaveImageFile(StandardImage(), Options(8, FLT_FMT_BMP));
    ASSERT_EQ(outcome.status, FLT_ERR_CREATE);
    for (const testkernel::Call &call : testkernel::Calls()) EXPECT_EQ(call.service, Service::Open);
}

TEST_F(FltSave, CreatesTheFileForWritingAndEmptiesAnOldOne) {
    // The old file is longer than the 1078 + 40 = 1118 bytes of the new one, so a save that did
    // not empty it would leave a tail and fail the size check. The name has to be the one the
    // harness saves under, or the old file plays no part.
    testkernel::AddFile("saved.bmp", Bytes(5000, 0x77));
    const SaveOutcome outcome = SaveImageFile(StandardImage(), Options(8, FLT_FMT_BMP));
    ASSERT_EQ(outcome.status, FLT_OK);
    // Taking the front of the log also requires the open to be the first kernel call of the save.
    // For an open, the values in amount and origin describe how the file is opened.
    const testkernel::Call open = testkernel::Calls().front();
    EXPECT_EQ(open.service, Service::Open);
    EXPECT_EQ(open.amount, 0x8302u);
    EXPECT_EQ(open.origin, 0x80);
    EXPECT_EQ(outcome.file.size(), WINDOWS_8BIT_HEADERS + 5 * 8);
}

TEST_F(FltSave, DepthTestDecidesBeforeAnythingElse) {
    const int32_t depths[] = {-1, 0, 1, 2, 4, 8, 15, 16, 24, 32, 33};
    // The last two are not named formats. They are expected to follow the rule of the OS/2
    // formats: depths 1, 4, 8 and 24 pass, 16 and 32 do not.
    const int32_t formats[] = {FLT_FMT_BMP, FLT_FMT_OS2_BMP, FLT_FMT_OS2_BMP2, FLT_FMT_BMP_RLE, 99, 0};
    for (int32_t depth : depths) {
        for (int32_t format : formats) {
            bool accepted = false;
            switch (depth) {
                case 4:
                case 8: accepted = true; break;
                case 1:
                case 24: accepted = format != FLT_FMT_BMP_RLE; break;  // RLE needs 4- or 8-bit pixels
                case 16:
                case 32: accepted = format == FLT_FMT_BMP; break;
                default: break;
            }
            SCOPED_TRACE(::testing::Message() << "depth " << depth << ", format " << format);
            testkernel::Reset();
            // A depth to be refused goes into the options alone. The image is built at depth 8,
            // since values such as -1 or 33 describe no usable image.
            const int32_t imageDepth = accepted ? depth : 8;
            SaveOptions options = Options(depth, format);
            options.flags = 0x5;
            const SaveOutcome outcome = SaveImageFile(RandomImage(3, 2, imageDepth, 1), options);
            if (accepted) {
                EXPECT_EQ(outcome.status, FLT_OK);
                EXPECT_EQ(outcome.prepareCalls, 1);
                EXPECT_EQ(outcome.releaseCalls, 1);
                EXPECT_EQ(outcome.getRowCalls, 2);
                EXPECT_TRUE(outcome.fileExists);
            } else {
                EXPECT_EQ(outcome.status, FLT_ERR_BITS_PER_PIXEL);
                EXPECT_EQ(outcome.prepareCalls + outcome.getRowCalls + outcome.releaseCalls, 0);
                EXPECT_EQ(outcome.kernelCalls, 0u);
                EXPECT_FALSE(outcome.fileExists);
                EXPECT_EQ(outcome.flagsAfterSave, 0x5u) << "a refused save leaves the flags word alone";
            }
        }
    }
}

// The flag is 0x1000, added for depths above 8 without touching the other bits: 0x800F becomes
// 0x900F. At depth 8 a 0x1000 that the caller had set stays set, so the bit alone does not prove a
// deep image.
TEST_F(FltSave, DeepFlagIsSetBeforePrepareAndNeverCleared) {
    struct FlagCase {
        int32_t depth;
        uint32_t flags;
        uint32_t seen;
    };
    const FlagCase cases[] = {
        {24, 0x0, 0x1000},   {16, 0x0, 0x1000}, {32, 0x0, 0x1000}, {24, 0x800F, 0x900F},
        {8, 0x1000, 0x1000}, {8, 0x5, 0x5},     {4, 0x0, 0x0},     {1, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const FlagCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << "depth " << c.depth << ", flags " << c.flags);
        testkernel::Reset();
        SaveOptions options = Options(c.depth, FLT_FMT_BMP);
        options.flags = c.flags;
        const SaveOutcome outcome = SaveImageFile(RandomImage(2, 2, c.depth, 3), options);
        ASSERT_EQ(outcome.status, FLT_OK);
        EXPECT_EQ(outcome.flagsSeenByPrepare, c.seen);
        // The image has two rows, so two equal values show that the word did not change between
        // the requests.
        EXPECT_EQ(outcome.flagsSeenByGetRow, (std::vector<uint32_t>{c.seen, c.seen}));
        EXPECT_EQ(outcome.flagsAfterSave, c.seen);
    }
}

TEST_F(FltSave, FlagsWordIsReadAgainBeforeEveryRow) {
    SaveOptions options = Options(24, FLT_FMT_BMP);
    options.flags = 0x1;
    // The host changes the flags during the save, so a driver that kept its own copy would pass
    // old values on. Prepare sees 0x1 | 0x1000 = 0x1001 and sets 0x40, so row 0 sees 0x1041. Each
    // request then adds 0x10000 after recording what it saw, giving 0x11041 and 0x21041.
    options.flagsSetByPrepare = 0x40;
    options.flagsAddedPerRow = 0x10000;
    const SaveOutcome outcome = SaveImageFile(RandomImage(4, 3, 24, 5), options);
    ASSERT_EQ(outcome.status, FLT_OK);
    EXPECT_EQ(outcome.flagsSeenByPrepare, 0x1001u);
    EXPECT_EQ(outcome.flagsSeenByGetRow, (std::vector<uint32_t>{0x1041, 0x11041, 0x21041}));
}

TEST_F(FltSave, RowsAreAskedForBottomRowFirst) {
    const SaveImage image = StandardImage(8, 3);
    // Only the exact bottom-left value means that row 0 is the bottom row. Any other value listed,
    // negative or huge, counts rows from the top, so the highest number is asked for first.
    for (int32_t origin : {FLT_ORIGIN_BOTTOM_LEFT, 0, 1, 3, -1, INT32_MAX}) {
        SCOPED_TRACE(::testing::Message() << "row origin " << origin);
        testkernel::Reset();
        SaveOptions options = Options(8, FLT_FMT_BMP);
        options.rowOrigin = origin;
        const SaveOutcome outcome = SaveImageFile(image, options);
        ASSERT_EQ(outcome.status, FLT_OK);
        const bool bottomFirst = origin == FLT_ORIGIN_BOTTOM_LEFT;
        const std::vector<int32_t> order = bottomFirst ? std::vector<int32_t>{0, 1, 2} : std::vector<int32_t>{2, 1, 0};
        EXPECT_EQ(outcome.rowsAsked, order);
        // Each row goes to the file unchanged, filler included, as it was asked for.
        const Bytes rows(outcome.file.begin() + WINDOWS_8BIT_HEADERS, outcome.file.end());
        // The row data is looked up by the numbers asked for, so this ties the order of the
        // requests to the order in the file.
        EXPECT_EQ(rows, Concatenated({image.rows[order[0]], image.rows[order[1]], image.rows[order[2]]}));
        // Headers, colour table and rows each go out in a single write, which the fault positions
        // in EXIT_CASES also depend on.
        EXPECT_EQ(testkernel::AmountsOf(Service::Write), (std::vector<uint32_t>{14, 40, 1024, 8, 8, 8}));
    }
}

TEST_F(FltSave, NoRowsForHeightZeroOrBelow) {
    for (int32_t height : {0, -3}) {
        for (int32_t format : {FLT_FMT_BMP, FLT_FMT_BMP_RLE}) {
            SCOPED_TRACE(::testing::Message() << "height " << height << ", format " << format);
            testkernel::Reset();
            SaveImage image = StandardImage();
            // Changed after the image is built, so five rows of data still exist and zero getRow
            // calls must come from the height alone.
            image.height = height;
            const SaveOutcome outcome = SaveImageFile(image, Options(8, format));
            EXPECT_EQ(outcome.status, FLT_OK);
            EXPECT_EQ(outcome.getRowCalls, 0);
            EXPECT_EQ(outcome.releaseCalls, 1);
            // An RLE file without rows still gets its end-of-bitmap code, 00 01, so it is 1080
            // bytes long instead of 1078.
            const size_t end = format == FLT_FMT_BMP_RLE ? WINDOWS_8BIT_HEADERS + 2 : WINDOWS_8BIT_HEADERS;
            ASSERT_EQ(outcome.file.size(), end);
            // The height goes into the header unchanged. The cast back to a signed type is what
            // makes -3 comparable.
            EXPECT_EQ(static_cast<int32_t>(U32At(outcome.file, 22)), height);
            if (format == FLT_FMT_BMP_RLE) {
                EXPECT_EQ(Bytes(outcome.file.end() - 2, outcome.file.end()), (Bytes{0x00, 0x01}));
            }
        }
    }
}

TEST_F(FltSave, EveryOtherFormatCodeWritesTheLongHeader) {
    const SaveImage image = StandardImage();
    // Unknown codes are not refused at this depth. They produce the same file as FLT_FMT_OS2_BMP2.
    for (int32_t format : {FLT_FMT_OS2_BMP2, 99, 0, -1, 85}) {
        SCOPED_TRACE(::testing::Message() << "format " << format);
        testkernel::Reset();
        const SaveOutcome outcome = SaveImageFile(image, Options(8, format));
        ASSERT_EQ(outcome.status, FLT_OK);
        const Bytes &file = outcome.file;
        // 78 is the 14-byte file header plus the 64-byte long header, and 1024 is 256 entries of 4
        // bytes, so the rows begin at 1102 and the file ends at 1142.
        ASSERT_EQ(file.size(), 78u + 1024u + 5u * 8u);
        EXPECT_EQ(U32At(file, 10), 1102u);  // bfOffBits
        EXPECT_EQ(U32At(file, 14), 64u);    // cbFix
        EXPECT_EQ(U32At(file, 30), 0u);     // ulCompression
        EXPECT_EQ(U32At(file, 34), 40u);    // cbImage
        EXPECT_EQ(Bytes(file.begin() + 78, file.begin() + 1102), image.colours)
            << "4-byte entries as the host gave them";
        EXPECT_EQ(testkernel::AmountsOf(Service::Write), (std::vector<uint32_t>{14, 64, 1024, 8, 8, 8, 8, 8}));
    }
}

TEST_F(FltSave, CoreFormatAt24BitsHasNoColourTable) {
    const SaveImage image = RandomImage(3, 2, 24, 9);
    const SaveOutcome outcome = SaveImageFile(image, Options(24, FLT_FMT_OS2_BMP));
    ASSERT_EQ(outcome.status, FLT_OK);
    const Bytes &file = outcome.file;
    // 26 is 14 + 12, and the rows follow at once. Three pixels of 3 bytes make 9, padded to 12.
    ASSERT_EQ(file.size(), 26u + 2u * 12u);
    EXPECT_EQ(U32At(file, 10), 26u);
    EXPECT_EQ(U32At(file, 14), 12u);
    // At 24 and not at 28 as in the info header, because the core header holds width and height in
    // 16 bits each.
    EXPECT_EQ(U16At(file, 24), 24u);  // bcBitCount
    EXPECT_EQ(Bytes(file.begin() + 26, file.end()), Concatenated(image.rows));
}

TEST_F(FltSave, RleFileIsTheRowsCodesThenTheEndOfBitmapCode) {
    for (int32_t depth : {8, 4}) {
        SCOPED_TRACE(::testing::Message() << "depth " << depth);
        testkernel::Reset();
        SaveImage image = RandomImage(9, 4, depth, 11);
        // Random rows seldom hold long runs, so this one makes sure that run codes are covered. At
        // depth 4 the byte 0x33 is two pixels of colour 3, so the row is one run at both depths.
        image.rows[1].assign(image.rows[1].size(), 0x33);  // a row of one long run
        const SaveOutcome outcome = SaveImageFile(image, Options(depth, FLT_FMT_BMP_RLE));
        ASSERT_EQ(outcome.status, FLT_OK);
        const uint32_t offBits = depth == 8 ? 1078u : 118u;
        EXPECT_EQ(U32At(outcome.file, 10), offBits);
        EXPECT_EQ(U32At(outcome.file, 30), depth == 8 ? 1u : 2u);  // biCompression

        Bytes expected;
        for (const Bytes &row : image.rows) {
            // The expected codes come from calling the encoders directly, one row at a time into a
            // scratch file. Resetting the kernel here does no harm, because the saved file's bytes
            // are already held in outcome. The loop takes the rows in stored order and so relies
            // on the default row origin asking for row 0 first.
            testkernel::Reset();
            int32_t handle = KernelOpenFile("row", KERNEL_OPEN_WRITE, KERNEL_MODE_WRITE);
            uint32_t written = 0;
            // The width is given in pixels, 9, so the filler at the end of the stored row must not
            // be encoded.
            ASSERT_EQ(depth == 8 ? EncodeRle8Row(handle, row.data(), 9, &written)
                                 : EncodeRle4Row(handle, row.data(), 9, &written),
                      FLT_OK);
            KernelCloseFile(handle);
            const Bytes codes = testkernel::FileBytes("row");
            expected.insert(expected.end(), codes.begin(), codes.end());
        }
        expected.push_back(0x00);
        expected.push_back(0x01);
        EXPECT_EQ(Bytes(outcome.file.begin() + offBits, outcome.file.end()), expected);
    }
}

// A compressed file's length is known only after its last code: bfSize and
// biSizeImage are set then, and an output that cannot seek keeps the values
// first written (the uncompressed sizes).
TEST_F(FltSave, RleFileStatesItsTrueLengths) {
    struct LengthCase {
        const char *name;
        int32_t depth;
        int32_t width;
        bool fault;
        Service service;
        // Counted from the end because the number of code writes depends on the image. A clean
        // save seeks twice, so 2 selects index 0, the seek to bfSize. Of the writes, 2 selects the
        // one for bfSize and 1 the one for biSizeImage.
        int32_t nthFromEnd;  // 1: the service's last call in a clean save
        Fault kind;
        int32_t status;
        bool trueLengths;  // else the lengths first written
    };
    // clang-format off
    const LengthCase cases[] = {
        {"rle8",                      8, 9,  false, Service::Seek,  1, Fault::Fail,      FLT_OK,        true},
        {"rle4, odd width",           4, 9,  false, Service::Seek,  1, Fault::Fail,      FLT_OK,        true},
        {"rle4, codes outgrow rows",  4, 40, false, Service::Seek,  1, Fault::Fail,      FLT_OK,        true},
        {"seek to bfSize refused",    8, 9,  true,  Service::Seek,  2, Fault::Fail,      FLT_OK,        false},
        {"seek lands elsewhere",      4, 9,  true,  Service::Seek,  2, Fault::Elsewhere, FLT_OK,        false},
        {"bfSize write short",        8, 9,  true,  Service::Write, 2, Fault::Short,     FLT_ERR_WRITE, false},
        {"biSizeImage write fails",   4, 9,  true,  Service::Write, 1, Fault::Fail,      FLT_ERR_WRITE, false},
    };
    // clang-format on
    for (const LengthCase &c : cases) {
        SCOPED_TRACE(c.name);
        const SaveImage image = RandomImage(c.width, 5, c.depth, 23);
        const SaveOptions options = Options(c.depth, FLT_FMT_BMP_RLE);
        testkernel::Reset();
        const SaveOutcome clean = SaveImageFile(image, options);
        ASSERT_EQ(clean.status, FLT_OK);
        uint32_t calls = 0;
        // The comparison adds 1 for each call of the service to be failed and 0 for others, giving
        // the total that nthFromEnd is subtracted from.
        for (const testkernel::Call &call : testkernel::Calls()) calls += call.service == c.service;

        testkernel::Reset();
        if (c.fault) testkernel::FailService(c.service, calls - static_cast<uint32_t>(c.nthFromEnd), c.kind);
        const SaveOutcome outcome = SaveImageFile(image, options);
        // A seek that is refused or ends at the wrong place is not an error: the file is complete
        // apart from its lengths. A failed write is one, even in this last step.
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.releaseCalls, 1);
        EXPECT_EQ(outcome.closesBeforeRelease, 1);
        EXPECT_EQ(outcome.kernelCallsBeforeRelease, outcome.kernelCalls) << "the release is the last act";

        const Bytes &file = outcome.file;
        // Setting the lengths overwrites bytes inside the headers, so the file's size is the same
        // whether that step works or not.
        ASSERT_EQ(file.size(), clean.file.size()) << "every code was written";
        const uint32_t offBits = U32At(file, 10);
        const uint32_t plainRows = 5u * static_cast<uint32_t>(image.bytesPerLine);
        if (c.trueLengths) {
            EXPECT_EQ(U32At(file, 2), file.size());
            EXPECT_EQ(U32At(file, 34), file.size() - offBits);
            // The seeks must go to bfSize at 2 and then to biSizeImage at 34, in that order.
            EXPECT_EQ(testkernel::AmountsOf(Service::Seek), (std::vector<uint32_t>{2, 34}));
        } else if (c.status == FLT_OK) {
            // Neither length may change once the first seek fails. Cases with a failed write are
            // left out of this check, as a short write may have changed part of bfSize.
            EXPECT_EQ(U32At(file, 2), offBits + plainRows);
            EXPECT_EQ(U32At(file, 34), plainRows);
        }
        // Starts just after biSizeImage, at 34 + 4, so the comparison covers the rest of the info
        // header, the colour table and the codes, but not the fields that may differ.
        EXPECT_TRUE(std::equal(file.begin() + 38, file.end(), clean.file.begin() + 38));
    }
}

TEST_F(FltSave, RowDescriptionFillsTheHeadersAndTheRequestCountsTheRows) {
    // A row description whose bytes per line differ from the stored row
    // length: the driver writes what it says, and converts nothing.
    SaveImage image = RandomImage(5, 2, 8, 13);
    // Five pixels at depth 8 need just 8 bytes, so 12 cannot come from the width. The rows are
    // lengthened to match, with a visible value in the extra bytes to show that they reach the
    // file.
    image.bytesPerLine = 12;
    for (Bytes &row : image.rows) row.resize(12, 0xC3);
    image.xResolution = 300;
    image.yResolution = 0;
    const SaveOutcome outcome = SaveImageFile(image, Options(8, FLT_FMT_BMP));
    ASSERT_EQ(outcome.status, FLT_OK);
    const Bytes &file = outcome.file;
    // Taken from the stated row length, 2 x 12 = 24. Working it out from the width would give 2 x
    // 8 = 16.
    EXPECT_EQ(U32At(file, 34), 24u);     // biSizeImage
    // 300 dots per inch is 300 / 0.0254 = 11811.02 per metre, stored as a whole number. A
    // resolution of 0 stays 0 and no default takes its place.
    EXPECT_EQ(U32At(file, 38), 11811u);  // biXPelsPerMeter
    EXPECT_EQ(U32At(file, 42), 0u);      // biYPelsPerMeter
    EXPECT_EQ(Bytes(file.begin() + WINDOWS_8BIT_HEADERS, file.end()), Concatenated(image.rows));
}

}  // namespace
