// The shared library and the reference kernel on real files: every variant
// the module reads, delivered rows compared with the rows the tests compute
// themselves; identification; loads on several threads at once.
#include <gtest/gtest.h>

#include <thread>

#include "bmpfilter.h"
#include "imgkernel.h"
#include "imgkernel_extras.h"
#include "reference_images.h"

namespace {

using Rows = std::vector<std::vector<uint8_t>>;

struct Loaded {
    int32_t status;
    FltBitmap bitmap;
    Rows rows;
};

// Keeps each row as the kernel's record says it is stored.
int32_t FLT_CALL Collect(void *, FltBitmap *bitmap, uint8_t *row, uint32_t, int32_t, int32_t, void *data) {
    // Copies the whole stored row, padding included. A row of 13 pixels at 24 bits uses 39 bytes
    // but keeps 40, so the last byte must match the zero that PackRow puts there.
    static_cast<Rows *>(data)->emplace_back(row, row + bitmap->bytesPerLine);
    return FLT_OK;
}

// The record starts with depth 24 and colour order 9, so a load that left either alone is noticed:
// the tests expect the file's own depth and a colour order of 1 or 0. The request points into
// `path` and `loaded`, which both outlive the call to fltLoad.
Loaded Load(const std::string &path, uint32_t readBufferSize = 65536) {
    Loaded loaded{0, {}, {}};
    loaded.bitmap.bitsPerPixel = 24;
    loaded.bitmap.colorOrder = 9;
    FltLoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &loaded.bitmap;
    request.rowCallback = Collect;
    request.callbackData = &loaded.rows;
    request.readBufferSize = readBufferSize;
    loaded.status = fltLoad(&request);
    return loaded;
}

// Each test gets a fresh directory. TearDown removes it even when an ASSERT ends the test early,
// so test bodies do no clean-up of files.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override { dir = MakeTempDir(); }
    void TearDown() override { RemoveTree(dir); }
    std::string Write(const std::string &name, const std::vector<uint8_t> &bytes) {
        std::string path = dir + "/" + name;
        WriteFile(path, bytes);
        return path;
    }
    std::string dir;
};

TEST_F(EndToEnd, EveryVariantLoadsTheRowsItHolds) {
    int n = 0;
    for (const Variant &v : EveryReadableVariant()) {
        SCOPED_TRACE(v.name);
        std::string path = Write("v" + std::to_string(n++) + ".bmp", BuildBmp(v.file));
        // Sampled before the three loads, so a block that any of them keeps shows up as a higher
        // count below.
        int32_t blocksBefore = KernelLiveBlockCount();
        // The buffer size must not change the result. An 8-bit row of 13 pixels is stored in 16
        // bytes, so a 7-byte buffer cannot hold one whole row, and 0 must still deliver all of
        // them.
        for (uint32_t readBufferSize : {65536u, 7u, 0u}) {
            Loaded loaded = Load(path, readBufferSize);
            // An assertion rather than an expectation, because the palette checks below need the
            // record of a load that succeeded.
            ASSERT_EQ(loaded.status, FLT_OK) << readBufferSize;
            EXPECT_EQ(loaded.rows, v.expected) << "read buffer " << readBufferSize;
            EXPECT_EQ(loaded.bitmap.width, v.image.width);
            EXPECT_EQ(loaded.bitmap.height, v.image.height);
            EXPECT_EQ(loaded.bitmap.bitsPerPixel, static_cast<int32_t>(v.image.depth));
            EXPECT_EQ(loaded.bitmap.rowOrigin, FLT_ORIGIN_BOTTOM_LEFT);
            EXPECT_EQ(loaded.bitmap.colorOrder, v.image.depth > 8 ? 1 : 0);
            if (v.image.depth <= 8) {
                int32_t count = 0;
                const uint8_t *entries = KernelPaletteEntries(loaded.bitmap.palette, &count);
                ASSERT_EQ(count, 1 << v.image.depth);
                uint32_t last = RampPalette(1u << v.image.depth).back();
                // Entries are four bytes with red at offset 2. At depth 4 the last entry is i =
                // 15, so red is 15 and is read from byte 4 * 15 + 2 = 62.
                EXPECT_EQ(entries[4 * (count - 1) + 2], (last >> 16) & 0xFF) << "red of the last entry";
                // The palette outlives the load and belongs to the host, so the test destroys it,
                // once its entries have been read.
                EXPECT_EQ(KernelDestroyPalette(loaded.bitmap.palette), 0);
            }
            EXPECT_EQ(KernelLiveBlockCount(), blocksBefore) << "blocks left behind";
            EXPECT_EQ(KernelOpenFileCount(), 0) << "file left open";
        }
    }
}

TEST_F(EndToEnd, ResolutionsArriveInDotsPerInch) {
    Variant v = EveryReadableVariant().front();
    Loaded loaded = Load(Write("res.bmp", BuildBmp(v.file)));
    ASSERT_EQ(loaded.status, FLT_OK);
    // The first variant stores 2835 by 3780 pixels per metre. Multiplied by 0.0254 that is 72.009
    // and 96.012, which must arrive as 72 and 96.
    EXPECT_EQ(loaded.bitmap.xResolution, 72);
    EXPECT_EQ(loaded.bitmap.yResolution, 96);
}

TEST_F(EndToEnd, IdentifiesRealFiles) {
    for (const Variant &v : EveryReadableVariant()) {
        SCOPED_TRACE(v.name);
        std::string path = Write("info.bmp", BuildBmp(v.file));
        int32_t handle = KernelOpenFile(path.c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READ);
        ASSERT_GE(handle, 0);
        FltFileInfo info{};
        FltInfoQuery query{};
        query.fileHandle = handle;
        query.fileInfo = &info;
        int32_t status = fltInfo(&query);
        // fltInfo works on a handle the caller opened and leaves it open. Closing comes before the
        // assertions on the status, so a failing one cannot leave the file open for later tests.
        EXPECT_EQ(KernelCloseFile(handle), 0);
        // Depths 16 and 32 need the Windows layout, while the other depths are admitted under any
        // of the three.
        bool admitted = v.image.depth != 16 && v.image.depth != 32 ? true : v.file.layout == Layout::Windows;
        ASSERT_EQ(status, admitted ? FLT_OK : FLT_NOT_RECOGNISED);
        EXPECT_EQ(info.width, v.image.width);
        EXPECT_EQ(info.height, v.file.height) << "the header's height, negative for rows stored top row first";
        if (!admitted) continue;
        int32_t format = v.file.layout == Layout::Windows ? FLT_FMT_BMP
                         : v.file.layout == Layout::Core  ? FLT_FMT_OS2_BMP
                                                          : FLT_FMT_OS2_BMP2;
        EXPECT_EQ(info.format, format);
        uint32_t stride = StoredRowBytes(static_cast<uint32_t>(v.image.width), v.image.depth);
        // The product takes the sign of the header's height. For 13 pixels at 8 bits stored top
        // row first, 16 * (uint32_t)-5 wraps and converts back to -80; the bottom-up file gives
        // 80.
        EXPECT_EQ(info.uncompressedSize, static_cast<int32_t>(stride * static_cast<uint32_t>(v.file.height)));
    }
}

TEST_F(EndToEnd, ANonBitmapFileIsRefusedAndAMissingOneCannotBeOpened) {
    Loaded loaded = Load(Write("text.bmp", {'h', 'e', 'l', 'l', 'o', '\n'}));
    EXPECT_EQ(loaded.status, FLT_ERR_FORMAT);
    EXPECT_EQ(Load(dir + "/missing.bmp").status, FLT_ERR_OPEN);
    EXPECT_EQ(Load(dir).status, FLT_ERR_OPEN) << "a directory is not opened";
    // None of the three refused loads may leave a handle behind, including the text file, which is
    // opened before its content is refused.
    EXPECT_EQ(KernelOpenFileCount(), 0);
}

// Threads started after the module was loaded get no attach notification on
// Linux: each obtains its record at its first compressed load, and the
// record is freed when the thread ends.
TEST_F(EndToEnd, ThreadsDecodingAtOnceGetTheRowsOfOneThreadAlone) {
    std::vector<Variant> variants = EveryReadableVariant();
    std::vector<std::string> paths;
    std::vector<Rows> alone;
    for (size_t i = 0; i < variants.size(); ++i) {
        paths.push_back(Write("t" + std::to_string(i) + ".bmp", BuildBmp(variants[i].file)));
        // Loaded on this thread before any other starts, these rows are what every concurrent load
        // is compared with.
        alone.push_back(Load(paths.back()).rows);
    }
    int32_t blocksBefore = KernelLiveBlockCount();
    std::vector<std::thread> threads;
    // One slot per thread: each thread writes its own element and the vector is not resized, so no
    // lock is needed.
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Neighbouring threads overlap: thread 0 takes files 0 to 19 and thread 1 files 7
                // to 26. With 64 variants thread 7 starts at 49 and wraps to finish at 68 % 64 =
                // 4. The compressed files are 6, 7, 38 and 39, so changing this formula or the
                // order of the variants changes which threads obtain a record.
                size_t i = static_cast<size_t>(t * 7 + round) % paths.size();
                Loaded loaded = Load(paths[i], t % 2 == 0 ? 65536 : 5);
                if (loaded.status != FLT_OK || loaded.rows != alone[i]) ++mismatches[static_cast<size_t>(t)];
            }
        });
    }
    // The threads use this function's locals by reference, so they must end before it returns.
    // Joining also has to come before the mismatches are read and the blocks counted, as a record
    // is freed at the end of its thread.
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
    EXPECT_EQ(KernelLiveBlockCount(), blocksBefore) << "each ended thread's record is freed";
}

}  // namespace
