// Bitmap files through the filter module only: identifying (fltInfo),
// reading (fltLoad) and writing (fltSave), with the reference kernel's
// file handles and palettes.
#ifndef FLTHOST_BITMAP_FILE_H
#define FLTHOST_BITMAP_FILE_H

#include <string>

#include "bmpfilter.h"
#include "filter_module.h"
#include "image.h"

// What fltInfo reports. A compression text the module leaves alone reads "None";
// resolutions the file does not state read 0. The result is FLT_OK, or the
// status of the failure, which *problem describes.
int32_t QueryFileInfo(const FilterModule &module, const std::string &path, FltFileInfo *info, std::string *problem);

// The image at the file's own depth, rows as the file stores them.
bool LoadBitmapFile(const FilterModule &module, const std::string &path, Image *image, std::string *problem);

// Writes the image at its own depth in the variant that `formatCode` names.
// A failed save may leave part of the file behind: the caller removes it.
bool SaveBitmapFile(const FilterModule &module, const std::string &path, const Image &image, int32_t formatCode,
                    std::string *problem);

#endif  // FLTHOST_BITMAP_FILE_H
