// Every kernel call of a load of every variant (rows stored top row first
// among them, whose seeks and reads go back through the pixel data), failed
// in turn in each way it can fail: the load returns the status that failure
// calls for, frees every block, closes the file exactly once, and never
// reports success with a row missing.
#include <gtest/gtest.h>

#include "module_harness.h"
#include "reference_images.h"
#include "test_kernel.h"

namespace {

using testkernel::Call;
using testkernel::Fault;
using testkernel::Service;

std::vector<Fault> WaysToFail(Service service) {
    switch (service) {
        case Service::Open:
        case Service::Allocate:
        case Service::Close: return {Fault::Fail};
        case Service::Read: return {Fault::Fail, Fault::Short};
        case Service::Seek: return {Fault::Fail, Fault::Elsewhere};
        default: return {};
    }
}

std::vector<Call> KernelCalls(const std::vector<Call> &log) {
    std::vector<Call> kernel;
    for (const Call &call : log) {
        if (call.service < Service::TlsAlloc) kernel.push_back(call);
    }
    return kernel;
}

// Where the set-up ends in the log of a load that did not fail: the seek to
// the pixel data is the last seek before the row buffer, the first
// allocation after the first seek to the pixel data's offset (a header
// longer than 64 bytes may end there too).
struct SetUpEnd {
    size_t firstSeek;
    size_t pixelSeek;
    size_t rowBuffer;
};

SetUpEnd FindSetUpEnd(const std::vector<Call> &kernel, uint32_t pixelOffset) {
    SetUpEnd end{kernel.size(), 0, kernel.size()};
    size_t offsetSeek = kernel.size();
    for (size_t i = 0; i < kernel.size(); ++i) {
        if (kernel[i].service != Service::Seek) continue;
        if (end.firstSeek == kernel.size()) end.firstSeek = i;
        if (kernel[i].amount == pixelOffset && offsetSeek == kernel.size()) offsetSeek = i;
    }
    for (size_t i = offsetSeek; i < kernel.size() && end.rowBuffer == kernel.size(); ++i) {
        if (kernel[i].service == Service::Allocate) end.rowBuffer = i;
    }
    for (size_t i = 0; i < end.rowBuffer; ++i) {
        if (kernel[i].service == Service::Seek) end.pixelSeek = i;
    }
    return end;
}

// The status a failure of call `index` must give, from where the call
// stands in a load that did not fail. Everything up to the seek to the pixel
// data is set-up: a header read that fails is a format error, the colour
// table's or bit masks' read (the last read before that seek, in files that
// have one) a table error. From there on only the row buffer must be had; a
// failed read or seek inside the pixel data just leaves bytes unread.
int32_t ExpectedStatus(const std::vector<Call> &kernel, size_t index, uint32_t pixelOffset, bool hasTable) {
    const SetUpEnd end = FindSetUpEnd(kernel, pixelOffset);
    size_t lastSetUpRead = 0;
    for (size_t i = 0; i < end.pixelSeek; ++i) {
        if (kernel[i].service == Service::Read) lastSetUpRead = i;
    }
    switch (kernel[index].service) {
        case Service::Open: return FLT_ERR_OPEN;
        case Service::Seek:
            if (index > end.pixelSeek) return FLT_OK;
            return index == end.firstSeek ? FLT_ERR_FORMAT : FLT_ERR_SEEK;  // a failed rewind reads the wrong bytes
        case Service::Allocate:
            if (index == end.rowBuffer) return FLT_ERR_NO_MEMORY;
            return index < end.pixelSeek ? FLT_ERR_NO_MEMORY : FLT_OK;
        case Service::Read:
            if (index > end.pixelSeek) return FLT_OK;
            return hasTable && index == lastSetUpRead ? FLT_ERR_TABLE_READ : FLT_ERR_FORMAT;
        default: return FLT_OK;
    }
}

// bfOffBits of a built file, behind its bitmap-array header when it has one.
uint32_t PixelOffset(const std::vector<uint8_t> &file, bool array) {
    size_t at = (array ? 14 : 0) + 10;
    return file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) | (static_cast<uint32_t>(file[at + 3]) << 24);
}

TEST(LoadFaultSweep, EveryCallFailedInEveryWay) {
    EnsureModuleAttached();
    for (const Variant &v : EveryReadableVariant()) {
        SCOPED_TRACE(v.name);
        const std::vector<uint8_t> file = BuildBmp(v.file);
        LoadOptions options;
        options.readBufferSize = 64;  // several refills
        options.hostBitsPerPixel = 8;

        testkernel::Reset();
        testkernel::AddFile("sweep.bmp", file);
        LoadOutcome clean = LoadFile("sweep.bmp", options);
        ASSERT_EQ(clean.status, FLT_OK);
        const std::vector<Call> calls = KernelCalls(testkernel::Calls());
        const bool hasTable = v.image.depth <= 8 || v.file.compression == 3;
        const uint32_t pixelOffset = PixelOffset(file, v.file.arrayHeader);

        for (uint64_t index = 0; index < calls.size(); ++index) {
            Service service = calls[index].service;
            for (Fault fault : WaysToFail(service)) {
                SCOPED_TRACE("call " + std::to_string(index) + " (" + testkernel::ServiceName(service) + ") fault " +
                             std::to_string(static_cast<int>(fault)));
                testkernel::Reset();
                testkernel::AddFile("sweep.bmp", file);
                testkernel::FailCall(index, fault);
                LoadOutcome outcome = LoadFile("sweep.bmp", options);
                EXPECT_EQ(outcome.status, ExpectedStatus(calls, index, pixelOffset, hasTable));
                EXPECT_EQ(testkernel::LiveBlocksSinceReset(), 0);
                EXPECT_EQ(testkernel::OpenHandles(), 0);
                EXPECT_EQ(testkernel::BadCloses(), 0);
                EXPECT_EQ(testkernel::BadFrees(), 0);
                if (outcome.status == FLT_OK) {
                    EXPECT_EQ(outcome.rows.size(), clean.rows.size()) << "every row is delivered";
                    bool dataIntact = service != Service::Read && service != Service::Seek;
                    if (dataIntact) {
                        EXPECT_EQ(outcome.rows, clean.rows);
                    } else if (v.file.height < 0) {
                        // Rows read backwards: what a failed seek or read kept
                        // from being read is 0, never bytes from elsewhere.
                        for (size_t r = 0; r < outcome.rows.size(); ++r) {
                            const std::vector<uint8_t> zero(clean.rows[r].size(), 0);
                            EXPECT_TRUE(outcome.rows[r] == clean.rows[r] || outcome.rows[r] == zero) << "row " << r;
                        }
                    }
                } else {
                    EXPECT_TRUE(outcome.rows.empty());
                }
            }
        }
    }
}

}  // namespace
