/*
 * Makes scratch directories and repeatable byte patterns, handles whole files through the standard
 * library, and wraps the kernel's calls for the tests. Trouble is reported in two ways: the
 * standard library helpers throw, while the wrappers pass on the kernel's answer, false, or a
 * short or empty vector for the test to judge.
 */
#include "kernel_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "imgkernel.h"
#include "imgkernel_extras.h"

ScratchDir::ScratchDir() {
    std::string model = (std::filesystem::temp_directory_path() / "imgkernel_tests.XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and `path` can be set only
    // afterwards.
    if (mkdtemp(model.data()) == nullptr) throw std::runtime_error("no temporary directory");
    path = model;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // With an error code a failed removal does not throw; an exception leaving a destructor would
    // end the program.
    std::filesystem::remove_all(path, ignored);
}

std::string ScratchDir::File(const std::string &name) const {
    return (path / name).string();
}

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    // The multiplier is odd, so different seeds give different states modulo 2^32.
    uint32_t state = seed * 2654435761u + 1u;
    for (uint8_t &byte : bytes) {
        state = state * 1103515245u + 12345u;
        // Takes bits 23 to 30; the low bits of such a generator repeat quickly, the lowest merely
        // alternating.
        byte = static_cast<uint8_t>(state >> 23);
    }
    return bytes;
}

void WriteWholeFile(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + name);
}

std::vector<uint8_t> ReadWholeFile(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + name);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int32_t OpenForReading(const std::string &name) {
    return KernelOpenFile(name.c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READ);
}

int32_t OpenForWriting(const std::string &name) {
    return KernelOpenFile(name.c_str(), KERNEL_OPEN_WRITE, KERNEL_MODE_WRITE);
}

int32_t WriteBytes(int32_t handle, const std::vector<uint8_t> &bytes) {
    return KernelWriteFile(handle, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool WriteInPieces(int32_t handle, const uint8_t *bytes, size_t size, size_t piece) {
    // Size 10 in pieces of 4 makes writes of 4, 4 and 2. `done` may end above `size`, but the
    // subtraction runs only while it is below, so it cannot wrap. A `piece` of 0 would never end.
    for (size_t done = 0; done < size; done += piece) {
        uint32_t count = static_cast<uint32_t>(std::min(piece, size - done));
        if (KernelWriteFile(handle, bytes + done, count) != static_cast<int32_t>(count)) return false;
    }
    return true;
}

std::vector<uint8_t> ReadInPieces(int32_t handle, size_t piece) {
    std::vector<uint8_t> all;
    std::vector<uint8_t> buffer(piece);
    for (;;) {
        int32_t got = KernelReadFile(handle, buffer.data(), static_cast<uint32_t>(piece));
        if (got <= 0) return all;
        all.insert(all.end(), buffer.begin(), buffer.begin() + got);
    }
}

std::vector<uint8_t> PaletteBytes(uint32_t palette) {
    int32_t count = 0;
    const uint8_t *entries = KernelPaletteEntries(palette, &count);
    if (entries == nullptr) return {};
    // The bytes are copied out, so the result stays valid after the palette is destroyed.
    return std::vector<uint8_t>(entries, entries + 4 * count);
}
