// The host's side of the three entry points: a query on a file opened
// through imgkernel.dll, a load that keeps every row, and a save that hands
// over the rows of an image held in memory.
#ifndef TESTS_WINDOWS_HOST_CALLS_H
#define TESTS_WINDOWS_HOST_CALLS_H

#include <cstdint>
#include <string>
#include <vector>

#include "adapter/filter_module.h"
#include "bmpfilter.h"
#include "pixel_rows.h"

// What the host's records hold before a call, where the module may leave
// them as they are.
constexpr int32_t HOST_RESOLUTION = -1;
constexpr int32_t HOST_COLOR_ORDER = 7;
constexpr char HOST_COMPRESSION_TEXT[] = "host text";

// Results of the host's own, outside the module's status codes.
constexpr int32_t HOST_OPEN_FAILED = -1000;  // the query's file could not be opened
constexpr int32_t HOST_NO_SUCH_ROW = -1001;  // the save asked for a row outside the image

struct QueryResult {
    int32_t status;
    FltFileInfo info;
    bool handleStillOpen;  // the handle reads after the query
};

QueryResult QueryThroughModule(const FilterModule &module, const std::string &path);

struct LoadResult {
    int32_t status;
    FltBitmap bitmap;
    Rows rows;                     // bytesPerLine bytes of each row, as delivered
    std::vector<uint8_t> palette;  // the palette's entries, 4 bytes each; empty when none was made
};

// Loads with a host record that accepts 8 bits per pixel; the palette the
// load made is read and released.
LoadResult LoadThroughModule(const FilterModule &module, const std::string &path);

// An image as the host keeps it: rows at `depth` in the stored layout,
// indexed as the host counts them (row 0 is the bottom row when rowOrigin
// is FLT_ORIGIN_BOTTOM_LEFT, the top row otherwise).
struct HostImage {
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t rowOrigin;
    int32_t xResolution;
    int32_t yResolution;
    Rows rows;
    std::vector<uint8_t> colours;  // 4 bytes per entry: blue, green, red, reserved
};

// A pattern image; palette depths get 2^depth colours with reserved byte 0.
HostImage MakeHostImage(int32_t width, int32_t height, int32_t depth, uint32_t seed);

// The image's rows in file order: its bottom row first.
Rows BottomRowFirst(const HostImage &image);

struct SaveResult {
    int32_t status;
    int32_t prepareCalls;
    int32_t releaseCalls;
    bool releasedAfterClose;  // no file of the kernel was open during the release
    uint32_t flagsSeenByPrepare;
    std::vector<int32_t> rowsAsked;
};

SaveResult SaveThroughModule(const FilterModule &module, const std::string &path, const HostImage &image,
                             int32_t format);

#endif  // TESTS_WINDOWS_HOST_CALLS_H
