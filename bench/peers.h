// The other bitmap codecs the module is compared with, used as black boxes
// through their public interfaces. Each is named once, in its own file
// (peer_NAME.cpp), which the build compiles when the codec's library is
// installed (bench/CMakeLists.txt); a codec without its library is skipped.
#ifndef BENCH_PEERS_H
#define BENCH_PEERS_H

#include <string>
#include <vector>

#include "rgb_image.h"
#include "sample_images.h"

struct Codec {
    const char *name;
    const char *package;  // the Debian package of its library, whose version the report gives
    const char *calls;    // the calls the benchmark times, for the report
    bool readsRle;
    // Loads the file into the codec's own image and releases it: the timed
    // operation. False when the codec refused the file.
    bool (*load)(const std::string &path);
    // Loads the file and converts it for the check against the original.
    RgbImage (*loadRgb)(const std::string &path);
    // How its load of a small file finds the format, for the report; null
    // for a codec not timed on the small files.
    const char *smallFileCall;
    // Saving; null for a codec whose saves are not timed.
    bool writesRle8;
    // The codec's in-memory image made from the stored image, ready to save.
    void *(*prepare)(const StoredImage &image);
    bool (*save)(void *prepared, const std::string &path, bool rle);
    void (*release)(void *prepared);
};

// Each defined by its own file.
extern const Codec STB_IMAGE_CODEC;
extern const Codec SDL2_CODEC;
extern const Codec FREEIMAGE_CODEC;
extern const Codec GDK_PIXBUF_CODEC;

// The codecs built in, in the order of the report's columns: all of them
// load; some also save.
const std::vector<const Codec *> &LoadCodecs();
const std::vector<const Codec *> &SaveCodecs();
// The codec that reads back the files the saves write, beside the module;
// null when it is not built in.
const Codec *SavedFileReader();
// The codec the report's targets hold the module against; null when it is
// not built in.
const Codec *TargetCodec();
// The codecs skipped, each with the Debian package that provides it; empty
// when none is.
const char *SkippedCodecs();

#endif  // BENCH_PEERS_H
