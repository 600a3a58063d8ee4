// File services of the reference kernel: a table of small handles over the
// operating system's descriptors.
//
// Writes are gathered per handle into a block that goes to the file whole. A
// write of up to 256 bytes (the codes and absolute runs of compressed rows,
// hundreds of thousands of them per file) takes a short path of its own,
// which looks only at one pointer pair in the handle's place in the table; a
// write that would fill the block goes out together with what is gathered,
// in one system call and without being copied. A write error surfaces at the
// write that meets it or at the close; after one, every write, read and seek
// on the handle fails. A handle opened for reading only refuses writes at
// once: buffered, such a write could never reach the file, and its failed
// flush would fail the reads.
//
// An ordinary file is also read ahead, with the handle keeping the file's
// position itself: the headers of a bitmap, a few small reads with seeks
// between them, cost one system call, and a seek that lands inside what was
// read ahead costs none. A read as large as the read-ahead block goes
// straight into the caller's buffer. At most one of the two blocks holds
// bytes at any time.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "imgkernel.h"
#include "imgkernel_extras.h"
#include "kernel_lock.h"
#include "platform_file.h"

// The write of a code has a path of its own in assembly on 32-bit x86 ELF
// (KernelWriteFile, below); sanitizer builds keep to the C++ path, which
// they can check.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KERNEL_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KERNEL_SANITIZED 1
#endif
#if defined(__i386__) && defined(__PIC__) && defined(__ELF__) && !defined(KERNEL_SANITIZED)
#define CODE_WRITE_IN_ASSEMBLY 1
#else
#define CODE_WRITE_IN_ASSEMBLY 0
#endif

namespace {

constexpr int32_t MAX_OPEN_FILES = 1024;
constexpr uint32_t WRITE_BUFFER_SIZE = 64 * 1024;
constexpr uint32_t READ_AHEAD_SIZE = 4 * 1024;
constexpr uint32_t SMALL_WRITE = 256;
constexpr uint32_t ACCESS_MODE_BITS = 0x3u;  // 0: read only

// One cache line each: handles in use on different threads share none, and
// a handle's place in the table is a shift away.
struct alignas(64) OpenFile {
    // Gathered writes. The bytes from writeBuffer to writeAt are gathered,
    // not yet written; a write of fewer than writeEnd - writeAt bytes leaves
    // room in the block. writeEnd equals writeAt while the short path may
    // take no write (the handle closed, read only, failed, or holding
    // read-ahead bytes); both are null until writeBuffer is made, at the
    // first write that needs it. The two come first: the assembly path
    // knows them by their offsets.
    uint8_t *writeAt;
    uint8_t *writeEnd;
    uint8_t *writeBuffer;
    std::atomic<bool> open;
    int fd;
    bool writable;
    bool regular;  // an ordinary file: read ahead, its position kept here
    bool writeFailed;
    // Read ahead: the bytes before `position` that the file last delivered.
    uint8_t *readAhead;  // made at the first small read
    uint32_t readFill;   // bytes held
    uint32_t readNext;   // the next byte to hand out
    bool readAtEnd;      // the read-ahead reaches the end of the file, and no read has come back short for it
    // An ordinary file's position, where the system has it (the read-ahead
    // and the gathered bytes lie before and after it).
    int64_t position;
};

// Named for the assembly path.
OpenFile files[MAX_OPEN_FILES] __asm__("imgkernel_open_files");
std::atomic<int32_t> openCount{0};

static_assert(offsetof(OpenFile, writeAt) == 0 && offsetof(OpenFile, writeEnd) == sizeof(void *) &&
                  sizeof(OpenFile) == 64 && MAX_OPEN_FILES == 1024,
              "the layout the assembly path of KernelWriteFile relies on");

OpenFile *Lookup(int32_t handle) {
    if (static_cast<uint32_t>(handle) >= static_cast<uint32_t>(MAX_OPEN_FILES)) return nullptr;
    OpenFile *file = &files[handle];
    return file->open.load(std::memory_order_acquire) ? file : nullptr;
}

uint32_t Pending(const OpenFile *file) {
    return static_cast<uint32_t>(file->writeAt - file->writeBuffer);
}

// Where the handle's next read or write takes effect.
int64_t LogicalPosition(const OpenFile *file) {
    return file->position + Pending(file) - (file->readFill - file->readNext);
}

// The short write path takes nothing until a slow write opens it again.
void CloseShortPath(OpenFile *file) {
    file->writeEnd = file->writeAt;
}

void FailWrites(OpenFile *file) {
    file->writeFailed = true;
    CloseShortPath(file);
}

void AfterWrite(OpenFile *file, uint32_t written) {
    file->position += written;
    file->writeAt = file->writeBuffer;
    file->writeEnd = file->writeBuffer != nullptr ? file->writeBuffer + WRITE_BUFFER_SIZE : nullptr;
}

// Writes `count` bytes from `buffer` straight to the file; false (and the
// handle failed) when it cannot.
bool WriteThrough(OpenFile *file, const void *buffer, uint32_t count) {
    if (!PlatformWriteAll(file->fd, buffer, count)) {
        FailWrites(file);
        return false;
    }
    AfterWrite(file, count);
    return true;
}

// Writes what is gathered; false (and the handle failed) when it cannot.
bool Flush(OpenFile *file) {
    if (file->writeFailed) return false;
    uint32_t pending = Pending(file);
    if (pending == 0) return true;
    return WriteThrough(file, file->writeBuffer, pending);
}

// Forgets what was read ahead, putting the file back where the handle's
// reader is. False when the system refuses the move.
bool DropReadAhead(OpenFile *file) {
    uint32_t unread = file->readFill - file->readNext;
    if (unread != 0) {
        int64_t logical = file->position - unread;
        if (!PlatformSeekTo(file->fd, logical)) return false;
        file->position = logical;
    }
    file->readFill = 0;
    file->readNext = 0;
    file->readAtEnd = false;
    return true;
}

int32_t Claim(int fd, bool writable, bool regular) {
    KernelTablesGuard guard;
    for (int32_t handle = 0; handle < MAX_OPEN_FILES; ++handle) {
        OpenFile *file = &files[handle];
        if (file->open.load(std::memory_order_relaxed)) continue;
        file->fd = fd;
        file->writable = writable;
        file->regular = regular;
        file->writeFailed = false;
        file->writeBuffer = nullptr;
        file->writeAt = nullptr;
        file->writeEnd = nullptr;
        file->readAhead = nullptr;
        file->readFill = 0;
        file->readNext = 0;
        file->readAtEnd = false;
        file->position = 0;
        file->open.store(true, std::memory_order_release);
        openCount.fetch_add(1);
        return handle;
    }
    return -1;
}

void Unclaim(OpenFile *file) {
    KernelTablesGuard guard;
    std::free(file->writeBuffer);
    std::free(file->readAhead);
    file->writeBuffer = nullptr;
    file->writeAt = nullptr;
    file->writeEnd = nullptr;
    file->readAhead = nullptr;
    file->open.store(false, std::memory_order_release);
    openCount.fetch_sub(1);
}

// ---- Reading.

uint32_t TakeReadAhead(OpenFile *file, uint8_t *target, uint32_t count) {
    uint32_t held = file->readFill - file->readNext;
    uint32_t taken = count < held ? count : held;
    if (taken == 0) return 0;
    std::memcpy(target, file->readAhead + file->readNext, taken);
    file->readNext += taken;
    return taken;
}

bool HaveReadAhead(OpenFile *file) {
    if (file->readAhead == nullptr) file->readAhead = static_cast<uint8_t *>(std::malloc(READ_AHEAD_SIZE));
    return file->readAhead != nullptr;
}

// The read of an ordinary file: what is read ahead first; the rest straight
// from the file when it is large, else through a fresh read-ahead. When the
// read-ahead reached the end of the file, its last bytes are the end: the
// read that takes them comes back short without asking the system again.
int32_t ReadOrdinary(OpenFile *file, uint8_t *target, uint32_t count) {
    uint32_t taken = TakeReadAhead(file, target, count);
    if (taken == count) return static_cast<int32_t>(taken);
    file->readFill = 0;
    file->readNext = 0;
    if (file->readAtEnd) {
        file->readAtEnd = false;
        return static_cast<int32_t>(taken);
    }
    uint32_t rest = count - taken;
    const bool ahead = rest < READ_AHEAD_SIZE && HaveReadAhead(file);
    int32_t got = ahead ? PlatformRead(file->fd, file->readAhead, READ_AHEAD_SIZE, true)
                        : PlatformRead(file->fd, target + taken, rest, true);
    if (got < 0) return taken > 0 ? static_cast<int32_t>(taken) : -1;
    file->position += got;
    if (!ahead) return static_cast<int32_t>(taken + static_cast<uint32_t>(got));
    file->readFill = static_cast<uint32_t>(got);
    uint32_t more = TakeReadAhead(file, target + taken, rest);
    // At the end: told by this read when it comes back short, else by the
    // read that uses up the rest.
    file->readAtEnd = static_cast<uint32_t>(got) < READ_AHEAD_SIZE && more == rest;
    return static_cast<int32_t>(taken + more);
}

// ---- Seeking an ordinary file: computed here, and moved in the system only
// when the target lies outside what is read ahead.

int32_t SeekOrdinary(OpenFile *file, int32_t offset, int32_t origin) {
    int64_t target = 0;
    if (origin == KERNEL_SEEK_SET) {
        target = offset;
    } else if (origin == KERNEL_SEEK_CUR) {
        target = LogicalPosition(file) + offset;
    } else {
        if (!DropReadAhead(file)) return -1;
        int32_t reached = PlatformSeek(file->fd, offset, origin);
        if (reached >= 0) file->position = reached;
        return reached;
    }
    if (target < 0 || target > INT32_MAX) return -1;
    int64_t aheadStart = file->position - file->readFill;
    if (target >= aheadStart && target <= file->position) {
        file->readNext = static_cast<uint32_t>(target - aheadStart);
        return static_cast<int32_t>(target);
    }
    if (!PlatformSeekTo(file->fd, target)) return -1;
    file->position = target;
    file->readFill = 0;
    file->readNext = 0;
    file->readAtEnd = false;
    return static_cast<int32_t>(target);
}

// ---- Writing: the path of every write but a few bytes into a block with
// room.

// The gathered bytes and the new ones, together, without copying the new.
bool WriteWithPending(OpenFile *file, const void *buffer, uint32_t count) {
    uint32_t pending = Pending(file);
    if (pending == 0) return WriteThrough(file, buffer, count);
    if (!PlatformWriteBoth(file->fd, file->writeBuffer, pending, buffer, count)) {
        FailWrites(file);
        return false;
    }
    AfterWrite(file, pending + count);
    return true;
}

// Every write the short path does not take. Kept out of line, so that the
// short path of KernelWriteFile stays a few instructions long.
__attribute__((noinline)) int32_t WriteSlowly(int32_t handle, const void *buffer, uint32_t count) {
    OpenFile *file = Lookup(handle);
    if (file == nullptr) return -1;
    if (!file->writable || count > static_cast<uint32_t>(INT32_MAX) || file->writeFailed) return -1;
    if (count == 0) return 0;
    if (buffer == nullptr) return -1;
    if (!DropReadAhead(file)) return -1;
    if (file->writeBuffer == nullptr) {
        file->writeBuffer = static_cast<uint8_t *>(std::malloc(WRITE_BUFFER_SIZE));
        file->writeAt = file->writeBuffer;  // nothing gathered yet
    }
    if (file->writeBuffer == nullptr) return WriteThrough(file, buffer, count) ? static_cast<int32_t>(count) : -1;
    if (count < WRITE_BUFFER_SIZE - Pending(file)) {
        std::memcpy(file->writeAt, buffer, count);
        file->writeAt += count;
        file->writeEnd = file->writeBuffer + WRITE_BUFFER_SIZE;
        return static_cast<int32_t>(count);
    }
    return WriteWithPending(file, buffer, count) ? static_cast<int32_t>(count) : -1;
}

// ---- The short path.

// Two copies of a whole word, `count` bytes apart at most, which overlap in
// the middle: any count from one word to two without a loop.
template <typename Word>
inline void CopyEnds(uint8_t *target, const uint8_t *source, uint32_t count) {
    Word first, last;
    std::memcpy(&first, source, sizeof(Word));
    std::memcpy(&last, source + count - sizeof(Word), sizeof(Word));
    std::memcpy(target, &first, sizeof(Word));
    std::memcpy(target + count - sizeof(Word), &last, sizeof(Word));
}

// `count` (1 to SMALL_WRITE) bytes without a library call: a code's two at
// once; up to 16 in two overlapping words; more 16 at a time, the last 16
// overlapping what went before.
inline void CopySmall(uint8_t *target, const uint8_t *source, uint32_t count) {
    if (__builtin_expect(count == 2, 1)) return CopyEnds<uint16_t>(target, source, count);
    if (count > 16) {
        for (uint32_t done = 0; count - done > 16; done += 16) CopyEnds<uint64_t>(target + done, source + done, 16);
        return CopyEnds<uint64_t>(target + count - 16, source + count - 16, 16);
    }
    if (count >= 8) return CopyEnds<uint64_t>(target, source, count);
    if (count >= 4) return CopyEnds<uint32_t>(target, source, count);
    if (count >= 2) return CopyEnds<uint16_t>(target, source, count);
    *target = *source;
}

// A few bytes into a block with room, else WriteSlowly. It needs no look at
// whether the handle is open: a handle that is not, or whose short path is
// closed, has no room (writeEnd equals writeAt), and WriteSlowly answers it.
__attribute__((used)) int32_t WriteFile(int32_t handle, const void *buffer,
                                        uint32_t count) __asm__("imgkernel_write_file");
int32_t WriteFile(int32_t handle, const void *buffer, uint32_t count) {
    if (static_cast<uint32_t>(handle) < static_cast<uint32_t>(MAX_OPEN_FILES) && count - 1u < SMALL_WRITE) {
        OpenFile *file = &files[handle];
        uint8_t *target = file->writeAt;
        if (count < static_cast<uint32_t>(file->writeEnd - target) && buffer != nullptr) {
            file->writeAt = target + count;
            CopySmall(target, static_cast<const uint8_t *>(buffer), count);
            return static_cast<int32_t>(count);
        }
    }
    return WriteSlowly(handle, buffer, count);
}

}  // namespace

extern "C" {

int32_t FLT_CALL KernelOpenFile(const char *name, uint32_t openFlags, uint32_t mode) {
    if (name == nullptr) return -1;
    bool regular = false;
    int fd = PlatformOpen(name, openFlags, mode, &regular);
    if (fd < 0) return -1;
    int32_t handle = Claim(fd, (openFlags & ACCESS_MODE_BITS) != 0, regular);
    if (handle < 0) PlatformClose(fd);
    return handle;
}

int32_t FLT_CALL KernelReadFile(int32_t handle, void *buffer, uint32_t count) {
    OpenFile *file = Lookup(handle);
    if (file == nullptr || buffer == nullptr || count > static_cast<uint32_t>(INT32_MAX)) return -1;
    if (!Flush(file)) return -1;
    if (!file->regular) return PlatformRead(file->fd, buffer, count, false);
    CloseShortPath(file);  // the next write puts the file back where the reader is
    return ReadOrdinary(file, static_cast<uint8_t *>(buffer), count);
}

int32_t FLT_CALL KernelSeekFile(int32_t handle, int32_t offset, int32_t origin) {
    OpenFile *file = Lookup(handle);
    if (file == nullptr) return -1;
    if (!Flush(file)) return -1;
    if (!file->regular) return PlatformSeek(file->fd, offset, origin);
    return SeekOrdinary(file, offset, origin);
}

#if CODE_WRITE_IN_ASSEMBLY
// The write of a code, two bytes into a block with room, taken as WriteFile
// would take it; every other write goes on to WriteFile. Compressed rows
// make one such write per code, hundreds of thousands per file. The
// compiler's version of the path saves three registers and reaches the
// table through a helper call and its return; this one saves none and takes
// the table's address from a call to the next instruction, which processors
// do not treat as a subroutine call.
__asm__(R"(
    .text
    .p2align 4
    .globl KernelWriteFile
    .type KernelWriteFile, @function
KernelWriteFile:
    movl 12(%esp), %ecx
    movl 4(%esp), %eax
    cmpl $2, %ecx
    jne 1f
    cmpl $1023, %eax
    ja 1f
    call 2f
2:  popl %edx
    shll $6, %eax
    leal imgkernel_open_files-2b(%edx,%eax), %eax
    movl 8(%esp), %ecx
    testl %ecx, %ecx
    je 1f
    movl (%eax), %edx
    addl $2, %edx
    cmpl 4(%eax), %edx
    jae 1f
    movl %edx, (%eax)
    movzwl (%ecx), %ecx
    movw %cx, -2(%edx)
    movl $2, %eax
    ret
1:  jmp imgkernel_write_file
    .size KernelWriteFile, .-KernelWriteFile
)");
#else
int32_t FLT_CALL KernelWriteFile(int32_t handle, const void *buffer, uint32_t count) {
    return WriteFile(handle, buffer, count);
}
#endif  // CODE_WRITE_IN_ASSEMBLY

int32_t FLT_CALL KernelCloseFile(int32_t handle) {
    OpenFile *file = Lookup(handle);
    if (file == nullptr) return -1;
    bool written = Flush(file);
    bool closed = PlatformClose(file->fd) == 0;
    Unclaim(file);
    return written && closed ? 0 : -1;
}

int32_t FLT_CALL KernelOpenFileCount(void) {
    return openCount.load();
}

}  // extern "C"
