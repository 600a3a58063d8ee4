// File services of the reference kernel: a table of small handles over the
// operating system's descriptors, with writes gathered per handle into a
// buffer that goes out in large blocks. A write error surfaces at the write
// that meets it or at the close; after one, every write on the handle fails.
// A handle opened for reading only refuses writes at once: buffered, such a
// write could never reach the file, and its failed flush would fail the reads.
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
constexpr uint32_t SMALL_WRITE = 16;
constexpr uint32_t ACCESS_MODE_BITS = 0x3u;  // 0: read only

struct OpenFile {
    std::atomic<bool> open;
    int fd;
    bool writable;
    uint8_t *writeBuffer;  // made at the first write
    uint32_t pending;      // bytes in writeBuffer not yet written
    bool writeFailed;
};

OpenFile files[MAX_OPEN_FILES];
std::atomic<int32_t> openCount{0};

OpenFile *Lookup(int32_t handle) {
    if (handle < 0 || handle >= MAX_OPEN_FILES) return nullptr;
    OpenFile *file = &files[handle];
    return file->open.load(std::memory_order_acquire) ? file : nullptr;
}

// Writes what is buffered; false (and the handle failed) when it cannot.
bool Flush(OpenFile *file) {
    if (file->pending == 0) return !file->writeFailed;
    uint32_t pending = file->pending;
    file->pending = 0;
    if (!PlatformWriteAll(file->fd, file->writeBuffer, pending)) file->writeFailed = true;
    return !file->writeFailed;
}

int32_t Claim(int fd, bool writable) {
    KernelTablesGuard guard;
    for (int32_t handle = 0; handle < MAX_OPEN_FILES; ++handle) {
        OpenFile *file = &files[handle];
        if (file->open.load(std::memory_order_relaxed)) continue;
        file->fd = fd;
        file->writable = writable;
        file->writeBuffer = nullptr;
        file->pending = 0;
        file->writeFailed = false;
        file->open.store(true, std::memory_order_release);
        openCount.fetch_add(1);
        return handle;
    }
    return -1;
}

void Unclaim(OpenFile *file) {
    KernelTablesGuard guard;
    std::free(file->writeBuffer);
    file->writeBuffer = nullptr;
    file->open.store(false, std::memory_order_release);
    openCount.fetch_sub(1);
}

// Writes that are not a few bytes into a buffer with room: gathered while
// they fit, written straight through when they are as large as the buffer.
int32_t WriteLarger(OpenFile *file, const void *buffer, uint32_t count) {
    if (file->writeBuffer == nullptr) file->writeBuffer = static_cast<uint8_t *>(std::malloc(WRITE_BUFFER_SIZE));
    if (file->writeBuffer != nullptr && count <= WRITE_BUFFER_SIZE - file->pending) {
        std::memcpy(file->writeBuffer + file->pending, buffer, count);
        file->pending += count;
        return static_cast<int32_t>(count);
    }
    if (!Flush(file)) return -1;
    if (file->writeBuffer != nullptr && count < WRITE_BUFFER_SIZE) {
        std::memcpy(file->writeBuffer, buffer, count);
        file->pending = count;
        return static_cast<int32_t>(count);
    }
    if (!PlatformWriteAll(file->fd, buffer, count)) {
        file->writeFailed = true;
        return -1;
    }
    return static_cast<int32_t>(count);
}

}  // namespace

extern "C" {

int32_t FLT_CALL KernelOpenFile(const char *name, uint32_t openFlags, uint32_t mode) {
    if (name == nullptr) return -1;
    int fd = PlatformOpen(name, openFlags, mode);
    if (fd < 0) return -1;
    int32_t handle = Claim(fd, (openFlags & ACCESS_MODE_BITS) != 0);
    if (handle < 0) PlatformClose(fd);
    return handle;
}

int32_t FLT_CALL KernelReadFile(int32_t handle, void *buffer, uint32_t count) {
    OpenFile *file = Lookup(handle);
    if (file == nullptr || buffer == nullptr || count > static_cast<uint32_t>(INT32_MAX)) return -1;
    if (!Flush(file)) return -1;
    return PlatformRead(file->fd, buffer, count);
}

int32_t FLT_CALL KernelSeekFile(int32_t handle, int32_t offset, int32_t origin) {
    OpenFile *file = Lookup(handle);
    if (file == nullptr) return -1;
    if (!Flush(file)) return -1;
    return PlatformSeek(file->fd, offset, origin);
}

int32_t FLT_CALL KernelWriteFile(int32_t handle, const void *buffer, uint32_t count) {
    OpenFile *file = Lookup(handle);
    if (file == nullptr || !file->writable || count > static_cast<uint32_t>(INT32_MAX) || file->writeFailed) return -1;
    if (count == 0) return 0;
    if (buffer == nullptr) return -1;
    if (count <= SMALL_WRITE && file->writeBuffer != nullptr && count <= WRITE_BUFFER_SIZE - file->pending) {
        // The codes of compressed rows: a few bytes each, many of them.
        const uint8_t *source = static_cast<const uint8_t *>(buffer);
        uint8_t *target = file->writeBuffer + file->pending;
        for (uint32_t i = 0; i < count; ++i) target[i] = source[i];
        file->pending += count;
        return static_cast<int32_t>(count);
    }
    return WriteLarger(file, buffer, count);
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
