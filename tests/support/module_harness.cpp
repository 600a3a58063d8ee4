/*
 * Runs fltLoad on one file and gathers what its row callback receives into a LoadOutcome. LoadFile
 * passes a Recorder as the callback data, and RecordRow appends to the outcome through it, row by
 * row. The Recorder points at LoadFile's locals, so it is valid only until fltLoad returns.
 */
#include "module_harness.h"

#include <cstring>

#include "module/dll_main.h"

namespace {

struct Recorder {
    LoadOutcome *outcome;
    const LoadOptions *options;
    FltBitmap *bitmap;
    uint8_t *firstBuffer;
};

// Only the address counts: RecordRow compares it with the context it is given.
char contextToken;

int32_t FLT_CALL RecordRow(void *context, FltBitmap *bitmap, uint8_t *row, uint32_t rowFlags, int32_t rowIndex,
                           int32_t one, void *data) {
    Recorder *recorder = static_cast<Recorder *>(data);
    LoadOutcome *outcome = recorder->outcome;
    if (context != &contextToken || bitmap != recorder->bitmap || one != 1) outcome->argumentsPassedThrough = false;
    // The first row's pointer is the reference for all later ones.
    if (recorder->firstBuffer == nullptr) recorder->firstBuffer = row;
    if (row != recorder->firstBuffer) outcome->sameBufferEveryRow = false;
    uint32_t keep = recorder->options->rowBytes != 0 ? recorder->options->rowBytes
                                                     : static_cast<uint32_t>(bitmap->bytesPerLine);
    outcome->rows.emplace_back(row, row + keep);
    outcome->flags.push_back(rowFlags);
    outcome->indices.push_back(rowIndex);
    // Tested after recording, so with stopAtRow 2 row 2 is still in the outcome.
    if (rowIndex == recorder->options->stopAtRow) return recorder->options->stopResult;
    return FLT_OK;
}

}  // namespace

LoadOutcome LoadFile(const std::string &name, const LoadOptions &options) {
    LoadOutcome outcome;
    FltBitmap bitmap{};
    bitmap.bitsPerPixel = options.hostBitsPerPixel;
    bitmap.colorOrder = options.colorOrder;
    bitmap.flags = options.bitmapFlags;
    bitmap.width = options.hostWidth;
    bitmap.xResolution = options.xResolution;
    bitmap.yResolution = options.yResolution;
    bitmap.palette = options.palette;
    // Here rowBytes is both the record's stride and the count RecordRow keeps.
    if (options.bitmapFlags & FLT_BITMAP_INITIALISED) bitmap.bytesPerLine = static_cast<int32_t>(options.rowBytes);

    Recorder recorder{&outcome, &options, &bitmap, nullptr};
    FltLoadRequest request{};
    request.fileName = name.c_str();
    request.bitmap = &bitmap;
    request.rowCallback = RecordRow;
    request.callbackData = &recorder;
    request.callbackContext = &contextToken;
    request.readBufferSize = options.readBufferSize;
    outcome.status = fltLoad(&request);
    outcome.bitmap = bitmap;
    return outcome;
}

void EnsureModuleAttached() {
    static bool attached = false;
    // Stays false after a failed attach, so the next call tries again.
    if (!attached) attached = DllMain(nullptr, FLT_DLL_PROCESS_ATTACH, nullptr) == 1;
}
