// An imaging kernel for the module's tests: in-memory files, counted blocks
// and handles, a log of every call, and failures injected at a chosen call.
// It also logs the calls of the test slot service, so that the order of
// slot and kernel calls can be checked.
#ifndef TESTS_SUPPORT_TEST_KERNEL_H
#define TESTS_SUPPORT_TEST_KERNEL_H

#include <cstdint>
#include <string>
#include <vector>

#include "bmpfilter.h"

namespace testkernel {

enum class Service : uint8_t {
    Open,
    Read,
    Seek,
    Close,
    Write,
    Allocate,
    AllocateBlock,
    Free,
    InitBitmap,
    CreatePalette,
    TlsAlloc,
    TlsSetValue,
    TlsGetValue,
    TlsFree,
};
const char *ServiceName(Service service);

struct Call {
    Service service;
    int32_t handle;   // file services
    uint32_t amount;  // read/write count, seek offset, allocation size, palette entries
    int32_t origin;   // seek origin
    int64_t result;   // the value returned (pointers as addresses, 0 for null)
};

// How an injected failure shows itself:
//   Fail:      open, read, seek, write and close answer -1; allocations null
//   Short:     a read delivers (and consumes) half the count, rounded down;
//              a write accepts one byte fewer than asked
//   Elsewhere: a seek lands one byte past the position wanted
enum class Fault : uint8_t { Fail, Short, Elsewhere };

// Forgets files, faults, the log and the counters. Blocks still live keep
// being tracked, so that they can be freed later.
void Reset();

void AddFile(const std::string &name, const std::vector<uint8_t> &bytes);
bool FileExists(const std::string &name);
std::vector<uint8_t> FileBytes(const std::string &name);

// Call number `index` (0-based, counting every kernel call since Reset)
// fails in the given way.
void FailCall(uint64_t index, Fault fault);
// The `nth` (0-based) call of one service since Reset fails.
void FailService(Service service, uint32_t nth, Fault fault);
// KernelAllocate fails for every size above `bytes`.
void SetAllocationCeiling(uint32_t bytes);
// Every read delivers at most `bytes` bytes.
void SetReadCeiling(uint32_t bytes);
// Whether calls are logged (on after Reset).
void SetLogging(bool on);

uint64_t CallCount();       // kernel calls since Reset (slot calls excluded)
std::vector<Call> Calls();  // the log, slot calls included
std::vector<uint32_t> AmountsOf(Service service);

// Blocks allocated since Reset and not yet freed.
int32_t LiveBlocksSinceReset();
// Blocks live now, whenever they were allocated.
int32_t LiveBlocks();
// Bytes held by live blocks now, and the most held at once since Reset.
uint64_t LiveBytes();
uint64_t PeakBytesSinceReset();
// Handles opened since Reset and not closed, and closes of a handle that
// was not open (a double close among them).
int32_t OpenHandles();
int32_t BadCloses();
// Frees of a pointer that is not a live block.
int32_t BadFrees();

// The entries of a palette made by KernelCreatePalette.
std::vector<uint8_t> PaletteEntries(FltPalette palette);

// Logs a call of the test slot service.
void LogSlotCall(Service service, int64_t result);

}  // namespace testkernel

#endif  // TESTS_SUPPORT_TEST_KERNEL_H
