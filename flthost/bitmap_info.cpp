// fltInfo on a file the host opens through the imaging kernel.
#include <cstring>

#include "bitmap_file.h"
#include "imgkernel.h"
#include "open_failure.h"
#include "status_text.h"

// The info is reset before the open, so a failed open still leaves defaults with the compression
// text "None". The problem text is written only on failure.
int32_t QueryFileInfo(const FilterModule &module, const std::string &path, FltFileInfo *info, std::string *problem) {
    *info = FltFileInfo{};
    std::strcpy(info->compressionText, "None");
    int32_t handle = KernelOpenFile(path.c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READ);
    if (handle < 0) {
        *problem = DescribeStatus(FLT_ERR_OPEN, WhyNotOpened(path));
        return FLT_ERR_OPEN;
    }
    FltInfoQuery query{};
    query.fileHandle = handle;
    query.fileInfo = info;
    int32_t result = module.info(&query);
    // Closed before the result is looked at, so a failed query releases the handle too.
    KernelCloseFile(handle);
    if (result != FLT_OK) *problem = DescribeStatus(result);
    return result;
}
