// Support for the kernel's tests: temporary directories and files, made and
// read with the standard library so that the kernel is checked against
// something else; the kernel's file services called the way the module calls
// them; and the entries of a palette.
#ifndef TESTS_IMGKERNEL_KERNEL_TEST_SUPPORT_H
#define TESTS_IMGKERNEL_KERNEL_TEST_SUPPORT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A fresh directory under the system's temporary directory, removed with
// everything in it when the record goes.
struct ScratchDir {
    std::filesystem::path path;

    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    std::string File(const std::string &name) const;
};

// What a file holds and where its handle stands, kept the plain way.
struct FileModel {
    std::vector<uint8_t> bytes;
    int64_t position = 0;

    void Write(const std::vector<uint8_t> &data) {
        size_t at = static_cast<size_t>(position);
        bytes.resize(std::max(bytes.size(), at + data.size()));
        std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        position += static_cast<int64_t>(data.size());
    }

    std::vector<uint8_t> Read(size_t count) {
        size_t at = std::min(static_cast<size_t>(position), bytes.size());
        size_t got = std::min(count, bytes.size() - at);
        position += static_cast<int64_t>(got);
        return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(at + got));
    }
};

// `size` bytes that differ from one seed to another and along the sequence.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed);

void WriteWholeFile(const std::string &name, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> ReadWholeFile(const std::string &name);

// The module's two opens: reading an existing file, creating one to write.
int32_t OpenForReading(const std::string &name);
int32_t OpenForWriting(const std::string &name);

int32_t WriteBytes(int32_t handle, const std::vector<uint8_t> &bytes);
// `bytes` written in pieces of `piece` bytes (the last may be shorter);
// false at the first write that does not report its whole piece.
bool WriteInPieces(int32_t handle, const uint8_t *bytes, size_t size, size_t piece);
// Reads of `piece` bytes until one answers 0; everything read, or nothing
// more after a read that fails.
std::vector<uint8_t> ReadInPieces(int32_t handle, size_t piece);

// The 4-byte entries of a palette; empty for a handle that names none.
std::vector<uint8_t> PaletteBytes(uint32_t palette);

#endif  // TESTS_IMGKERNEL_KERNEL_TEST_SUPPORT_H
