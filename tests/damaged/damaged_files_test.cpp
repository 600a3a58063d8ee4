// Every damaged bitmap that make_damaged.py writes is loaded and queried
// under the test kernel: each call ends with a status, frees every block it
// allocated, closes every file it opened and closes or frees nothing twice.
// The row callback keeps every byte of each row that the host's record
// describes, so that a row buffer smaller than the record promises is caught
// by AddressSanitizer in the sanitizer build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imgkernel.h"
#include "module_harness.h"
#include "test_kernel.h"

namespace {

// The file in hand, named by the sanitizer hook below: a sanitizer report
// ends the process before the test can say which file it was loading.
std::string currentFile;

}  // namespace

extern "C" void __asan_on_error() {
    std::fprintf(stderr, "damaged_files_test: the sanitizer report that follows comes from %s\n", currentFile.c_str());
}

namespace {

constexpr uint32_t ALLOCATION_CEILING = 4u << 20;
constexpr int32_t LAST_ROW_WANTED = 40;
constexpr int32_t STOPPED = 2;
constexpr size_t FEWEST_FILES = 1000;

struct LoadCase {
    const char *name;
    LoadOptions options;
    uint32_t readCeiling;
};

LoadOptions Options(uint32_t readBufferSize, uint32_t flags = 0, int32_t hostWidth = 0) {
    LoadOptions options;
    options.readBufferSize = readBufferSize;
    options.bitmapFlags = flags;
    options.hostWidth = hostWidth;
    if (flags & FLT_BITMAP_INITIALISED) options.rowBytes = 4 * static_cast<uint32_t>(hostWidth);
    options.stopAtRow = LAST_ROW_WANTED;
    options.stopResult = STOPPED;
    return options;
}

const LoadCase LOAD_CASES[] = {
    {"read buffer of 4096 bytes", Options(4096), UINT32_MAX},
    {"read buffer of 3 bytes", Options(3), UINT32_MAX},
    {"no read buffer", Options(0), UINT32_MAX},
    {"reads of one byte", Options(4096), 1},
    {"host record set up 300 pixels wide", Options(4096, FLT_BITMAP_INITIALISED, 300), UINT32_MAX},
};

bool LoadStatus(int32_t status) {
    switch (status) {
        case FLT_OK:
        case STOPPED:
        case FLT_ERR_NO_MEMORY:
        case FLT_ERR_SEEK:
        case FLT_ERR_TABLE_READ:
        case FLT_ERR_FORMAT:
        case FLT_ERR_OPEN: return true;
        default: return false;
    }
}

std::vector<std::filesystem::path> DamagedFiles() {
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(DAMAGED_DIR)) {
        if (entry.path().extension() == ".bmp") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void StartCall(const std::vector<uint8_t> &bytes, uint32_t readCeiling) {
    testkernel::Reset();
    testkernel::SetLogging(false);
    testkernel::SetAllocationCeiling(ALLOCATION_CEILING);
    testkernel::SetReadCeiling(readCeiling);
    testkernel::AddFile("damaged.bmp", bytes);
}

void ExpectNothingLeft() {
    EXPECT_EQ(testkernel::LiveBlocksSinceReset(), 0) << "a block was not freed";
    EXPECT_EQ(testkernel::OpenHandles(), 0) << "a file was not closed";
    EXPECT_EQ(testkernel::BadCloses(), 0);
    EXPECT_EQ(testkernel::BadFrees(), 0);
}

int32_t Query() {
    int32_t handle = KernelOpenFile("damaged.bmp", KERNEL_OPEN_READ, KERNEL_MODE_READ);
    FltFileInfo info{};
    FltInfoQuery query{};
    query.fileHandle = handle;
    query.fileInfo = &info;
    int32_t result = fltInfo(&query);
    KernelCloseFile(handle);
    return result;
}

TEST(DamagedFiles, EveryLoadAndQueryEndsWithAStatusAndLeavesNothingBehind) {
    EnsureModuleAttached();
    const std::vector<std::filesystem::path> files = DamagedFiles();
    ASSERT_GE(files.size(), FEWEST_FILES) << "make_damaged.py wrote too few files into " << DAMAGED_DIR;
    for (const std::filesystem::path &path : files) {
        currentFile = path.filename().string();
        SCOPED_TRACE(currentFile);
        const std::vector<uint8_t> bytes = ReadFile(path);
        for (const LoadCase &load : LOAD_CASES) {
            SCOPED_TRACE(load.name);
            StartCall(bytes, load.readCeiling);
            LoadOutcome outcome = LoadFile("damaged.bmp", load.options);
            EXPECT_TRUE(LoadStatus(outcome.status)) << "status " << outcome.status;
            ExpectNothingLeft();
        }
        StartCall(bytes, UINT32_MAX);
        int32_t answer = Query();
        EXPECT_TRUE(answer == FLT_OK || answer == FLT_NOT_RECOGNISED) << "answer " << answer;
        ExpectNothingLeft();
        if (HasFailure()) return;
    }
}

}  // namespace
