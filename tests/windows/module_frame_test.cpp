// The module as the Windows loader sees it: its export table, its imports
// from imgkernel.dll, and the per-thread decoder records that the attach and
// detach notifications make and release.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "host_calls.h"
#include "imgkernel_extras.h"
#include "module_image.h"
#include "rle_stream.h"
#include "scratch_files.h"

namespace {

TEST(ExportTable, HasTheEntryPointsAtTheirNumbersAndNothingFromTwoToNinetyNine) {
    FilterModule module = OpenModuleForTest();
    ASSERT_NE(module.library, nullptr);
    EXPECT_NE(ExportByNumber(module, FLT_EXPORT_DLLMAIN), nullptr);
    // Looking up an unused number yields null, so this loop proves that nothing is exported
    // between the DllMain number and the info entry point.
    for (WORD number = 2; number <= 99; ++number) EXPECT_EQ(ExportByNumber(module, number), nullptr) << number;
    EXPECT_EQ(ExportByNumber(module, FLT_EXPORT_SAVE + 1), nullptr);
    FARPROC entries[] = {ExportByNumber(module, FLT_EXPORT_INFO), ExportByNumber(module, FLT_EXPORT_LOAD),
                         ExportByNumber(module, FLT_EXPORT_SAVE)};
    // Two numbers that led to the same function would pass the null checks inside the test's
    // setup, so the addresses are compared as well.
    EXPECT_NE(entries[0], entries[1]);
    EXPECT_NE(entries[1], entries[2]);
    CloseFilterModule(&module);
}

TEST(ExportTable, ImportsTheTenKernelServicesByNumber) {
    FilterModule module = OpenModuleForTest();
    ASSERT_NE(module.library, nullptr);
    std::vector<uint32_t> numbers;
    for (uint32_t entry : ImportEntries(module, "imgkernel.dll")) {
        // With the flag set, the low 16 bits are the export number. Without it the entry would be
        // the address of a name, and the number taken from it would mean nothing.
        EXPECT_TRUE(IMAGE_SNAP_BY_ORDINAL32(entry)) << std::hex << entry;
        numbers.push_back(IMAGE_ORDINAL32(entry));
    }
    // The linker may write the entries in another order, so they are sorted first. Comparing whole
    // lists then catches a missing, an additional or a repeated import.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<uint32_t>{146, 186, 203, 204, 208, 217, 218, 219, 220, 221}));
    CloseFilterModule(&module);
}

// A thread that says when it runs, then waits until it is let go; with
// `work` it runs that first, once the main thread says so.
struct ParkedThread {
    // The struct must stay in place until JoinParked returns, because the thread works through a
    // pointer to it. The thread and running handles are made and closed by the helpers, while go
    // belongs to the caller and may be shared by several threads.
    HANDLE thread;
    HANDLE running;  // set by the thread once it runs
    HANDLE go;       // set by the test: run `work` (if any) and end
    void (*work)(void *);
    void *workData;
};

DWORD WINAPI ParkedThreadMain(void *data) {
    ParkedThread *parked = static_cast<ParkedThread *>(data);
    // Windows delivers the thread-attach notifications before a thread's function starts. Once
    // this event is set, the loaded modules have therefore already seen the new thread.
    SetEvent(parked->running);
    WaitForSingleObject(parked->go, INFINITE);
    if (parked->work != nullptr) parked->work(parked->workData);
    return 0;
}

void StartParked(ParkedThread *parked, HANDLE go, void (*work)(void *) = nullptr, void *workData = nullptr) {
    // The event is manual-reset, so it stays set once signalled. The fields below are filled in
    // before CreateThread because the new thread may read them at once.
    parked->running = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    parked->go = go;
    parked->work = work;
    parked->workData = workData;
    parked->thread = CreateThread(nullptr, 0, ParkedThreadMain, parked, 0, nullptr);
    WaitForSingleObject(parked->running, INFINITE);
}

void JoinParked(ParkedThread *parked) {
    // A thread's handle is signalled after its detach notifications have run, so block counts read
    // after this wait already include what the detach released.
    WaitForSingleObject(parked->thread, INFINITE);
    CloseHandle(parked->thread);
    CloseHandle(parked->running);
}

TEST(ThreadState, EveryThreadHoldsOneRecordFromItsAttachToItsDetach) {
    // A module that was already loaded would have made this thread's record earlier, and the count
    // below would not rise by one.
    ASSERT_EQ(GetModuleHandleA("bmpfilter.dll"), nullptr) << "the module must not be loaded yet";
    const int32_t before = KernelLiveBlockCount();

    FilterModule module = OpenModuleForTest();
    ASSERT_NE(module.library, nullptr);
    EXPECT_EQ(KernelLiveBlockCount(), before + 1) << "the loading thread's record";

    // With 5 threads the count climbs from before + 1 to before + 6, one for each attach. It then
    // falls from before + 5 after the first thread ends to before + 1 after the last, which leaves
    // the record of the loading thread.
    constexpr int THREADS = 5;
    ParkedThread threads[THREADS];
    for (int i = 0; i < THREADS; ++i) {
        // Each thread gets its own go event here, so that they can be ended one at a time and the
        // count checked after each.
        StartParked(&threads[i], CreateEventA(nullptr, TRUE, FALSE, nullptr));
        EXPECT_EQ(KernelLiveBlockCount(), before + 2 + i) << "after thread " << i << " attached";
    }
    for (int i = 0; i < THREADS; ++i) {
        SetEvent(threads[i].go);
        JoinParked(&threads[i]);
        CloseHandle(threads[i].go);
        EXPECT_EQ(KernelLiveBlockCount(), before + THREADS - i) << "after thread " << i << " ended";
    }

    CloseFilterModule(&module);
    EXPECT_EQ(KernelLiveBlockCount(), before);
}

// Painted on 8 x 6 pixels: row 0 gets 3 + 3 pixels, Delta(2, 2) jumps from row 1 to column 2 of
// row 3, Run(6) goes into row 4, and the bitmap ends with row 5 untouched. A decoder has to
// remember skipped rows between one delivered row and the next.
const std::vector<RleCode> &CrossRowCodes() {
    static const std::vector<RleCode> codes = {
        Run(3, 7), Literal({1, 2, 3}), EndOfLine(), Delta(2, 2), Run(2, 9), EndOfLine(), Run(6, 4), EndOfBitmap(),
    };
    return codes;
}

std::vector<uint8_t> Rle8File(const std::vector<RleCode> &codes, int32_t width, int32_t height) {
    BmpFixture f;
    f.width = width;
    f.height = height;
    f.depth = 8;
    f.compression = 1;
    f.palette = RampPalette(256);
    f.pixels = RleBytes(codes, 8);
    return BuildBmp(f);
}

// The test fills in module after the thread has started but before it sets go, so the thread must
// not read it earlier.
struct LateLoad {
    const FilterModule *module;
    std::string path;
    LoadResult result;
    int32_t liveBlocksAfter;
};

void LoadLate(void *data) {
    LateLoad *late = static_cast<LateLoad *>(data);
    late->result = LoadThroughModule(*late->module, late->path);
    // Counted on the loading thread itself, before it ends, because its detach gives the record
    // back.
    late->liveBlocksAfter = KernelLiveBlockCount();
}

TEST(ThreadState, AThreadStartedBeforeTheModuleGetsItsRecordAtItsFirstCompressedLoad) {
    ASSERT_EQ(GetModuleHandleA("bmpfilter.dll"), nullptr) << "the module must not be loaded yet";
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    LateLoad late{nullptr, WriteScratchFile("late.bmp", Rle8File(CrossRowCodes(), 8, 6)), {}, 0};
    ParkedThread earlier;
    // The order matters: a thread that already runs when a library is loaded gets no attach
    // notification from it. The module therefore has no record for this thread until the load
    // makes one.
    StartParked(&earlier, go, LoadLate, &late);
    // From here the count goes to before + 1 when the library is loaded, to before + 2 during the
    // late load, back to before + 1 when the thread ends, and to before once the library is
    // unloaded.
    const int32_t before = KernelLiveBlockCount();

    FilterModule module = OpenModuleForTest();
    ASSERT_NE(module.library, nullptr);
    late.module = &module;
    EXPECT_EQ(KernelLiveBlockCount(), before + 1);

    SetEvent(go);
    JoinParked(&earlier);
    CloseHandle(go);
    EXPECT_EQ(late.result.status, FLT_OK);
    EXPECT_EQ(late.result.rows, RlePaintedRows(CrossRowCodes(), 8, 6, 8));
    EXPECT_EQ(late.liveBlocksAfter, before + 2) << "the record made by the load stays with the thread";
    EXPECT_EQ(KernelLiveBlockCount(), before + 1) << "the thread's detach released it";

    CloseFilterModule(&module);
    EXPECT_EQ(KernelLiveBlockCount(), before);
}

// Files whose codes carry state from row to row (deltas over rows, an early
// end of bitmap), so that decoders sharing one record would go wrong.
struct SharedFile {
    std::string path;
    Rows expected;
};

std::vector<SharedFile> ConcurrentFiles() {
    const std::vector<RleCode> rle8a = CrossRowCodes();
    // clang-format off
    const std::vector<RleCode> rle8b = {Delta(5, 3), Literal({9, 8, 7, 6, 5}), EndOfLine(), Run(12, 0x33), EndOfLine(),
                                        Run(1, 1), Delta(4, 0), Run(2, 2), EndOfLine()};
    // On 11 x 5 pixels, Delta(3, 2) leads from row 1 to column 3 of row 3, and the end of bitmap
    // leaves row 4 untouched.
    const std::vector<RleCode> rle4a = {Run(5, 0x12), Literal({3, 4, 5}), EndOfLine(), Delta(3, 2),
                                        Literal({0xA, 0xB, 0xC, 0xD, 0xE}), EndOfBitmap()};
    // On 13 x 6 pixels, Delta(1, 1) carries on in row 1 at column 8, the empty line skips row 2,
    // and Run(13) fills row 3. The codes then run out without an end of bitmap, and rows 4 and 5
    // stay unpainted.
    const std::vector<RleCode> rle4b = {Literal({1, 2, 3, 4, 5, 6, 7}), Delta(1, 1), Run(4, 0x9F), EndOfLine(),
                                        EndOfLine(), Run(13, 0x5A), EndOfLine()};
    // clang-format on
    auto rle4File = [](const std::vector<RleCode> &codes, int32_t width, int32_t height) {
        BmpFixture f;
        f.width = width;
        f.height = height;
        f.depth = 4;
        f.compression = 2;
        f.palette = RampPalette(16);
        f.pixels = RleBytes(codes, 4);
        return BuildBmp(f);
    };
    return {
        {WriteScratchFile("shared8a.bmp", Rle8File(rle8a, 8, 6)), RlePaintedRows(rle8a, 8, 6, 8)},
        {WriteScratchFile("shared8b.bmp", Rle8File(rle8b, 14, 7)), RlePaintedRows(rle8b, 14, 7, 8)},
        {WriteScratchFile("shared4a.bmp", rle4File(rle4a, 11, 5)), RlePaintedRows(rle4a, 11, 5, 4)},
        {WriteScratchFile("shared4b.bmp", rle4File(rle4b, 13, 6)), RlePaintedRows(rle4b, 13, 6, 4)},
    };
}

struct LoadLoop {
    const FilterModule *module;
    const SharedFile *file;
    Rows aloneRows;
    int32_t loads;
    int32_t failures;  // loads whose status or rows differ from the load alone
};

// Failures are counted here and checked by the main thread after the join. Each thread writes to
// its own LoadLoop, so the counter needs no lock.
void RunLoads(void *data) {
    LoadLoop *loop = static_cast<LoadLoop *>(data);
    for (int32_t i = 0; i < loop->loads; ++i) {
        LoadResult result = LoadThroughModule(*loop->module, loop->file->path);
        if (result.status != FLT_OK || result.rows != loop->aloneRows) ++loop->failures;
    }
}

TEST(ThreadState, RleLoadsOnSeveralThreadsAtOnceDecodeAsOneThreadAlone) {
    FilterModule module = OpenModuleForTest();
    ASSERT_NE(module.library, nullptr);
    const std::vector<SharedFile> files = ConcurrentFiles();
    const int32_t liveBefore = KernelLiveBlockCount();
    const int32_t openBefore = KernelOpenFileCount();

    constexpr int THREADS = 8;
    LoadLoop loops[THREADS];
    for (int i = 0; i < THREADS; ++i) {
        // Eight threads share four files, so each file is loaded by two threads at once while
        // other streams are decoded beside them.
        const SharedFile &file = files[static_cast<size_t>(i) % files.size()];
        // Each file is first loaded on this thread with nothing else running and checked against
        // the painted rows. A mismatch counted later then comes from the loads running together.
        LoadResult alone = LoadThroughModule(module, file.path);
        ASSERT_EQ(alone.status, FLT_OK) << file.path;
        ASSERT_EQ(alone.rows, file.expected) << file.path;
        loops[i] = LoadLoop{&module, &file, alone.rows, 200, 0};
    }
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ParkedThread threads[THREADS];
    // The threads are parked on one event before it is set, so their 200 loads each overlap
    // instead of running one thread after another.
    for (int i = 0; i < THREADS; ++i) StartParked(&threads[i], go, RunLoads, &loops[i]);
    SetEvent(go);
    for (ParkedThread &thread : threads) JoinParked(&thread);
    CloseHandle(go);

    for (const LoadLoop &loop : loops) EXPECT_EQ(loop.failures, 0) << loop.file->path;
    // The records of the eight threads went with their detach. The main thread's record is in both
    // counts, since it dates from before liveBefore was read.
    EXPECT_EQ(KernelLiveBlockCount(), liveBefore);
    EXPECT_EQ(KernelOpenFileCount(), openBefore);
    CloseFilterModule(&module);
}

}  // namespace
