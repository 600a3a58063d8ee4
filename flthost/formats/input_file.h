// The file a command reads, opened once by flthost itself: its first bytes
// tell a PNG file from a bitmap, and the same open serves the PNG decoder or
// the look at a bitmap's headers (bitmap_input.h) before the module loads it.
#ifndef FLTHOST_FORMATS_INPUT_FILE_H
#define FLTHOST_FORMATS_INPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The input's read buffer: both the PNG decoder and the scan of a bitmap's
// RLE codes read the file in small pieces.
constexpr size_t INPUT_BUFFER = 1u << 20;

struct InputFile {
    std::FILE *file = nullptr;
    uint64_t size = 0;
    bool png = false;
    bool damagedPng = false;  // a PNG file's start whose signature is not PNG's
};

// False, with the reason in the words the module's status takes ("the file
// could not be opened: no such file (FLT_ERR_OPEN, -10)").
bool OpenInputFile(const std::string &path, InputFile *input, std::string *problem);
void CloseInputFile(InputFile *input);

// "no such file", "it is a directory", "it is not a regular file ...", or
// the system's reason ("Permission denied"); empty when the file opens after
// all.
std::string WhyNotOpened(const std::string &path);

#endif  // FLTHOST_FORMATS_INPUT_FILE_H
