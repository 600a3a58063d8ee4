/*
 * Implements the imaging kernel's services over maps held in one State object, reached through S()
 * and guarded by one mutex. Each Kernel function takes the lock, lets Begin count the call and
 * look up a planned fault, works on the maps, and records the outcome with Log. Tests call Reset,
 * add files and plan faults, run the module, then read the counters, log and files through the
 * query functions. Begin, Log and TrackBlock expect the lock to be held already, and the mutex is
 * not recursive, so code holding it must not call a public function of this namespace.
 */
#include "test_kernel.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "imgkernel.h"

namespace testkernel {
namespace {

// Each open has its own position but refers to the contents by name, so two handles on one file
// see each other's writes.
struct OpenFile {
    std::string name;
    uint32_t position;
};

// The size is the one asked for, and the epoch tells which Reset period the block was allocated
// in.
struct Block {
    uint32_t size;
    uint64_t epoch;
};

struct Planned {
    Service service;
    uint32_t nth;
    Fault fault;
};

// Never destroyed: the module may call the kernel while the process ends.
struct State {
    std::mutex lock;
    // Raised by Reset; a block belongs to the current test if its epoch equals this one.
    uint64_t epoch = 1;
    std::map<std::string, std::vector<uint8_t>> files;
    std::map<int32_t, OpenFile> handles;
    // Not restarted by Reset, so a handle kept from an earlier test never matches a new one and
    // its close counts as bad.
    int32_t nextHandle = 3;
    std::map<void *, Block> blocks;
    std::map<FltPalette, std::vector<uint8_t>> palettes;
    FltPalette nextPalette = 1;
    std::map<uint64_t, Fault> callFaults;
    std::vector<Planned> serviceFaults;
    // Indexed by the Service value, so the array must have at least as many elements as the enum
    // has services.
    uint32_t serviceCalls[16] = {};
    uint32_t allocationCeiling = UINT32_MAX;
    uint32_t readCeiling = UINT32_MAX;
    bool logging = true;
    uint64_t calls = 0;
    std::vector<Call> log;
    uint64_t liveBytes = 0;
    uint64_t peakBytes = 0;
    int32_t badCloses = 0;
    int32_t badFrees = 0;
};

// The first call creates the object, and initialisation of a local static is thread-safe, so no
// set-up call is needed before the kernel is used.
State &S() {
    static State *state = new State();
    return *state;
}

// Counts a kernel call and tells whether (and how) it is to fail.
bool Begin(State &s, Service service, Fault *fault) {
    // Both counters advance before any fault is looked up, so failed calls are numbered too. If
    // the third call overall is the first read, it has index 2 and nth 0.
    uint64_t index = s.calls++;
    uint32_t nth = s.serviceCalls[static_cast<int>(service)]++;
    // A fault planned by overall index wins over one planned for the service.
    auto planned = s.callFaults.find(index);
    if (planned != s.callFaults.end()) {
        *fault = planned->second;
        return true;
    }
    // The first matching entry counts, so planning the same service and nth twice keeps the
    // earlier fault.
    for (const Planned &p : s.serviceFaults) {
        if (p.service == service && p.nth == nth) {
            *fault = p.fault;
            return true;
        }
    }
    return false;
}

// Passes the result through so that a service can log and return in one expression. The result
// comes back even when logging is off.
int64_t Log(State &s, Service service, int32_t handle, uint32_t amount, int32_t origin, int64_t result) {
    if (s.logging) s.log.push_back(Call{service, handle, amount, origin, result});
    return result;
}

int64_t Address(const void *p) {
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p));
}

// A null block is neither recorded nor counted, so a failed allocation leaves the live and peak
// figures unchanged.
void *TrackBlock(State &s, void *block, uint32_t size) {
    if (block == nullptr) return nullptr;
    s.blocks[block] = Block{size, s.epoch};
    s.liveBytes += size;
    if (s.liveBytes > s.peakBytes) s.peakBytes = s.liveBytes;
    return block;
}

}  // namespace

const char *ServiceName(Service service) {
    // Must stay in the order of the Service enum, whose values index it.
    static const char *const names[] = {"Open",     "Read",          "Seek",        "Close",      "Write",
                                        "Allocate", "AllocateBlock", "Free",        "InitBitmap", "CreatePalette",
                                        "TlsAlloc", "TlsSetValue",   "TlsGetValue", "TlsFree"};
    return names[static_cast<int>(service)];
}

void Reset() {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // Blocks are kept, with their older epoch, so they drop out of LiveBlocksSinceReset but can
    // still be freed correctly.
    ++s.epoch;
    s.files.clear();
    s.handles.clear();
    s.palettes.clear();
    s.callFaults.clear();
    s.serviceFaults.clear();
    std::memset(s.serviceCalls, 0, sizeof(s.serviceCalls));
    s.allocationCeiling = UINT32_MAX;
    s.readCeiling = UINT32_MAX;
    s.logging = true;
    s.calls = 0;
    s.log.clear();
    // Starts from what is still held, not from 0, because surviving blocks remain part of
    // liveBytes.
    s.peakBytes = s.liveBytes;
    s.badCloses = 0;
    s.badFrees = 0;
}

void AddFile(const std::string &name, const std::vector<uint8_t> &bytes) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // Replaces the contents under an existing name; a handle already open on it keeps its
    // position.
    s.files[name] = bytes;
}

bool FileExists(const std::string &name) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.files.count(name) != 0;
}

std::vector<uint8_t> FileBytes(const std::string &name) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    auto found = s.files.find(name);
    return found == s.files.end() ? std::vector<uint8_t>{} : found->second;
}

void FailCall(uint64_t index, Fault fault) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // A second fault for the same index replaces the first.
    s.callFaults[index] = fault;
}

void FailService(Service service, uint32_t nth, Fault fault) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.serviceFaults.push_back(Planned{service, nth, fault});
}

// Applies to KernelAllocate alone; KernelAllocateBlock does not consult it.
void SetAllocationCeiling(uint32_t bytes) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.allocationCeiling = bytes;
}

void SetReadCeiling(uint32_t bytes) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.readCeiling = bytes;
}

void SetLogging(bool on) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.logging = on;
}

uint64_t CallCount() {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.calls;
}

// Returns a copy, so the caller can walk the log without the lock while further calls are made.
std::vector<Call> Calls() {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.log;
}

std::vector<uint32_t> AmountsOf(Service service) {
    std::vector<uint32_t> amounts;
    // Takes no lock here because Calls() does, and locking the mutex twice in one thread is
    // undefined behaviour.
    for (const Call &call : Calls()) {
        if (call.service == service) amounts.push_back(call.amount);
    }
    return amounts;
}

int32_t LiveBlocksSinceReset() {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    int32_t live = 0;
    // Compares epochs so that blocks left over from an earlier test are not blamed on the current
    // one.
    for (const auto &entry : s.blocks) live += entry.second.epoch == s.epoch ? 1 : 0;
    return live;
}

int32_t LiveBlocks() {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return static_cast<int32_t>(s.blocks.size());
}

uint64_t LiveBytes() {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.liveBytes;
}

uint64_t PeakBytesSinceReset() {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.peakBytes;
}

int32_t OpenHandles() {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return static_cast<int32_t>(s.handles.size());
}

int32_t BadCloses() {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.badCloses;
}

int32_t BadFrees() {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.badFrees;
}

std::vector<uint8_t> PaletteEntries(FltPalette palette) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    auto found = s.palettes.find(palette);
    return found == s.palettes.end() ? std::vector<uint8_t>{} : found->second;
}

// Goes to the log without passing through Begin, so slot calls take no index and do not shift the
// faults planned with FailCall.
void LogSlotCall(Service service, int64_t result) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    Log(s, service, 0, 0, 0, result);
}

}  // namespace testkernel

using testkernel::Fault;
using testkernel::Service;

extern "C" {

int32_t FLT_CALL KernelOpenFile(const char *name, uint32_t openFlags, uint32_t mode) {
    auto &s = testkernel::S();
    std::lock_guard<std::mutex> guard(s.lock);
    Fault fault;
    bool failing = testkernel::Begin(s, Service::Open, &fault);
    std::string fileName = name != nullptr ? name : "";
    bool creating = (openFlags & KERNEL_O_CREAT) != 0;
    // Decided before the file map is touched, so a failed open neither creates nor truncates a
    // file. Any kind of fault makes an open fail.
    if (failing || name == nullptr || (!creating && s.files.count(fileName) == 0))
        return static_cast<int32_t>(testkernel::Log(s, Service::Open, -1, openFlags, static_cast<int32_t>(mode), -1));
    // Clears an existing file only with the truncate flag; a name not yet present is created
    // empty. Creating without that flag keeps the old contents.
    if (creating && ((openFlags & KERNEL_O_TRUNC) != 0 || s.files.count(fileName) == 0)) s.files[fileName].clear();
    int32_t handle = s.nextHandle++;
    s.handles[handle] = testkernel::OpenFile{fileName, 0};
    return static_cast<int32_t>(
        testkernel::Log(s, Service::Open, handle, openFlags, static_cast<int32_t>(mode), handle));
}

int32_t FLT_CALL KernelReadFile(int32_t handle, void *buffer, uint32_t count) {
    auto &s = testkernel::S();
    std::lock_guard<std::mutex> guard(s.lock);
    Fault fault;
    bool failing = testkernel::Begin(s, Service::Read, &fault);
    auto open = s.handles.find(handle);
    if (open == s.handles.end() || (failing && fault == Fault::Fail))
        return static_cast<int32_t>(testkernel::Log(s, Service::Read, handle, count, 0, -1));
    const std::vector<uint8_t> &bytes = s.files[open->second.name];
    uint32_t position = open->second.position;
    // A position at or past the end leaves 0 bytes available, which is answered with 0, not with
    // an error.
    uint32_t available = position < bytes.size() ? static_cast<uint32_t>(bytes.size()) - position : 0;
    uint32_t delivered = count < available ? count : available;
    // The ceiling is applied silently: the log keeps the count asked for, with the smaller amount
    // as its result.
    if (delivered > s.readCeiling) delivered = s.readCeiling;
    // A count of 7 delivers at most 3 bytes, or fewer if the file has fewer left. The position
    // moves by what was delivered, so a caller that reads again continues without a gap.
    if (failing && fault == Fault::Short) delivered = (count / 2 < delivered) ? count / 2 : delivered;
    if (delivered > 0) std::memcpy(buffer, bytes.data() + position, delivered);
    open->second.position = position + delivered;
    return static_cast<int32_t>(testkernel::Log(s, Service::Read, handle, count, 0, delivered));
}

int32_t FLT_CALL KernelSeekFile(int32_t handle, int32_t offset, int32_t origin) {
    auto &s = testkernel::S();
    std::lock_guard<std::mutex> guard(s.lock);
    Fault fault;
    bool failing = testkernel::Begin(s, Service::Seek, &fault);
    auto open = s.handles.find(handle);
    uint32_t amount = static_cast<uint32_t>(offset);
    if (open == s.handles.end() || (failing && fault == Fault::Fail))
        return static_cast<int32_t>(testkernel::Log(s, Service::Seek, handle, amount, origin, -1));
    // KERNEL_SEEK_CUR adds the offset to the position; with another origin the offset is the
    // position itself. The sum is taken in 64 bits so that it cannot overflow before the range
    // check.
    int64_t target = origin == KERNEL_SEEK_CUR ? static_cast<int64_t>(open->second.position) + offset : offset;
    if (failing && fault == Fault::Elsewhere) ++target;
    // The answer is a signed 32-bit position, so targets outside 0 to INT32_MAX are refused and
    // the old position stays. A target beyond the end of the file is accepted.
    if (target < 0 || target > INT32_MAX)
        return static_cast<int32_t>(testkernel::Log(s, Service::Seek, handle, amount, origin, -1));
    open->second.position = static_cast<uint32_t>(target);
    return static_cast<int32_t>(testkernel::Log(s, Service::Seek, handle, amount, origin, target));
}

int32_t FLT_CALL KernelCloseFile(int32_t handle) {
    auto &s = testkernel::S();
    std::lock_guard<std::mutex> guard(s.lock);
    Fault fault;
    bool failing = testkernel::Begin(s, Service::Close, &fault);
    // The handle is removed even when a fault is planned, so a close answering -1 has still
    // released it, and closing it again counts as a bad close.
    if (s.handles.erase(handle) == 0) {
        ++s.badCloses;
        return static_cast<int32_t>(testkernel::Log(s, Service::Close, handle, 0, 0, -1));
    }
    return static_cast<int32_t>(testkernel::Log(s, Service::Close, handle, 0, 0, failing ? -1 : 0));
}

int32_t FLT_CALL KernelWriteFile(int32_t handle, const void *buffer, uint32_t count) {
    auto &s = testkernel::S();
    std::lock_guard<std::mutex> guard(s.lock);
    Fault fault;
    bool failing = testkernel::Begin(s, Service::Write, &fault);
    auto open = s.handles.find(handle);
    // A count above INT32_MAX could not be returned as a positive result, so it is refused before
    // anything is written.
    if (open == s.handles.end() || (failing && fault == Fault::Fail) || count > static_cast<uint32_t>(INT32_MAX))
        return static_cast<int32_t>(testkernel::Log(s, Service::Write, handle, count, 0, -1));
    // A short write of 10 bytes accepts 9, and one of a single byte accepts 0; a count of 0 has
    // nothing to shorten.
    uint32_t accepted = failing && fault == Fault::Short && count > 0 ? count - 1 : count;
    std::vector<uint8_t> &bytes = s.files[open->second.name];
    uint32_t position = open->second.position;
    // Grows the file when the write ends past its size, with zeros filling any gap left by a seek
    // beyond the end. A write inside the file does not shrink it.
    if (bytes.size() < static_cast<size_t>(position) + accepted) bytes.resize(static_cast<size_t>(position) + accepted);
    if (accepted > 0) std::memcpy(bytes.data() + position, buffer, accepted);
    open->second.position = position + accepted;
    return static_cast<int32_t>(testkernel::Log(s, Service::Write, handle, count, 0, accepted));
}

void *FLT_CALL KernelAllocate(uint32_t size) {
    auto &s = testkernel::S();
    std::lock_guard<std::mutex> guard(s.lock);
    Fault fault;
    bool failing = testkernel::Begin(s, Service::Allocate, &fault);
    void *block = nullptr;
    // A size equal to the ceiling still succeeds. Size 0 gets a real one-byte block, since
    // malloc(0) may return null, but is tracked as 0 bytes.
    if (!failing && size <= s.allocationCeiling)
        block = testkernel::TrackBlock(s, std::malloc(size == 0 ? 1 : size), size);
    testkernel::Log(s, Service::Allocate, 0, size, 0, testkernel::Address(block));
    return block;
}

void *FLT_CALL KernelAllocateBlock(uint32_t size, uint32_t secondWord) {
    auto &s = testkernel::S();
    std::lock_guard<std::mutex> guard(s.lock);
    Fault fault;
    bool failing = testkernel::Begin(s, Service::AllocateBlock, &fault);
    void *block = nullptr;
    // Unlike KernelAllocate, the memory is zeroed. The second word has no effect on the block and
    // is only logged, in the origin field.
    if (!failing) block = testkernel::TrackBlock(s, std::calloc(size == 0 ? 1 : size, 1), size);
    testkernel::Log(s, Service::AllocateBlock, 0, size, static_cast<int32_t>(secondWord), testkernel::Address(block));
    return block;
}

int32_t FLT_CALL KernelFree(void *block) {
    auto &s = testkernel::S();
    std::lock_guard<std::mutex> guard(s.lock);
    Fault fault;
    // Counts the call so that later indexes stay right, but ignores a planned fault: a free cannot
    // be made to fail.
    testkernel::Begin(s, Service::Free, &fault);
    auto found = s.blocks.find(block);
    // Unknown pointers, null and already freed ones included, are counted and never reach
    // std::free, so a double free shows up in BadFrees without corrupting the heap.
    if (found == s.blocks.end()) {
        ++s.badFrees;
        return static_cast<int32_t>(testkernel::Log(s, Service::Free, 0, 0, 0, -1));
    }
    s.liveBytes -= found->second.size;
    s.blocks.erase(found);
    const int64_t address = testkernel::Address(block);  // taken while the block is live
    std::free(block);
    // Logs the block's address although 0 is returned, so a test can match this free with the
    // allocation that logged the same address.
    testkernel::Log(s, Service::Free, 0, 0, 0, address);
    return 0;
}

int32_t FLT_CALL KernelInitBitmap(FltBitmap *bitmap, int32_t width, int32_t height, int32_t bitsPerPixel) {
    auto &s = testkernel::S();
    std::lock_guard<std::mutex> guard(s.lock);
    Fault fault;
    // Counted only; planned faults have no effect here, and the function answers 1 each time.
    testkernel::Begin(s, Service::InitBitmap, &fault);
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = bitsPerPixel;
    // Rounds the row up to whole 32-bit words: 33 pixels at 1 bit give (33 + 31) / 32 = 2 words,
    // or 8 bytes.
    bitmap->bytesPerLine =
        static_cast<int32_t>(((static_cast<uint32_t>(width) * static_cast<uint32_t>(bitsPerPixel) + 31u) / 32u) * 4u);
    testkernel::Log(s, Service::InitBitmap, 0, static_cast<uint32_t>(width), height, bitsPerPixel);
    return 1;
}

FltPalette FLT_CALL KernelCreatePalette(const void *table, int32_t count) {
    auto &s = testkernel::S();
    std::lock_guard<std::mutex> guard(s.lock);
    Fault fault;
    testkernel::Begin(s, Service::CreatePalette, &fault);
    const uint8_t *entries = static_cast<const uint8_t *>(table);
    // Numbering starts at 1 and continues across Reset, so a palette from an earlier test is not
    // mistaken for a new one.
    FltPalette palette = s.nextPalette++;
    // Copies 4 bytes per entry, so the caller may change or free its table afterwards and
    // PaletteEntries still returns what was passed.
    s.palettes[palette] = std::vector<uint8_t>(entries, entries + 4 * static_cast<size_t>(count));
    testkernel::Log(s, Service::CreatePalette, 0, static_cast<uint32_t>(count), 0, palette);
    return palette;
}

}  // extern "C"
