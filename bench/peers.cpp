/*
 * Turns the build's choice of codecs into lists and single pointers the benchmark can query at run
 * time. A codec that was not compiled is a null pointer here: the lists drop it, while the
 * single-codec getters pass the null on to their caller. Each list is built on its first call and
 * returned by reference from then on.
 */
#include "peers.h"

#include <initializer_list>

namespace {

// The build defines BENCH_WITH_<CODEC> for each codec it compiles, and
// BENCH_SKIPPED_CODECS.
#if defined(BENCH_WITH_STB_IMAGE)
const Codec *const STB_IMAGE = &STB_IMAGE_CODEC;
#else
// This branch leaves the codec object unnamed, so the program links without its file.
const Codec *const STB_IMAGE = nullptr;
#endif
#if defined(BENCH_WITH_SDL2)
const Codec *const SDL2 = &SDL2_CODEC;
#else
const Codec *const SDL2 = nullptr;
#endif
#if defined(BENCH_WITH_FREEIMAGE)
const Codec *const FREEIMAGE = &FREEIMAGE_CODEC;
#else
const Codec *const FREEIMAGE = nullptr;
#endif
#if defined(BENCH_WITH_GDK_PIXBUF)
const Codec *const GDK_PIXBUF = &GDK_PIXBUF_CODEC;
#else
const Codec *const GDK_PIXBUF = nullptr;
#endif

std::vector<const Codec *> BuiltIn(std::initializer_list<const Codec *> codecs) {
    std::vector<const Codec *> built;
    for (const Codec *codec : codecs) {
        if (codec != nullptr) built.push_back(codec);
    }
    return built;
}

}  // namespace

const std::vector<const Codec *> &LoadCodecs() {
    static const std::vector<const Codec *> codecs = BuiltIn({STB_IMAGE, SDL2, FREEIMAGE, GDK_PIXBUF});
    return codecs;
}

const std::vector<const Codec *> &SaveCodecs() {
    // Only codecs with save functions belong here.
    static const std::vector<const Codec *> codecs = BuiltIn({FREEIMAGE, SDL2});
    return codecs;
}

const Codec *SavedFileReader() {
    return GDK_PIXBUF;
}

const Codec *TargetCodec() {
    return FREEIMAGE;
}

const char *SkippedCodecs() {
    return BENCH_SKIPPED_CODECS;
}
