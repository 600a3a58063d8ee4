// fltInfo on arbitrary bytes. The host opens the file, asks, and closes it;
// the query and the record fltInfo fills are heap blocks of exactly their
// size, so a read or write past their end is caught. The input is the file
// itself.
#include <memory>

#include "bmpfilter.h"
#include "fuzz_support.h"
#include "imgkernel.h"
#include "test_kernel.h"

namespace {

const char FILE_NAME[] = "query.bmp";

bool KnownFormat(int32_t format) {
    return format == FLT_FMT_BMP || format == FLT_FMT_OS2_BMP || format == FLT_FMT_OS2_BMP2;
}

bool KnownDepth(int32_t depth) {
    switch (depth) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32: return true;
        default: return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    AttachModuleOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    StartInput();
    testkernel::AddFile(FILE_NAME, std::vector<uint8_t>(data, data + size));
    int32_t handle = KernelOpenFile(FILE_NAME, KERNEL_OPEN_READ, KERNEL_MODE_READ);
    Require(handle >= 0, "the test kernel did not open the input");

    auto info = std::make_unique<FltFileInfo>();
    *info = FltFileInfo{};
    auto query = std::make_unique<FltInfoQuery>();
    *query = FltInfoQuery{};
    query->fileHandle = handle;
    query->fileInfo = info.get();
    int32_t result = fltInfo(query.get());
    KernelCloseFile(handle);

    Require(result == FLT_OK || result == FLT_NOT_RECOGNISED, "fltInfo answered neither 1 nor 0");
    if (result == FLT_OK) {
        Require(KnownFormat(info->format), "a recognised file with an unknown format code");
        Require(KnownDepth(info->bitsPerPixel), "a recognised file with an unknown depth");
        Require(info->rowOrigin == FLT_ORIGIN_BOTTOM_LEFT, "a recognised file without the bottom-left origin");
    }
    FinishInput();
    return 0;
}
