// Loads running on several threads at once, each thread with its own RLE
// decoder state, give the rows that the same loads give on one thread alone.
// The RLE streams carry state from row to row (deltas that skip rows and
// resume at a column, an end of bitmap before the last rows), and the row
// callback yields after every row, so that a state shared between threads
// would show as wrong rows.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bmp_builder.h"
#include "module/dll_main.h"
#include "module_harness.h"
#include "test_kernel.h"

namespace {

using Rows = std::vector<std::vector<uint8_t>>;

constexpr int32_t WIDTH = 64;
constexpr int32_t HEIGHT = 40;
constexpr int THREADS = 6;
constexpr int ROUNDS = 6;

struct Loaded {
    int32_t status = 0;
    Rows rows;
};

int32_t FLT_CALL KeepRowAndYield(void *, FltBitmap *bitmap, uint8_t *row, uint32_t, int32_t, int32_t, void *data) {
    static_cast<Rows *>(data)->emplace_back(row, row + bitmap->bytesPerLine);
    std::this_thread::yield();
    return FLT_OK;
}

Loaded LoadRows(const std::string &name, uint32_t readBufferSize) {
    Loaded loaded;
    FltBitmap bitmap{};
    bitmap.bitsPerPixel = 8;
    FltLoadRequest request{};
    request.fileName = name.c_str();
    request.bitmap = &bitmap;
    request.rowCallback = KeepRowAndYield;
    request.callbackData = &loaded.rows;
    request.readBufferSize = readBufferSize;
    loaded.status = fltLoad(&request);
    return loaded;
}

uint32_t NextRandom(uint32_t *seed) {
    *seed = *seed * 1103515245u + 12345u;
    return (*seed >> 16) & 0xFF;
}

// An RLE stream of encoded runs, absolute runs (with and without a pad byte)
// and deltas within a row; every seventh row ends with a delta two rows on,
// and the last two rows are left to the end-of-bitmap code.
std::vector<uint8_t> RleStream(uint32_t pixelsPerByte, uint32_t seed) {
    ByteWriter w;
    for (int32_t row = 0; row < HEIGHT - 2; ++row) {
        w.u8(1 + NextRandom(&seed) % 9).u8(NextRandom(&seed));
        uint32_t pixels = 3 + NextRandom(&seed) % 6;
        uint32_t bytes = (pixels + pixelsPerByte - 1) / pixelsPerByte;
        w.u8(0).u8(pixels);
        for (uint32_t i = 0; i < bytes; ++i) w.u8(NextRandom(&seed));
        if (bytes % 2 != 0) w.u8(0);
        w.u8(0).u8(2).u8(2).u8(0);
        w.u8(1 + NextRandom(&seed) % 9).u8(NextRandom(&seed));
        if (row % 7 == 3 && row + 2 < HEIGHT - 2) {
            w.u8(0).u8(2).u8(5).u8(2);
            ++row;
        } else {
            w.u8(0).u8(0);
        }
    }
    return w.u8(0).u8(1).bytes;
}

std::vector<uint8_t> RleFile(uint32_t depth, uint32_t seed) {
    BmpFixture f;
    f.width = WIDTH;
    f.height = HEIGHT;
    f.depth = depth;
    f.compression = depth == 8 ? 1 : 2;
    f.palette = RampPalette(1u << depth);
    f.pixels = RleStream(depth == 8 ? 1 : 2, seed);
    return BuildBmp(f);
}

std::vector<uint8_t> PlainFile(uint32_t depth, uint32_t seed) {
    BmpFixture f;
    f.width = WIDTH;
    f.height = HEIGHT;
    f.depth = depth;
    if (depth <= 8) f.palette = RampPalette(1u << depth);
    f.pixels.resize(StoredRowBytes(WIDTH, depth) * HEIGHT);
    for (uint8_t &byte : f.pixels) byte = static_cast<uint8_t>(NextRandom(&seed));
    return BuildBmp(f);
}

bool HasPixels(const Rows &rows) {
    for (const auto &row : rows) {
        for (uint8_t byte : row) {
            if (byte != 0) return true;
        }
    }
    return false;
}

// Holds every thread until all are attached, so that their loads overlap.
struct StartGate {
    std::mutex lock;
    std::condition_variable opened;
    int waiting = 0;

    void ArriveAndWait() {
        std::unique_lock<std::mutex> guard(lock);
        if (++waiting == THREADS) opened.notify_all();
        opened.wait(guard, [this] { return waiting == THREADS; });
    }
};

struct ThreadReport {
    int32_t attachResult = 0;
    int mismatches = 0;
};

// Each thread gets its record at its attach and gives it back at its detach.
void RunLoads(int t, const std::vector<std::string> &names, const std::vector<Loaded> &alone, StartGate *gate,
              ThreadReport *report) {
    report->attachResult = DllMain(nullptr, FLT_DLL_THREAD_ATTACH, nullptr);
    gate->ArriveAndWait();
    for (int round = 0; round < ROUNDS; ++round) {
        size_t i = static_cast<size_t>(t + round) % names.size();
        Loaded loaded = LoadRows(names[i], round % 2 == 0 ? 4096 : 7);
        if (loaded.status != alone[i].status || loaded.rows != alone[i].rows) ++report->mismatches;
    }
    DllMain(nullptr, FLT_DLL_THREAD_DETACH, nullptr);
}

TEST(ConcurrentLoad, ThreadsWithTheirOwnDecoderStateGetTheRowsOfOneThreadAlone) {
    EnsureModuleAttached();
    testkernel::Reset();
    testkernel::SetLogging(false);
    const std::vector<std::vector<uint8_t>> files = {RleFile(8, 1), RleFile(4, 2),   RleFile(8, 3),
                                                     RleFile(4, 4), PlainFile(8, 5), PlainFile(24, 6)};
    std::vector<std::string> names;
    std::vector<Loaded> alone;
    for (size_t i = 0; i < files.size(); ++i) {
        names.push_back("concurrent" + std::to_string(i) + ".bmp");
        testkernel::AddFile(names.back(), files[i]);
        alone.push_back(LoadRows(names.back(), 4096));
        ASSERT_EQ(alone.back().status, FLT_OK) << names.back();
        ASSERT_EQ(alone.back().rows.size(), static_cast<size_t>(HEIGHT)) << names.back();
        ASSERT_TRUE(HasPixels(alone.back().rows)) << names.back();
    }

    StartGate gate;
    std::vector<ThreadReport> reports(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back(RunLoads, t, std::cref(names), std::cref(alone), &gate, &reports[t]);
    for (std::thread &thread : threads) thread.join();

    for (int t = 0; t < THREADS; ++t) {
        EXPECT_EQ(reports[t].attachResult, 1) << "thread " << t;
        EXPECT_EQ(reports[t].mismatches, 0) << "thread " << t;
    }
    EXPECT_EQ(testkernel::LiveBlocksSinceReset(), 0) << "every thread's record is freed at its detach";
    EXPECT_EQ(testkernel::OpenHandles(), 0);
    EXPECT_EQ(testkernel::BadFrees(), 0);
}

}  // namespace
