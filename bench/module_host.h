// The benchmark's host of the filter module, through the host adapter: a
// load copies each row the module hands over into a block of the host's,
// as a host that keeps the image does, and a save serves the rows from an
// image in memory.
#ifndef BENCH_MODULE_HOST_H
#define BENCH_MODULE_HOST_H

#include <cstdint>
#include <string>

#include "adapter/filter_module.h"
#include "adapter/image.h"
#include "file_kinds.h"
#include "rgb_image.h"
#include "sample_images.h"

// The read-buffer sizes the module's loads are timed and counted with.
inline constexpr uint32_t READ_BUFFER_SIZES[] = {4096, 65536, 262144, 1048576};

// The host's image after a load: the rows, bottom row first, `stride` bytes
// apart, in a block malloc'd at the first row and not cleared, as every row
// is copied in (null before the first row).
struct HostImage {
    int32_t width;
    int32_t height;
    int32_t stride;
    uint8_t *pixels;
};

// fltLoad with the given read-buffer size: FLT_OK, or the status with the
// reason in *problem.
int32_t ModuleLoad(const FilterModule &module, const std::string &path, uint32_t readBufferSize, HostImage *image,
                   std::string *problem);
void ReleaseHostImage(HostImage *image);
// A load into an image released at once: the timed operation.
bool ModuleLoadOnly(const FilterModule &module, const std::string &path, uint32_t readBufferSize);
// The file's pixels as the module reads them, for the checks of the saved
// files; empty when the load fails.
RgbImage ModuleLoadRgb(const FilterModule &module, const std::string &path);

// What a save serves the module: the stored rows and their layout (size,
// depth, palette, 96 dots per inch).
struct SaveSource {
    const StoredImage *image;
    Image layout;
};

SaveSource MakeSaveSource(const StoredImage *image);
// The format a save of the kind's image writes: FLT_FMT_BMP_RLE or FLT_FMT_BMP.
int32_t SaveFormat(const FileKind &kind);
// fltSave of the image at its own depth, in the format given: FLT_OK, or
// the status with the reason in *problem.
int32_t ModuleSave(const FilterModule &module, const std::string &path, const SaveSource &source, int32_t format,
                   std::string *problem);

#endif  // BENCH_MODULE_HOST_H
