// File services of the reference kernel: a table of small handles over the
// operating system's descriptors.
//
// Writes are gathered per handle into a block that goes to the file whole. A
// write of a few bytes (the codes of compressed rows, hundreds of thousands
// of them per file) takes a short path of its own; a write that would fill
// the block goes out together with what is gathered, in one system call and
// without being copied. A write error surfaces at the write that meets it or
// at the close; after one, every write, read and seek on the handle fails. A
// handle opened for reading only refuses writes at once: buffered, such a
// write could never reach the file, and its failed flush would fail the reads.
//
// An ordinary file is also read ahead, with the handle keeping the file's
// position itself: the headers of a bitmap, a few small reads with seeks
// between them, cost one system call, and a seek that lands inside what was
// read ahead costs none. A read as large as the read-ahead block goes
// straight into the caller's buffer. At most one of the two blocks holds
// bytes at any time.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "imgkernel.h"
#include "imgkernel_extras.h"
#include "kernel_lock.h"
#include "platform_file.h"

namespace {

constexpr int32_t MAX_OPEN_FILES = 1024;
constexpr uint32_t WRITE_BUFFER_SIZE = 64 * 1024;
constexpr uint32_t READ_AHEAD_SIZE = 4 * 1024;
constexpr uint32_t SMALL_WRITE = 16;
constexpr uint32_t ACCESS_MODE_BITS = 0x3u;  // 0: read only

// One cache line each: handles in use on different threads share none, and
// a handle's place in the table is a shift away.
struct alignas(64) OpenFile {
    std::atomic<bool> open;
    int fd;
    bool writable;
    bool regular;  // an ordinary file: read ahead, its position kept here
    bool writeFailed;
    // Gathered writes: writeBuffer is made at the first write that needs it.
    uint8_t *writeBuffer;
    uint32_t pending;    // bytes gathered, not yet written
    uint32_t writeRoom;  // bytes a write may still add without filling the block; 0 while none may
    // Read ahead: the bytes before `position` that the file last delivered.
    uint8_t *readAhead;  // made at the first small read
    uint32_t readFill;   // bytes held
    uint32_t readNext;   // the next byte to hand out
    bool readAtEnd;      // the read-ahead reaches the end of the file, and no read has come back short for it
    // An ordinary file's position, where the system has it (the read-ahead
    // and the gathered bytes lie before and after it).
    int64_t position;
};

OpenFile files[MAX_OPEN_FILES];
std::atomic<int32_t> openCount{0};

OpenFile *Lookup(int32_t handle) {
    if (static_cast<uint32_t>(handle) >= static_cast<uint32_t>(MAX_OPEN_FILES)) return nullptr;
    OpenFile *file = &files[handle];
    return file->open.load(std::memory_order_acquire) ? file : nullptr;
}

// Where the handle's next read or write takes effect.
int64_t LogicalPosition(const OpenFile *file) {
    return file->position + file->pending - (file->readFill - file->readNext);
}

void FailWrites(OpenFile *file) {
    file->writeFailed = true;
    file->writeRoom = 0;
}

void AfterWrite(OpenFile *file, uint32_t written) {
    file->pending = 0;
    file->position += written;
    if (file->writeBuffer != nullptr) file->writeRoom = WRITE_BUFFER_SIZE;
}

// Writes what is gathered; false (and the handle failed) when it cannot.
bool Flush(OpenFile *file) {
    if (file->writeFailed) return false;
    if (file->pending == 0) return true;
    uint32_t pending = file->pending;
    if (!PlatformWriteAll(file->fd, file->writeBuffer, pending)) {
        FailWrites(file);
        return false;
    }
    AfterWrite(file, pending);
    return true;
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
        file->pending = 0;
        file->writeRoom = 0;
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
    file->readAhead = nullptr;
    file->writeRoom = 0;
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
    // At the end: told now when this read comes back short, else by the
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

bool WriteThrough(OpenFile *file, const void *buffer, uint32_t count) {
    if (!PlatformWriteAll(file->fd, buffer, count)) {
        FailWrites(file);
        return false;
    }
    AfterWrite(file, count);
    return true;
}

// The gathered bytes and the new ones, together, without copying the new.
bool WriteWithPending(OpenFile *file, const void *buffer, uint32_t count) {
    if (file->pending == 0) return WriteThrough(file, buffer, count);
    uint32_t pending = file->pending;
    if (!PlatformWriteBoth(file->fd, file->writeBuffer, pending, buffer, count)) {
        FailWrites(file);
        return false;
    }
    AfterWrite(file, pending + count);
    return true;
}

// Kept out of line, so that the short path of KernelWriteFile stays a few
// instructions long.
__attribute__((noinline)) int32_t WriteSlowly(OpenFile *file, const void *buffer, uint32_t count) {
    if (!file->writable || count > static_cast<uint32_t>(INT32_MAX) || file->writeFailed) return -1;
    if (count == 0) return 0;
    if (buffer == nullptr) return -1;
    if (!DropReadAhead(file)) return -1;
    if (file->writeBuffer == nullptr) file->writeBuffer = static_cast<uint8_t *>(std::malloc(WRITE_BUFFER_SIZE));
    if (file->writeBuffer == nullptr) return WriteThrough(file, buffer, count) ? static_cast<int32_t>(count) : -1;
    if (count < WRITE_BUFFER_SIZE - file->pending) {
        std::memcpy(file->writeBuffer + file->pending, buffer, count);
        file->pending += count;
        file->writeRoom = WRITE_BUFFER_SIZE - file->pending;
        return static_cast<int32_t>(count);
    }
    return WriteWithPending(file, buffer, count) ? static_cast<int32_t>(count) : -1;
}

// `count` (1 to SMALL_WRITE) bytes; the two of a code with one load and one
// store.
inline void CopySmall(uint8_t *target, const uint8_t *source, uint32_t count) {
    if (count == 2) {
        uint16_t code;
        std::memcpy(&code, source, 2);
        std::memcpy(target, &code, 2);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) target[i] = source[i];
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
    file->writeRoom = 0;  // the next write puts the file back where the reader is
    return ReadOrdinary(file, static_cast<uint8_t *>(buffer), count);
}

int32_t FLT_CALL KernelSeekFile(int32_t handle, int32_t offset, int32_t origin) {
    OpenFile *file = Lookup(handle);
    if (file == nullptr) return -1;
    if (!Flush(file)) return -1;
    if (!file->regular) return PlatformSeek(file->fd, offset, origin);
    return SeekOrdinary(file, offset, origin);
}

int32_t FLT_CALL KernelWriteFile(int32_t handle, const void *buffer, uint32_t count) {
    OpenFile *file = Lookup(handle);
    if (file == nullptr) return -1;
    // A few bytes into a block with room: writeRoom is 0 unless the handle
    // gathers writes now (writable, not failed, nothing read ahead).
    if (count - 1u < SMALL_WRITE && count < file->writeRoom && buffer != nullptr) {
        uint8_t *target = file->writeBuffer + file->pending;
        file->pending += count;
        file->writeRoom -= count;
        CopySmall(target, static_cast<const uint8_t *>(buffer), count);
        return static_cast<int32_t>(count);
    }
    return WriteSlowly(file, buffer, count);
}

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
