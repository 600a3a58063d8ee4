// The benchmark's host of the filter module: a load copies each row the
// module hands over into an image of the host's, and a save serves the rows
// from an image in memory. Both go through the module's public entry points
// only.
#ifndef BENCH_MODULE_HOST_H
#define BENCH_MODULE_HOST_H

#include <cstdint>
#include <string>

#include "bmpfilter.h"
#include "sample_images.h"

// The host's image after a load: the bitmap record the module set up and
// its rows, bottom row first, bytesPerLine apart (malloc'd, or null).
struct HostImage {
    FltBitmap bitmap;
    uint8_t *pixels;
};

// fltLoad with the given read-buffer size; the result is fltLoad's.
int32_t ModuleLoad(const std::string &path, uint32_t readBufferSize, HostImage *image);
void ReleaseHostImage(HostImage *image);

// What a save serves the module: the row description, one row buffer, and
// the colour block (entries from byte 8).
struct SaveHost {
    const StoredImage *image;
    FltBitmap request;
    FltBitmap rowInfo;
    uint8_t *rowBuffer;
    uint8_t colourBlock[8 + 256 * 4];
};

SaveHost MakeSaveHost(const StoredImage *image);
void ReleaseSaveHost(SaveHost *host);
// fltSave of the host's image at its own depth, in the format given
// (FLT_FMT_BMP or FLT_FMT_BMP_RLE); the result is fltSave's.
int32_t ModuleSave(const std::string &path, SaveHost *host, int32_t format);

#endif  // BENCH_MODULE_HOST_H
