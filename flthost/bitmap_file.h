// Bitmap files through the filter module only: identifying (fltInfo),
// reading (fltLoad) and writing (fltSave), with the reference kernel's
// file handles and palettes. Loads and saves stream: the rows pass one at a
// time between the module and the caller, bottom row first.
#ifndef FLTHOST_BITMAP_FILE_H
#define FLTHOST_BITMAP_FILE_H

#include <functional>
#include <string>

#include "bmpfilter.h"
#include "filter_module.h"
#include "image.h"

// What fltInfo reports. A compression text the module leaves alone reads "None";
// resolutions the file does not state read 0. The result is FLT_OK, or the
// status of the failure, which *problem describes.
int32_t QueryFileInfo(const FilterModule &module, const std::string &path, FltFileInfo *info, std::string *problem);

// What a load's or a save's row callback answers when the caller stops the
// work as a failure: no status of the module's, so that its result tells
// the two apart.
constexpr int32_t HOST_STOPPED = -1000;

enum class RowAnswer { NEXT, ENOUGH, STOP };

// Takes a load's rows. `begin`, when set, gets the rows' layout (size,
// depth, palette, resolution; no pixels) before the first row; `take` each
// row, counted from the bottom: NEXT asks for the next one, ENOUGH ends the
// load as a success, STOP as a failure described in *problem, as does a
// false `begin`.
struct BitmapRowReceiver {
    std::function<bool(const Image &layout, std::string *problem)> begin;
    std::function<RowAnswer(int32_t row, const uint8_t *bytes, std::string *problem)> take;
};

bool LoadBitmapRows(const FilterModule &module, const std::string &path, const BitmapRowReceiver &receiver,
                    std::string *problem);

// Puts row `row` (counted from the bottom) of the layout into `buffer`;
// false, with the reason, ends the save.
typedef std::function<bool(int32_t row, uint8_t *buffer, std::string *problem)> BitmapRowSupplier;

// Writes rows of `layout` (its size, depth, palette and resolution) in the
// variant that `formatCode` names. A failed save may leave part of the file
// behind: the caller removes it.
bool SaveBitmapRows(const FilterModule &module, const std::string &path, const Image &layout, int32_t formatCode,
                    const BitmapRowSupplier &supply, std::string *problem);

// The whole image at the file's own depth, for small pictures (the demo).
bool LoadBitmapFile(const FilterModule &module, const std::string &path, Image *image, std::string *problem);
bool SaveBitmapFile(const FilterModule &module, const std::string &path, const Image &image, int32_t formatCode,
                    std::string *problem);

#endif  // FLTHOST_BITMAP_FILE_H
