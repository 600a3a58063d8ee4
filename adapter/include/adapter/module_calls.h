// The module's three entry points as a host calls them: fltInfo on a file
// the host opens through the imaging kernel, fltLoad with the rows handed to
// the caller one at a time, fltSave with the rows asked of the caller one at
// a time, bottom row first. The requests, the row callbacks, the host's
// preparation of a save and the palettes the module makes are all handled
// here; callers deal in images (image.h) and rows.
#ifndef ADAPTER_MODULE_CALLS_H
#define ADAPTER_MODULE_CALLS_H

#include <cstdint>
#include <functional>
#include <string>

#include "adapter/filter_module.h"
#include "adapter/image.h"
#include "bmpfilter.h"

// What fltInfo reports about the file at `path`: its status, FLT_ERR_OPEN
// when the kernel cannot open the file. A compression text the module leaves
// alone reads "None"; resolutions the file does not state read 0.
int32_t QueryFileInfo(const FilterModule &module, const std::string &path, FltFileInfo *info);

// What a load's or a save's callback answers when the caller stops the work
// as a failure: no status of the module's, so that its result tells the two
// apart.
constexpr int32_t HOST_STOPPED = -1000;

enum class RowAnswer { NEXT, ENOUGH, STOP };

// Takes a load's rows, through plain function pointers and the caller's
// context: cheap enough for a host that loads many small files. `begin`,
// when set, gets the rows' layout (size, depth, palette, resolution; no
// pixels) before the first row; `take` each row, counted from the bottom:
// NEXT asks for the next one, ENOUGH ends the load as a success, STOP as a
// failure described in *problem, as does a false `begin`.
struct RowSink {
    void *context = nullptr;
    bool (*begin)(void *context, const Image &layout, std::string *problem) = nullptr;
    RowAnswer (*take)(void *context, int32_t row, const uint8_t *bytes, std::string *problem) = nullptr;
    // A host that converts no colours leaves the layout's palette empty, and
    // spares the copy of the module's.
    bool wantsPalette = true;
};

// The same as functions of any kind, lambdas included.
struct BitmapRowReceiver {
    std::function<bool(const Image &layout, std::string *problem)> begin;
    std::function<RowAnswer(int32_t row, const uint8_t *bytes, std::string *problem)> take;
};

// The read size at which the module loads large files fastest through the
// reference kernel.
constexpr uint32_t DEFAULT_READ_BUFFER_SIZE = 256 * 1024;

// fltLoad of `path`. FLT_OK when every row was taken or the sink said
// ENOUGH; HOST_STOPPED when the sink stopped it, with its reason in
// *problem; else the module's status, described in *problem.
int32_t LoadBitmapRows(const FilterModule &module, const std::string &path, const RowSink &sink, std::string *problem,
                       uint32_t readBufferSize = DEFAULT_READ_BUFFER_SIZE);
int32_t LoadBitmapRows(const FilterModule &module, const std::string &path, const BitmapRowReceiver &receiver,
                       std::string *problem, uint32_t readBufferSize = DEFAULT_READ_BUFFER_SIZE);

// Puts row `row` of the layout into `buffer`; false, with the reason, ends
// the save.
typedef std::function<bool(int32_t row, uint8_t *buffer, std::string *problem)> BitmapRowSupplier;

struct SaveOptions {
    // How the supplier counts rows: FLT_ORIGIN_BOTTOM_LEFT from the bottom,
    // any other value from the top. The module asks for the bottom row first
    // either way.
    int32_t rowOrigin = FLT_ORIGIN_BOTTOM_LEFT;
    // The reserved byte of each colour entry handed to the module, which
    // files keep as it is.
    uint8_t colourReserved = 0;
};

// fltSave of rows of `layout` (its size, depth, palette and resolution) in
// the variant that `formatCode` names: FLT_OK, HOST_STOPPED when the
// supplier stopped it (its reason in *problem), else the module's status,
// described in *problem with the system's reason where there is one. A
// failed save may leave part of the file behind: the caller removes it.
int32_t SaveBitmapRows(const FilterModule &module, const std::string &path, const Image &layout, int32_t formatCode,
                       const BitmapRowSupplier &supply, std::string *problem, const SaveOptions &options = {});

// The whole image at the file's own depth, for small pictures.
int32_t LoadBitmapFile(const FilterModule &module, const std::string &path, Image *image, std::string *problem);
int32_t SaveBitmapFile(const FilterModule &module, const std::string &path, const Image &image, int32_t formatCode,
                       std::string *problem);

#endif  // ADAPTER_MODULE_CALLS_H
