/*
 * Runs one save through fltSave and checks the arguments its callbacks receive. SaveImageFile
 * builds the request and an ActiveSave on its own stack, publishes the latter through `active`,
 * and calls fltSave. Prepare hands out the buffers and remembers the driver's slot addresses,
 * GetRow copies rows into the buffer, and Release compares the slots with the remembered ones. All
 * three write what they saw into the same SaveOutcome, to which SaveImageFile adds the test
 * kernel's final counts and the file's bytes. Since `active` is a single pointer, saves must run
 * one at a time.
 */
#include "save_harness.h"

#include <algorithm>
#include <random>

#include "bmp_builder.h"
#include "test_kernel.h"

namespace {

constexpr uint32_t COLOUR_BLOCK_HEADER = 8;  // bytes in front of the colour entries
constexpr uint8_t UNUSED_BLOCK_BYTE = 0xEE;  // what the host leaves in them

char hostToken1;
char hostToken2;

// What the callbacks share during one save. FltSaveRelease receives no host
// value, so the callbacks find the save through this pointer.
struct ActiveSave {
    const SaveImage *image;
    const SaveOptions *options;
    SaveOutcome *outcome;
    FltSaveRequest *request;
    FltBitmap bitmap;
    FltBitmap rowInfo;
    std::vector<uint8_t> rowBuffer;
    std::vector<uint8_t> colourBlock;
    // The addresses of the driver's own pointer variables, recorded by Prepare so that Release can
    // check that it gets the same ones back.
    FltBitmap **rowInfoSlot;
    uint8_t **rowBufferSlot;
    uint8_t **colourBlockSlot;
};

// Null except while SaveImageFile is inside fltSave. The callbacks dereference it unchecked, so
// they may run only during that call.
ActiveSave *active = nullptr;

// Can only lower the flag, so one mismatch marks the whole outcome while the save carries on.
void Expect(bool condition) {
    if (!condition) active->outcome->argumentsPassedThrough = false;
}

// Counts from the call log, not from a counter, so closes made while logging is switched off are
// missed.
int32_t CloseCalls() {
    int32_t closes = 0;
    for (const testkernel::Call &call : testkernel::Calls()) closes += call.service == testkernel::Service::Close;
    return closes;
}

int32_t FLT_CALL Prepare(FltBitmap *bitmap, FltBitmap **rowInfo, int32_t bitsPerPixel, uint32_t *flags,
                         uint8_t **rowBuffer, int32_t one, void *hostData1, void *hostData2, uint8_t **colourBlock) {
    SaveOutcome *outcome = active->outcome;
    ++outcome->prepareCalls;
    Expect(bitmap == &active->bitmap && bitsPerPixel == active->options->bitsPerPixel &&
           flags == &active->request->flags && one == 1 && hostData1 == &hostToken1 && hostData2 == &hostToken2);
    Expect(*rowInfo == nullptr && *rowBuffer == nullptr && *colourBlock == nullptr);
    // Recorded before the OR below, so a test sees the word as it was on entry.
    outcome->flagsSeenByPrepare = *flags;
    *flags |= active->options->flagsSetByPrepare;
    active->rowInfoSlot = rowInfo;
    active->rowBufferSlot = rowBuffer;
    active->colourBlockSlot = colourBlock;
    // With a result below 1 the driver's slots stay null, as after a prepare that acquired
    // nothing.
    if (active->options->prepareResult >= 1) {
        *rowInfo = &active->rowInfo;
        *rowBuffer = active->rowBuffer.data();
        *colourBlock = active->colourBlock.data();
    }
    return active->options->prepareResult;
}

int32_t FLT_CALL GetRow(FltBitmap *bitmap, FltBitmap *rowInfo, uint8_t *rowBuffer, int32_t rowIndex, int32_t one,
                        uint32_t flags, void *hostData1, void *hostData2, uint8_t *colourBlock) {
    SaveOutcome *outcome = active->outcome;
    // The number of this call, from 0; the default stopAtCall of -1 therefore never matches.
    const int32_t call = outcome->getRowCalls++;
    Expect(bitmap == &active->bitmap && rowInfo == &active->rowInfo && rowBuffer == active->rowBuffer.data() &&
           one == 1 && hostData1 == &hostToken1 && hostData2 == &hostToken2 &&
           colourBlock == active->colourBlock.data());
    outcome->rowsAsked.push_back(rowIndex);
    outcome->flagsSeenByGetRow.push_back(flags);
    // Changes the request's word after the argument was recorded. Starting at 0 and adding 1 per
    // row, a driver that rereads the word passes 0, 1, 2, while one that keeps a copy passes 0, 0,
    // 0.
    active->request->flags += active->options->flagsAddedPerRow;
    const auto &rows = active->image->rows;
    if (rowIndex >= 0 && static_cast<size_t>(rowIndex) < rows.size()) {
        const std::vector<uint8_t> &row = rows[static_cast<size_t>(rowIndex)];
        std::copy(row.begin(), row.end(), rowBuffer);
    } else {
        // An index outside the image leaves the buffer as it was and is reported as a wrong
        // argument.
        Expect(false);
    }
    return call == active->options->stopAtCall ? active->options->stopResult : FLT_OK;
}

int32_t FLT_CALL Release(FltBitmap *bitmap, FltBitmap **rowInfo, uint32_t *flags, uint8_t **rowBuffer,
                         uint8_t **colourBlock) {
    SaveOutcome *outcome = active->outcome;
    ++outcome->releaseCalls;
    Expect(bitmap == &active->bitmap && rowInfo == active->rowInfoSlot && flags == &active->request->flags &&
           rowBuffer == active->rowBufferSlot && colourBlock == active->colourBlockSlot);
    // Snapshots taken at this moment place the release among the kernel calls: a total in
    // kernelCalls above the second one means the driver called the kernel again afterwards.
    outcome->closesBeforeRelease = CloseCalls();
    outcome->kernelCallsBeforeRelease = testkernel::CallCount();
    return 1;
}

// Takes the larger of the declared line size and the longest row, so that GetRow's copy fits even
// if a test declares too little: 4 declared with a 6-byte row gives 6. The minimum of 1 keeps
// data() from being null.
size_t RowBufferSize(const SaveImage &image) {
    size_t size = image.bytesPerLine > 0 ? static_cast<size_t>(image.bytesPerLine) : 0;
    for (const auto &row : image.rows) size = row.size() > size ? row.size() : size;
    return size == 0 ? 1 : size;
}

}  // namespace

SaveOutcome SaveImageFile(const SaveImage &image, const SaveOptions &options) {
    SaveOutcome outcome;
    FltSaveRequest request{};
    // Positional initialisation: the values must follow the field order of ActiveSave.
    ActiveSave save{&image, &options, &outcome, &request, FltBitmap{}, FltBitmap{}, {}, {}, nullptr, nullptr, nullptr};
    save.bitmap.width = image.width;
    save.bitmap.height = image.height;
    save.bitmap.bitsPerPixel = options.bitsPerPixel;
    save.bitmap.rowOrigin = options.rowOrigin;
    // Copied before the line size and resolutions are set, so those values reach the driver
    // through rowInfo alone and not through the request's bitmap.
    save.rowInfo = save.bitmap;
    save.rowInfo.bytesPerLine = image.bytesPerLine;
    save.rowInfo.xResolution = image.xResolution;
    save.rowInfo.yResolution = image.yResolution;
    save.rowBuffer.assign(RowBufferSize(image), 0);
    save.colourBlock.assign(COLOUR_BLOCK_HEADER, UNUSED_BLOCK_BYTE);
    // The entries follow the 8 filler bytes, so 256 colours make a block of 8 + 1024 = 1032 bytes.
    save.colourBlock.insert(save.colourBlock.end(), image.colours.begin(), image.colours.end());

    request.fileName = options.fileName.c_str();
    request.bitmap = &save.bitmap;
    request.bitsPerPixel = options.bitsPerPixel;
    request.format = options.format;
    request.flags = options.flags;
    request.hostData1 = &hostToken1;
    request.hostData2 = &hostToken2;
    request.prepare = Prepare;
    request.release = Release;
    request.getRow = GetRow;

    active = &save;
    outcome.status = fltSave(&request);
    active = nullptr;

    outcome.flagsAfterSave = request.flags;
    outcome.kernelCalls = testkernel::CallCount();
    // Kept apart from the contents because FileBytes returns an empty vector both for a missing
    // file and for an empty one.
    outcome.fileExists = testkernel::FileExists(options.fileName);
    outcome.file = testkernel::FileBytes(options.fileName);
    return outcome;
}

// The standard fixes the output of mt19937, so a seed gives the same image on every platform. Rows
// are drawn before the palette; changing that order changes the images.
SaveImage RandomImage(int32_t width, int32_t height, int32_t depth, uint32_t seed) {
    std::mt19937 random(seed);
    SaveImage image;
    image.width = width;
    image.height = height;
    image.bytesPerLine =
        static_cast<int32_t>(StoredRowBytes(static_cast<uint32_t>(width), static_cast<uint32_t>(depth)));
    image.xResolution = 72;
    image.yResolution = 96;
    for (int32_t r = 0; r < height; ++r) {
        std::vector<uint8_t> row(static_cast<size_t>(image.bytesPerLine));
        for (uint8_t &byte : row) byte = static_cast<uint8_t>(random());
        image.rows.push_back(row);
    }
    if (depth <= 8) {
        // Four bytes for each of the 2^depth entries: 8 bytes at depth 1, 1024 at depth 8.
        image.colours.resize(4u << depth);
        for (uint8_t &byte : image.colours) byte = static_cast<uint8_t>(random());
    }
    return image;
}
