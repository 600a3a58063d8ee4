// The other bitmap codecs the module is compared with, used as black boxes
// through their public interfaces: stb_image, SDL2, FreeImage and
// gdk-pixbuf for loading; FreeImage and SDL2 for saving.
#ifndef BENCH_PEERS_H
#define BENCH_PEERS_H

#include <cstdint>
#include <string>
#include <vector>

#include "sample_images.h"

// Red, green and blue of every pixel, bottom row first, 3 bytes each; empty
// when the codec could not read the file.
struct RgbImage {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> rgb;
};

struct LoadPeer {
    const char *name;
    bool readsRle;
    // Loads the file into the codec's own image and releases it: the timed
    // operation. False when the codec refused the file.
    bool (*load)(const std::string &path);
    // Loads the file and converts it for the check against the original.
    RgbImage (*loadRgb)(const std::string &path);
};

constexpr int LOAD_PEER_COUNT = 4;
extern const LoadPeer LOAD_PEERS[LOAD_PEER_COUNT];

// The loading codec of that name, or null.
const LoadPeer *FindLoadPeer(const std::string &name);

struct SavePeer {
    const char *name;
    bool writesRle8;
    // The codec's in-memory image made from the stored image, ready to save.
    void *(*prepare)(const StoredImage &image);
    bool (*save)(void *prepared, const std::string &path, bool rle);
    void (*release)(void *prepared);
};

// gdk-pixbuf's reading of a file, converted as loadRgb does; it also reads
// back the files that the saves write.
RgbImage PixbufLoadRgb(const std::string &path);

constexpr int SAVE_PEER_COUNT = 2;
extern const SavePeer SAVE_PEERS[SAVE_PEER_COUNT];

#endif  // BENCH_PEERS_H
