/*
 * Sends attach and detach notifications to DllMain and checks, through the calls the test kernel
 * records, how each thread's RLE decode record is allocated, stored in a thread-local slot and
 * freed. The slot and the kernel's record of calls are shared by all the tests. A Reset therefore
 * comes before the step under test, so that calls and live blocks count from there, and a fault is
 * armed just before the call meant to meet it. Worker threads stand for further threads of the
 * host, and the last two tests run whole loads on threads that have no record.
 */
#include <gtest/gtest.h>

#include <thread>

#include "bmp_builder.h"
#include "module/dll_main.h"
#include "module/thread_state.h"
#include "module_harness.h"
#include "read/rle_decoders.h"
#include "test_kernel.h"
#include "test_thread_slot.h"

namespace {

using testkernel::Call;
using testkernel::Fault;
using testkernel::Service;

int32_t Notify(uint32_t notification) {
    return DllMain(nullptr, notification, nullptr);
}

std::vector<Service> ServicesCalled() {
    std::vector<Service> services;
    for (const Call &call : testkernel::Calls()) services.push_back(call.service);
    return services;
}

int Count(const std::vector<Service> &services, Service wanted) {
    int n = 0;
    for (Service s : services) n += s == wanted ? 1 : 0;
    return n;
}

// Each test starts from a fresh process attach and leaves the module
// attached again for the tests that follow.
class ThreadState : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Notify(FLT_DLL_PROCESS_ATTACH), 1);
        // Drops the attach's own calls and takes its record out of the live-block count, so a test
        // that later finds 0 live blocks has freed all that it allocated itself.
        testkernel::Reset();
    }
    void TearDown() override { Notify(FLT_DLL_PROCESS_ATTACH); }
};

TEST_F(ThreadState, ProcessAttachMakesTheSlotAndTheLoadingThreadsRecord) {
    Notify(FLT_DLL_PROCESS_DETACH);
    // Without this the detach's three calls would come first, and the size checked below would be
    // 6 instead of 3.
    testkernel::Reset();
    ASSERT_EQ(Notify(FLT_DLL_PROCESS_ATTACH), 1);
    std::vector<Call> calls = testkernel::Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].service, Service::TlsAlloc);
    EXPECT_EQ(calls[1].service, Service::AllocateBlock);
    EXPECT_EQ(calls[1].amount, 12u);
    EXPECT_EQ(calls[1].origin, 1) << "second word";
    EXPECT_EQ(calls[2].service, Service::TlsSetValue);
    EXPECT_NE(CurrentRleDecodeState(), nullptr);
}

TEST_F(ThreadState, NoSlotLeftFailsProcessAttachWithoutAllocating) {
    Notify(FLT_DLL_PROCESS_DETACH);
    testkernel::Reset();
    testslot::FailNextAlloc();
    EXPECT_EQ(Notify(FLT_DLL_PROCESS_ATTACH), 0);
    // The slot is asked for before the record, so a failure there must end the attach with no
    // block to give back.
    EXPECT_EQ(Count(ServicesCalled(), Service::AllocateBlock), 0);
}

TEST_F(ThreadState, NoMemoryFailsProcessAttach) {
    Notify(FLT_DLL_PROCESS_DETACH);
    testkernel::Reset();
    testkernel::FailService(Service::AllocateBlock, 0, Fault::Fail);
    EXPECT_EQ(Notify(FLT_DLL_PROCESS_ATTACH), 0);
    EXPECT_EQ(CurrentRleDecodeState(), nullptr);
}

// A record that the slot does not take is freed, not left behind.
TEST_F(ThreadState, AProcessAttachWhoseRecordCannotBeStoredFreesIt) {
    Notify(FLT_DLL_PROCESS_DETACH);
    testkernel::Reset();
    testslot::FailNextSetValue();
    EXPECT_EQ(Notify(FLT_DLL_PROCESS_ATTACH), 0);
    EXPECT_EQ(CurrentRleDecodeState(), nullptr);
    EXPECT_EQ(testkernel::LiveBlocksSinceReset(), 0);
}

TEST_F(ThreadState, AThreadAttachWhoseRecordCannotBeStoredFreesIt) {
    // Starts at the value the test does not expect, so a worker that never stored a result would
    // fail the check.
    int32_t attached = 1;
    RleDecodeState *record = nullptr;
    std::thread worker([&] {
        testslot::FailNextSetValue();
        attached = Notify(FLT_DLL_THREAD_ATTACH);
        record = CurrentRleDecodeState();
    });
    worker.join();
    EXPECT_EQ(attached, 0);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(testkernel::LiveBlocksSinceReset(), 0);
}

TEST_F(ThreadState, ProcessDetachFreesTheRecordThenTheSlot) {
    // Read before the Reset, so that the lookup cannot show up among the three calls counted
    // below, and before the detach, which frees the record.
    RleDecodeState *record = CurrentRleDecodeState();
    testkernel::Reset();
    EXPECT_EQ(Notify(FLT_DLL_PROCESS_DETACH), 1);
    std::vector<Call> calls = testkernel::Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].service, Service::TlsGetValue);
    EXPECT_EQ(calls[1].service, Service::Free);
    EXPECT_EQ(calls[1].result, static_cast<int64_t>(reinterpret_cast<uintptr_t>(record)));
    // The slot goes last because the record's address is read from it.
    EXPECT_EQ(calls[2].service, Service::TlsFree);
    EXPECT_EQ(testkernel::BadFrees(), 0);
}

TEST_F(ThreadState, UnknownNotificationDoesNothing) {
    // Windows numbers the DllMain notifications 0 to 3, so 4 is the first value outside them. The
    // answer is still 1, as an unknown notification is no failure.
    EXPECT_EQ(Notify(4), 1);
    EXPECT_EQ(Notify(0x7FFFFFFF), 1);
    EXPECT_TRUE(testkernel::Calls().empty());
}

TEST_F(ThreadState, ThreadAttachAndDetachKeepOneRecordPerThread) {
    RleDecodeState *mine = CurrentRleDecodeState();
    RleDecodeState *theirs = nullptr;
    int32_t attached = 0;
    std::thread worker([&] {
        attached = Notify(FLT_DLL_THREAD_ATTACH);
        theirs = CurrentRleDecodeState();
        theirs->rowsToSkip = 9;
        EXPECT_EQ(Notify(FLT_DLL_THREAD_DETACH), 1);
    });
    // The worker writes the captured locals by reference, so they may be read only after the join.
    worker.join();
    EXPECT_EQ(attached, 1);
    ASSERT_NE(theirs, nullptr);
    // The worker's record is already freed here: the pointer may be compared but not dereferenced.
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(CurrentRleDecodeState(), mine);
    EXPECT_EQ(testkernel::LiveBlocksSinceReset(), 0) << "the thread's record is freed at its detach";
}

TEST_F(ThreadState, DetachOfAThreadWithoutRecordFreesNothing) {
    std::thread worker([] {
        // Starting the thread sends the module no notification; only Notify does, so the slot is
        // still empty here.
        EXPECT_EQ(CurrentRleDecodeState(), nullptr);
        EXPECT_EQ(Notify(FLT_DLL_THREAD_DETACH), 1);
    });
    worker.join();
    EXPECT_EQ(Count(ServicesCalled(), Service::Free), 0);
}

// A thread whose attach found no memory runs on without a record: it still
// loads uncompressed files without one, and gets one at its first
// compressed load.
TEST_F(ThreadState, ThreadWithoutRecordStillLoads) {
    BmpFixture plain;
    plain.width = 4;
    plain.height = 2;
    plain.depth = 8;
    plain.palette = RampPalette(256);
    plain.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    BmpFixture rle = plain;
    rle.compression = 1;
    // A run of four 9s, end of line, a run of four 7s, end of line, end of bitmap: the rows 9 9 9
    // 9 and 7 7 7 7.
    rle.pixels = {4, 9, 0, 0, 4, 7, 0, 0, 0, 1};

    std::thread worker([&] {
        // Only the attach's allocation fails; the compressed load further down must be able to get
        // its record.
        testkernel::FailService(Service::AllocateBlock, 0, Fault::Fail);
        EXPECT_EQ(Notify(FLT_DLL_THREAD_ATTACH), 0);
        EXPECT_EQ(CurrentRleDecodeState(), nullptr);

        testkernel::AddFile("plain.bmp", BuildBmp(plain));
        LoadOutcome loaded = LoadFile("plain.bmp");
        EXPECT_EQ(loaded.status, FLT_OK);
        EXPECT_EQ(loaded.rows, (std::vector<std::vector<uint8_t>>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
        EXPECT_EQ(CurrentRleDecodeState(), nullptr) << "an uncompressed load needs no record";

        testkernel::AddFile("rle.bmp", BuildBmp(rle));
        loaded = LoadFile("rle.bmp");
        EXPECT_EQ(loaded.status, FLT_OK);
        EXPECT_EQ(loaded.rows, (std::vector<std::vector<uint8_t>>{{9, 9, 9, 9}, {7, 7, 7, 7}}));
        EXPECT_NE(CurrentRleDecodeState(), nullptr);
        // Frees the record the compressed load made. It has to run on this thread, because the
        // slot's value belongs to the thread that stored it.
        Notify(FLT_DLL_THREAD_DETACH);
    });
    worker.join();
    EXPECT_EQ(testkernel::LiveBlocksSinceReset(), 0);
    EXPECT_EQ(testkernel::OpenHandles(), 0);
}

TEST_F(ThreadState, CompressedLoadWithoutRecordAndWithoutMemoryFailsCleanly) {
    BmpFixture rle;
    rle.width = 4;
    rle.height = 1;
    rle.depth = 8;
    rle.compression = 1;
    rle.palette = RampPalette(256);
    // A run of four 9s and the end of the bitmap fill the single row, so the stream itself gives
    // the load no reason to fail.
    rle.pixels = {4, 9, 0, 1};
    testkernel::AddFile("rle.bmp", BuildBmp(rle));
    // No thread attach is sent, so the load finds no record and has to ask for one.
    std::thread worker([] {
        // The first AllocateBlock is the one the load asks for.
        testkernel::FailService(Service::AllocateBlock, 0, Fault::Fail);
        LoadOutcome loaded = LoadFile("rle.bmp");
        EXPECT_EQ(loaded.status, FLT_ERR_NO_MEMORY);
        EXPECT_TRUE(loaded.rows.empty());
    });
    worker.join();
    EXPECT_EQ(testkernel::LiveBlocksSinceReset(), 0);
    EXPECT_EQ(testkernel::OpenHandles(), 0);
}

}  // namespace
