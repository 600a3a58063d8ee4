// Drives the module's entry points against the test kernel and records what
// the host would see.
#ifndef TESTS_SUPPORT_MODULE_HARNESS_H
#define TESTS_SUPPORT_MODULE_HARNESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "bmpfilter.h"

struct LoadOptions {
    int32_t hostBitsPerPixel = 8;  // the record's bitsPerPixel on entry
    int32_t colorOrder = 7;        // the record's colorOrder on entry
    uint32_t bitmapFlags = 0;      // FLT_BITMAP_INITIALISED to skip KernelInitBitmap
    int32_t hostWidth = 0;         // the record's width on entry
    uint32_t readBufferSize = 4096;
    int32_t stopAtRow = -1;  // the callback returns stopResult for this row
    int32_t stopResult = 0;
    uint32_t rowBytes = 0;     // bytes kept of each row; 0: the record's bytesPerLine
    int32_t xResolution = -1;  // the record's resolutions on entry
    int32_t yResolution = -1;
    FltPalette palette = 0xAAAA;  // the record's palette on entry
};

struct LoadOutcome {
    int32_t status = 0;
    FltBitmap bitmap{};
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint32_t> flags;
    std::vector<int32_t> indices;
    bool sameBufferEveryRow = true;
    bool argumentsPassedThrough = true;  // context, bitmap, constant 1 and data as sent
};

LoadOutcome LoadFile(const std::string &name, const LoadOptions &options = {});

// Makes sure the module has had its process attach (the test slot service
// then holds the calling thread's record).
void EnsureModuleAttached();

#endif  // TESTS_SUPPORT_MODULE_HARNESS_H
