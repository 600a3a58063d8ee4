// fltLoad on arbitrary bytes, the fuzzer also choosing what the host asks
// for and how the kernel behaves. Input layout (little-endian):
//
//   0      host bitsPerPixel, one of 1 4 8 16 24 32 2 0 (byte modulo 8)
//   1      host colorOrder, the byte as a signed value
//   2      bit 0: FLT_BITMAP_INITIALISED
//   3..6   host width (signed), used when bit 0 of byte 2 is set
//   7      readBufferSize, one of the sizes of READ_BUFFER_SIZES
//   8      most bytes one read delivers, one of READ_CEILINGS
//   9      0: no fault; n: kernel call n - 1 fails
//   10     how it fails: Fail, Short, Elsewhere (byte modulo 3)
//   11..   the file
//
// The row callback reads every byte of the row that the host's record
// describes, checks the row index and flags, and stops the load with 2 after
// a bounded number of rows or bytes. A load whose reads all succeed is made
// a second time with a read buffer of 4096 bytes and must give the same
// result and rows.
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "bmpfilter.h"
#include "fuzz_support.h"
#include "test_kernel.h"

namespace {

const char FILE_NAME[] = "load.bmp";
constexpr int32_t HOST_DEPTHS[] = {1, 4, 8, 16, 24, 32, 2, 0};
constexpr uint32_t READ_BUFFER_SIZES[] = {4096, 0,  1,    2,    3,    4,    7,     16,
                                          63,   64, 1000, 1024, 1025, 2049, 65536, FUZZ_ALLOCATION_CEILING + 5000};
constexpr uint32_t READ_CEILINGS[] = {UINT32_MAX, 1, 2, 3, 5, 16, 100, 4095};
constexpr testkernel::Fault FAULTS[] = {testkernel::Fault::Fail, testkernel::Fault::Short,
                                        testkernel::Fault::Elsewhere};

constexpr int32_t MAX_ROWS = 64;
constexpr uint64_t MAX_ROW_BYTES = 2u << 20;
constexpr int32_t STOPPED = 2;
constexpr uint32_t REFERENCE_BUFFER_SIZE = 4096;

struct RowWatch {
    int32_t rows = 0;
    uint64_t bytesSeen = 0;
    std::vector<size_t> rowHashes;
    std::vector<uint8_t> copy;
    bool stopped = false;
};

// The host's record as it stands when fltLoad is called.
struct Host {
    int32_t bitsPerPixel = 8;
    int32_t colorOrder = 0;
    uint32_t flags = 0;
    int32_t width = 0;  // used with FLT_BITMAP_INITIALISED
};

struct KernelBehaviour {
    uint32_t readCeiling = UINT32_MAX;
    uint32_t faultAt = 0;  // 0: none; n: call n - 1 fails
    testkernel::Fault fault = testkernel::Fault::Fail;
};

// The host's records are heap blocks of exactly their size, so that a read
// or write past their end is caught.
struct Loaded {
    int32_t status = 0;
    std::unique_ptr<FltBitmap> bitmap = std::make_unique<FltBitmap>();
    RowWatch watch;
};

// Bytes of one row as the host's record describes it: its width at its depth,
// in whole 32-bit words.
uint64_t HostRowBytes(const FltBitmap *bitmap) {
    if (bitmap->width <= 0) return 0;
    return (static_cast<uint64_t>(bitmap->width) * static_cast<uint32_t>(bitmap->bitsPerPixel) + 31) / 32 * 4;
}

int32_t FLT_CALL WatchRow(void *, FltBitmap *bitmap, uint8_t *row, uint32_t rowFlags, int32_t rowIndex, int32_t one,
                          void *data) {
    RowWatch *watch = static_cast<RowWatch *>(data);
    Require(row != nullptr, "a row callback without a row");
    Require(one == 1, "the sixth argument of the row callback is not 1");
    Require(rowIndex == watch->rows, "rows out of order");
    Require((rowFlags & FLT_ROW_BASE) == FLT_ROW_BASE, "row flags without FLT_ROW_BASE");
    Require(((rowFlags & FLT_ROW_FIRST) != 0) == (rowIndex == 0), "FLT_ROW_FIRST on the wrong row");
    if ((bitmap->flags & FLT_BITMAP_INITIALISED) == 0)
        Require(((rowFlags & FLT_ROW_LAST) != 0) == (rowIndex == bitmap->height - 1), "FLT_ROW_LAST on the wrong row");
    // The row is read in one memcpy, whose every byte AddressSanitizer
    // checks, and only the copy is hashed.
    size_t bytes = static_cast<size_t>(HostRowBytes(bitmap));
    if (watch->copy.size() < bytes) watch->copy.resize(bytes);
    if (bytes != 0) std::memcpy(watch->copy.data(), row, bytes);
    std::string_view copied(reinterpret_cast<const char *>(watch->copy.data()), bytes);
    watch->rowHashes.push_back(std::hash<std::string_view>{}(copied));
    watch->bytesSeen += bytes;
    ++watch->rows;
    if (watch->rows < MAX_ROWS && watch->bytesSeen < MAX_ROW_BYTES) return FLT_OK;
    watch->stopped = true;
    return STOPPED;
}

bool LoadStatus(int32_t status) {
    switch (status) {
        case FLT_OK:
        case FLT_ERR_NO_MEMORY:
        case FLT_ERR_SEEK:
        case FLT_ERR_TABLE_READ:
        case FLT_ERR_FORMAT:
        case FLT_ERR_OPEN:
        case FLT_ERR_BITS_PER_PIXEL: return true;
        default: return false;
    }
}

// One load of `file` on a fresh test kernel, which must be left with
// nothing allocated and nothing open.
Loaded Load(const Host &host, const std::vector<uint8_t> &file, uint32_t readBufferSize,
            const KernelBehaviour &kernel) {
    StartInput();
    testkernel::AddFile(FILE_NAME, file);
    testkernel::SetReadCeiling(kernel.readCeiling);
    if (kernel.faultAt != 0) testkernel::FailCall(kernel.faultAt - 1, kernel.fault);

    Loaded loaded;
    *loaded.bitmap = FltBitmap{};
    loaded.bitmap->bitsPerPixel = host.bitsPerPixel;
    loaded.bitmap->colorOrder = host.colorOrder;
    loaded.bitmap->flags = host.flags;
    if (host.flags & FLT_BITMAP_INITIALISED) loaded.bitmap->width = host.width;
    auto request = std::make_unique<FltLoadRequest>();
    *request = FltLoadRequest{};
    request->fileName = FILE_NAME;
    request->bitmap = loaded.bitmap.get();
    request->rowCallback = WatchRow;
    request->callbackData = &loaded.watch;
    request->readBufferSize = readBufferSize;
    loaded.status = fltLoad(request.get());
    FinishInput();
    return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    AttachModuleOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    OptionBytes options{data, size};
    Host host;
    host.bitsPerPixel = options.Pick(HOST_DEPTHS);
    host.colorOrder = static_cast<int8_t>(options.U8());
    host.flags = options.U8() & FLT_BITMAP_INITIALISED;
    host.width = static_cast<int32_t>(options.U32());
    const uint32_t readBufferSize = options.Pick(READ_BUFFER_SIZES);
    KernelBehaviour kernel;
    kernel.readCeiling = options.Pick(READ_CEILINGS);
    kernel.faultAt = options.U8();
    kernel.fault = options.Pick(FAULTS);
    const std::vector<uint8_t> file = options.Rest();

    Loaded loaded = Load(host, file, readBufferSize, kernel);
    if (loaded.watch.stopped) {
        Require(loaded.status == STOPPED, "a load stopped by its row callback returned another result");
    } else {
        Require(LoadStatus(loaded.status), "fltLoad returned a status it has no reason for");
        if (loaded.status == FLT_OK && loaded.bitmap->height > 0 && (host.flags & FLT_BITMAP_INITIALISED) == 0)
            Require(loaded.watch.rows == loaded.bitmap->height,
                    "a successful load delivered fewer rows than the file holds");
    }

    // Whatever the read buffer's size, or without one, a load whose reads
    // all succeed gives the same rows.
    if (kernel.faultAt == 0 && kernel.readCeiling == UINT32_MAX && readBufferSize != REFERENCE_BUFFER_SIZE) {
        Loaded reference = Load(host, file, REFERENCE_BUFFER_SIZE, KernelBehaviour{});
        Require(loaded.status == reference.status, "the read buffer's size changed the load's result");
        Require(loaded.watch.rowHashes == reference.watch.rowHashes, "the read buffer's size changed the rows");
    }
    return 0;
}
