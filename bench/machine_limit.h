// What no bitmap codec can beat on the machine the benchmark runs on, for
// the figures the module is held against: the same file read with the same
// read size, each stored row copied once into the image; the same bytes
// written with the same block size.
#ifndef BENCH_MACHINE_LIMIT_H
#define BENCH_MACHINE_LIMIT_H

#include <cstdint>
#include <string>
#include <vector>

// The rows of an uncompressed file: its pixel data, from `pixelOffset`, read
// with reads of `readSize` bytes and copied once into a new image of
// `stride` × `height` bytes.
bool LimitLoadPlain(const std::string &path, uint32_t pixelOffset, uint32_t readSize, uint32_t stride, int32_t height);

// The rows of a compressed file: its code stream read with reads of
// `readSize` bytes, and, as the stream goes by, each of the `height` rows of
// `stride` bytes written once into a new image from a row buffer.
bool LimitLoadRle(const std::string &path, uint32_t pixelOffset, uint32_t readSize, uint32_t stride, int32_t height);

// The reference kernel's write block, the block size of a save's limit.
constexpr uint32_t KERNEL_WRITE_BLOCK = 64 * 1024;

// `bytes` written to a new file in blocks of `blockSize`.
bool LimitSave(const std::string &path, const std::vector<uint8_t> &bytes, uint32_t blockSize);

#endif  // BENCH_MACHINE_LIMIT_H
