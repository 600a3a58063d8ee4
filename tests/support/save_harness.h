// A host for fltSave: FltSavePrepare, FltSaveGetRow and FltSaveRelease over
// an image held in memory, counting their calls and noting where FltSaveRelease
// falls among the test kernel's calls, so that a test can check every exit.
#ifndef TESTS_SUPPORT_SAVE_HARNESS_H
#define TESTS_SUPPORT_SAVE_HARNESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "bmpfilter.h"

// The image as the host holds it. rows[i] is the row FltSaveGetRow hands out
// for row index i, exactly as the file stores it (filler included).
struct SaveImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerLine = 0;
    int32_t xResolution = 0;  // dots per inch
    int32_t yResolution = 0;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint8_t> colours;  // 4 bytes per entry: blue, green, red, reserved
};

struct SaveOptions {
    std::string fileName = "saved.bmp";
    int32_t bitsPerPixel = 8;
    int32_t format = FLT_FMT_BMP;
    int32_t rowOrigin = FLT_ORIGIN_BOTTOM_LEFT;  // of the request's bitmap
    uint32_t flags = 0;                          // the request's flags word on entry
    int32_t prepareResult = 1;
    uint32_t flagsSetByPrepare = 0;  // ORed into the flags word through prepare's pointer
    uint32_t flagsAddedPerRow = 0;   // each getRow call adds this to the request's flags word
    int32_t stopAtCall = -1;         // the getRow call (0-based) that returns stopResult
    int32_t stopResult = 0;
};

struct SaveOutcome {
    int32_t status = 0;
    int32_t prepareCalls = 0;
    int32_t getRowCalls = 0;
    int32_t releaseCalls = 0;
    uint32_t flagsSeenByPrepare = 0;
    std::vector<uint32_t> flagsSeenByGetRow;  // the flags argument of each getRow call
    std::vector<int32_t> rowsAsked;           // row index of each getRow call
    uint32_t flagsAfterSave = 0;              // the request's flags word when fltSave returned
    // Every callback received what fltSave must pass: the request's bitmap,
    // depth, host values and constant 1, fltSave's own pointer slots, null
    // until prepare stored into them, and the stored pointers.
    bool argumentsPassedThrough = true;
    // Test kernel: its closes before FltSaveRelease ran, and its calls made
    // before FltSaveRelease and in all.
    int32_t closesBeforeRelease = -1;
    uint64_t kernelCallsBeforeRelease = 0;
    uint64_t kernelCalls = 0;
    bool fileExists = false;
    std::vector<uint8_t> file;
};

// Runs fltSave on `image` with a fresh request. The test kernel is not reset:
// faults planned before the call apply to it.
SaveOutcome SaveImageFile(const SaveImage &image, const SaveOptions &options = {});

// An image of the given geometry with a palette of 2^depth entries at the
// palette depths, every byte of rows and palette from a seeded generator.
SaveImage RandomImage(int32_t width, int32_t height, int32_t depth, uint32_t seed);

#endif  // TESTS_SUPPORT_SAVE_HARNESS_H
