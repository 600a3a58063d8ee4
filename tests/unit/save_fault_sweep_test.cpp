// Every kernel call of a save, failed in turn in each way it can fail: the
// save returns the status that failure calls for, closes what it created
// exactly once, releases the host's preparation exactly once after the
// close, and never reports success for a file that was not fully written.
// The only seeks, those that set an RLE file's lengths, may fail: the file
// then keeps the lengths first written.
#include <gtest/gtest.h>

#include "save_harness.h"
#include "test_kernel.h"

namespace {

using testkernel::Fault;
using testkernel::Service;

struct Variant {
    int32_t depth;
    int32_t format;
};

const Variant ACCEPTED[] = {
    {1, FLT_FMT_BMP},     {1, FLT_FMT_OS2_BMP},  {1, FLT_FMT_OS2_BMP2},  {4, FLT_FMT_BMP},      {4, FLT_FMT_OS2_BMP},
    {4, FLT_FMT_BMP_RLE}, {8, FLT_FMT_BMP},      {8, FLT_FMT_OS2_BMP},   {8, FLT_FMT_OS2_BMP2}, {8, FLT_FMT_BMP_RLE},
    {24, FLT_FMT_BMP},    {24, FLT_FMT_OS2_BMP}, {24, FLT_FMT_OS2_BMP2}, {16, FLT_FMT_BMP},     {32, FLT_FMT_BMP},
};

std::vector<Fault> WaysToFail(Service service) {
    switch (service) {
        case Service::Open:
        case Service::Close: return {Fault::Fail};
        case Service::Write: return {Fault::Fail, Fault::Short};
        case Service::Seek: return {Fault::Fail, Fault::Elsewhere};
        default: return {};
    }
}

TEST(SaveFaultSweep, EveryCallFailedInEveryWay) {
    for (const Variant &v : ACCEPTED) {
        SCOPED_TRACE("depth " + std::to_string(v.depth) + " format " + std::to_string(v.format));
        SaveImage image = RandomImage(37, 4, v.depth, static_cast<uint32_t>(v.depth * 100 + v.format));
        SaveOptions options;
        options.bitsPerPixel = v.depth;
        options.format = v.format;

        testkernel::Reset();
        SaveOutcome clean = SaveImageFile(image, options);
        ASSERT_EQ(clean.status, FLT_OK);
        const std::vector<testkernel::Call> calls = testkernel::Calls();
        ASSERT_EQ(calls.size(), testkernel::CallCount());
        // The file as it stands before an RLE file's lengths are set.
        testkernel::Reset();
        testkernel::FailService(Service::Seek, 0, Fault::Fail);
        const SaveOutcome unpatched = SaveImageFile(image, options);
        ASSERT_EQ(unpatched.status, FLT_OK);
        ASSERT_EQ(unpatched.file.size(), clean.file.size());
        // Byte for byte what the clean save wrote or what stood there before
        // its lengths were set: exact outside the two length fields.
        auto written = [&](const std::vector<uint8_t> &file) {
            if (file.size() > clean.file.size()) return false;
            for (size_t j = 0; j < file.size(); ++j) {
                if (file[j] != clean.file[j] && file[j] != unpatched.file[j]) return false;
            }
            return true;
        };

        for (size_t index = 0; index < calls.size(); ++index) {
            const Service service = calls[index].service;
            for (Fault fault : WaysToFail(service)) {
                SCOPED_TRACE("call " + std::to_string(index) + " (" + testkernel::ServiceName(service) + ")");
                testkernel::Reset();
                testkernel::FailCall(index, fault);
                SaveOutcome outcome = SaveImageFile(image, options);
                const bool created = service != Service::Open;
                const int32_t status = service == Service::Seek ? FLT_OK : created ? FLT_ERR_WRITE : FLT_ERR_CREATE;
                EXPECT_EQ(outcome.status, status);
                EXPECT_EQ(outcome.prepareCalls, 1);
                EXPECT_EQ(outcome.releaseCalls, 1);
                EXPECT_EQ(outcome.closesBeforeRelease, created ? 1 : 0) << "closed before the release";
                EXPECT_EQ(outcome.kernelCallsBeforeRelease, outcome.kernelCalls) << "the release comes last";
                EXPECT_EQ(testkernel::OpenHandles(), 0);
                EXPECT_EQ(testkernel::BadCloses(), 0);
                EXPECT_EQ(outcome.fileExists, created);
                if (service == Service::Write) {
                    // What was written before the failing write stays, and nothing after it.
                    EXPECT_TRUE(written(outcome.file));
                    EXPECT_EQ(outcome.kernelCalls, index + 2) << "only the close follows the failed write";
                }
                if (service == Service::Seek) {
                    EXPECT_EQ(outcome.file.size(), clean.file.size()) << "every code was written";
                    EXPECT_TRUE(written(outcome.file));
                }
            }
        }
    }
}

}  // namespace
