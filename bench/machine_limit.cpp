/*
 * Does the bare file reading, copying and writing of a bitmap load or save, without interpreting
 * any pixel codes. Both loaders open the file at the pixel data, read it block by block into one
 * buffer and fill an image that is freed again at the end. Their results say only whether all the
 * expected bytes went through.
 */
#include "machine_limit.h"

#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads up to `count` bytes; fewer only at the end of the file.
ssize_t ReadFully(int fd, uint8_t *buffer, size_t count) {
    size_t total = 0;
    while (total < count) {
        ssize_t got = read(fd, buffer + total, count - total);
        if (got < 0) return -1;
        if (got == 0) break;
        total += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(total);
}

// Returns a descriptor already placed at the offset, or -1 with nothing left open.
int OpenAt(const std::string &path, uint32_t offset) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && lseek(fd, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset)) {
        close(fd);
        return -1;
    }
    return fd;
}

struct Buffers {
    uint8_t *image;
    uint8_t *block;
};

bool Allocate(Buffers *buffers, size_t imageBytes, uint32_t readSize) {
    buffers->image = static_cast<uint8_t *>(std::malloc(imageBytes));
    buffers->block = static_cast<uint8_t *>(std::malloc(readSize));
    // One allocation may have succeeded when this is false, so the caller still has to call
    // Finish, which frees both; freeing null does nothing.
    return buffers->image != nullptr && buffers->block != nullptr;
}

bool Finish(int fd, Buffers *buffers, bool ok) {
    std::free(buffers->image);
    std::free(buffers->block);
    close(fd);
    return ok;
}

}  // namespace

bool LimitLoadPlain(const std::string &path, uint32_t pixelOffset, uint32_t readSize, uint32_t stride, int32_t height) {
    int fd = OpenAt(path, pixelOffset);
    if (fd < 0) return false;
    const size_t imageBytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
    Buffers buffers{};
    if (!Allocate(&buffers, imageBytes, readSize)) return Finish(fd, &buffers, false);
    size_t filled = 0;
    while (filled < imageBytes) {
        ssize_t got = ReadFully(fd, buffers.block, readSize);
        if (got <= 0) break;
        // The last block may reach past the image: with 100 image bytes and reads of 64, the
        // second read may bring 64 bytes, but only 36 are copied.
        size_t take = static_cast<size_t>(got) < imageBytes - filled ? static_cast<size_t>(got) : imageBytes - filled;
        std::memcpy(buffers.image + filled, buffers.block, take);
        filled += take;
    }
    return Finish(fd, &buffers, filled == imageBytes);
}

bool LimitLoadRle(const std::string &path, uint32_t pixelOffset, uint32_t readSize, uint32_t stride, int32_t height) {
    int fd = OpenAt(path, pixelOffset);
    if (fd < 0) return false;
    struct stat info {};
    // Zeroed because Allocate is skipped when an earlier test fails, and Finish frees both
    // pointers regardless.
    Buffers buffers{};
    uint8_t *row = static_cast<uint8_t *>(std::calloc(stride, 1));
    const bool ready = fstat(fd, &info) == 0 && row != nullptr &&
                       Allocate(&buffers, static_cast<size_t>(stride) * static_cast<size_t>(height), readSize);
    // The code stream is taken to run from the pixel offset to the end of the file.
    const uint64_t codeBytes = ready ? static_cast<uint64_t>(info.st_size) - pixelOffset : 0;
    uint64_t consumed = 0;
    int32_t rowsWritten = 0;
    while (ready) {
        ssize_t got = ReadFully(fd, buffers.block, readSize);
        consumed += got > 0 ? static_cast<uint64_t>(got) : 0;
        // Spreads the rows evenly over the stream: with 1000 code bytes and 10 rows, 256 bytes
        // read make 2 rows due and 512 make 5. Multiplying before dividing keeps the fraction from
        // being lost early.
        const int32_t rowsDue = got > 0 ? static_cast<int32_t>(consumed * static_cast<uint64_t>(height) / codeBytes)
                                        : height;
        for (; rowsWritten < rowsDue; ++rowsWritten)
            std::memcpy(buffers.image + static_cast<size_t>(rowsWritten) * stride, row, stride);
        // Tested after the copying, so that the pass that meets the end or an error still writes
        // the remaining rows.
        if (got <= 0) break;
    }
    std::free(row);
    // A read error ends the loop as the end of the file does; the byte count tells them apart.
    return Finish(fd, &buffers, ready && consumed == codeBytes);
}

bool LimitSave(const std::string &path, const std::vector<uint8_t> &bytes, uint32_t blockSize) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        size_t piece = bytes.size() - done < blockSize ? bytes.size() - done : blockSize;
        ssize_t put = write(fd, bytes.data() + done, piece);
        if (put <= 0) break;
        // A short write advances by what was accepted, and the next piece starts there.
        done += static_cast<size_t>(put);
    }
    // Closes first, so the descriptor is released even when the writing stopped early.
    return close(fd) == 0 && done == bytes.size();
}
