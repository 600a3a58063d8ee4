// gdk-pixbuf as a peer: gdk_pixbuf_new_from_file, 8-bit red, green, blue
// (and alpha), top row first. It saves nothing here.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "peers.h"

namespace {

// The error argument is null, so the reason for a failed load is dropped and only the null result
// reports it. The unref is part of the timed operation.
bool PixbufLoad(const std::string &path) {
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (pixbuf == nullptr) return false;
    g_object_unref(pixbuf);
    return true;
}

RgbImage PixbufLoadRgb(const std::string &path) {
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (pixbuf == nullptr) return RgbImage{};
    // gdk_pixbuf_read_pixels points into the pixbuf's own memory, so the conversion must finish
    // before the unref below. Rowstride and channel count are passed on because rows may be padded
    // and a pixel takes 3 bytes, or 4 with alpha.
    RgbImage image = FromTopDownRgb(gdk_pixbuf_read_pixels(pixbuf), gdk_pixbuf_get_width(pixbuf),
                                    gdk_pixbuf_get_height(pixbuf),
                                    static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf)),
                                    static_cast<size_t>(gdk_pixbuf_get_n_channels(pixbuf)));
    g_object_unref(pixbuf);
    return image;
}

}  // namespace

// With prepare, save and release null, this codec must stay out of the SaveCodecs list.
extern const Codec GDK_PIXBUF_CODEC = {
    .name = "gdk-pixbuf",
    .package = BENCH_PEER_PACKAGE,
    .calls = "`gdk_pixbuf_new_from_file`",
    .readsRle = true,
    .load = PixbufLoad,
    .loadRgb = PixbufLoadRgb,
    .smallFileCall = nullptr,
    .writesRle8 = false,
    .prepare = nullptr,
    .save = nullptr,
    .release = nullptr,
};
