// Files the tests write and read back, in a folder of their own that is
// removed when the program ends.
#ifndef TESTS_WINDOWS_SCRATCH_FILES_H
#define TESTS_WINDOWS_SCRATCH_FILES_H

#include <cstdint>
#include <string>
#include <vector>

// The path of `name` in the scratch folder (made at the first call).
std::string ScratchPath(const std::string &name);

// Writes `bytes` to `name` in the scratch folder and returns its path.
std::string WriteScratchFile(const std::string &name, const std::vector<uint8_t> &bytes);

// The whole content of a file; empty when it cannot be read.
std::vector<uint8_t> ReadWholeFile(const std::string &path);

bool FileExists(const std::string &path);

#endif  // TESTS_WINDOWS_SCRATCH_FILES_H
