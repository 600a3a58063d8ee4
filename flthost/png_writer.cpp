// PNG encoding with libspng, progressively: the rows go out top row first as
// they come, so the picture is never held. Palette layouts become indexed
// PNGs with the same bits per pixel, others 8-bit RGB.
#include <cerrno>
#include <cstring>
#include <new>

#include <spng.h>

#include "png_file.h"

namespace {

constexpr size_t OUTPUT_BUFFER = 1u << 20;
constexpr uint32_t TEN_THOUSAND_INCHES_IN_METRES = 254;
// systemError when the failure came without the system's reason.
constexpr int NO_REASON = -1;

void NoteWriteFailure(PngWriter *writer) {
    // Later failures often only follow from the first, so the first reason is kept. NO_REASON is
    // not 0, which keeps a failure without errno from looking like success.
    if (writer->systemError == 0) writer->systemError = errno != 0 ? errno : NO_REASON;
}

// errno is cleared first, so that a C library that leaves it alone on a
// failed write (Wine's) gives no stale reason.
int Write(spng_ctx *, void *user, void *data, size_t length) {
    // The stream's user pointer is the writer itself, set in StartPngWriter, so a PngWriter must
    // stay at the same address until its context is freed.
    PngWriter *writer = static_cast<PngWriter *>(user);
    errno = 0;
    if (std::fwrite(data, 1, length, writer->file) == length) return 0;
    NoteWriteFailure(writer);
    return SPNG_IO_ERROR;
}

// The system's reason goes before libspng's code, which after a failed Write says no more than
// that the stream failed. The last case is for errors of the encoder itself, where no write has
// failed.
std::string WriteFailure(const PngWriter &writer, int error) {
    if (writer.systemError > 0) return std::string("the file could not be written in full: ") +
                                       std::strerror(writer.systemError);
    if (writer.systemError < 0) return "the file could not be written in full";
    return std::string("the PNG data could not be made (") + spng_strerror(error) + ")";
}

uint32_t PerMetre(int32_t dpi) {
    // Adding half the divisor rounds to the nearest whole number: 96 dpi gives (960000 + 127) /
    // 254 = 3780, where plain division would give 3779. The product is taken in 64 bits because
    // dpi * 10000 passes 32 bits for large values.
    return static_cast<uint32_t>((static_cast<uint64_t>(dpi) * 10000 + TEN_THOUSAND_INCHES_IN_METRES / 2) /
                                 TEN_THOUSAND_INCHES_IN_METRES);
}

// Sets the header, then the palette, then the resolution, and stops at the first error, which it
// returns. This has to happen before encoding starts, since these chunks precede the pixel data in
// the file.
int DescribePicture(spng_ctx *context, const Image &layout) {
    bool indexed = IsPaletteDepth(layout.depth);
    spng_ihdr header{};
    header.width = static_cast<uint32_t>(layout.width);
    header.height = static_cast<uint32_t>(layout.height);
    header.bit_depth = static_cast<uint8_t>(indexed ? layout.depth : 8);
    header.color_type = indexed ? SPNG_COLOR_TYPE_INDEXED : SPNG_COLOR_TYPE_TRUECOLOR;
    int error = spng_set_ihdr(context, &header);
    if (error == 0 && indexed) {
        spng_plte palette{};
        palette.n_entries = static_cast<uint32_t>(layout.palette.size());
        for (size_t i = 0; i < layout.palette.size(); ++i)
            palette.entries[i] = spng_plte_entry{layout.palette[i].red, layout.palette[i].green,
                                                 layout.palette[i].blue, 255};
        error = spng_set_plte(context, &palette);
    }
    // Unless both resolutions are known the chunk is left out, and readers see a picture without a
    // stated resolution. The final 1 is PNG's unit code for the metre.
    if (error == 0 && layout.xResolution > 0 && layout.yResolution > 0) {
        spng_phys physical{PerMetre(layout.xResolution), PerMetre(layout.yResolution), 1};
        error = spng_set_phys(context, &physical);
    }
    return error;
}

// One stored bitmap row in the PNG's layout: palette rows are packed alike
// (leftmost pixel in the high bits); direct colour becomes red, green, blue.
void ToPngRow(const Image &layout, const uint8_t *source, uint8_t *target) {
    int32_t width = layout.width;
    if (IsPaletteDepth(layout.depth)) {
        // Copies only the bytes that hold pixels, without the bitmap row's filler: 151 pixels at 1
        // bit take (151 + 7) / 8 = 19 bytes, while the stored row is padded to 20.
        std::memcpy(target, source, (static_cast<size_t>(width) * static_cast<size_t>(layout.depth) + 7) / 8);
        return;
    }
    if (layout.depth == 24 || layout.depth == 32) {
        // Stored pixels are blue, green, red; at 32 bits the step of 4 passes over the fourth
        // byte, which does not reach the PNG.
        int32_t size = layout.depth / 8;
        for (int32_t x = 0; x < width; ++x, source += size, target += 3) {
            target[0] = source[2];
            target[1] = source[1];
            target[2] = source[0];
        }
        return;
    }
    for (int32_t x = 0; x < width; ++x, target += 3) {
        Rgb colour = RowPixelColour(layout, source, x);
        target[0] = colour.red;
        target[1] = colour.green;
        target[2] = colour.blue;
    }
}

// Must agree with what ToPngRow writes and with the row length the encoder expects from the
// header, because the row buffer gets this size and is handed over whole.
size_t PngRowBytes(const Image &layout) {
    size_t width = static_cast<size_t>(layout.width);
    return IsPaletteDepth(layout.depth) ? (width * static_cast<size_t>(layout.depth) + 7) / 8 : width * 3;
}

}  // namespace

// On false the file or the context may already be open, so the caller has to call
// AbandonPngWriter, as SavePngFile does.
bool StartPngWriter(PngWriter *writer, const std::string &path, const Image &layout, int level,
                    std::string *problem) {
    if (layout.width == 0 || layout.height == 0) {
        *problem = "a PNG file cannot hold an image of " + std::to_string(layout.width) + " x " +
                   std::to_string(layout.height) + " pixels";
        return false;
    }
    // Only the pointer is kept, and WritePngRow reads through it, so the layout must outlive the
    // writer.
    writer->layout = &layout;
    try {
        writer->row.assign(PngRowBytes(layout), 0);
    } catch (const std::bad_alloc &) {
        *problem = "not enough memory for a row of " + std::to_string(layout.width) + " pixels";
        return false;
    }
    writer->file = std::fopen(path.c_str(), "wb");
    if (writer->file == nullptr) {
        *problem = std::string("the file could not be created: ") + std::strerror(errno);
        return false;
    }
    // Has to come before the first write to the stream. With this much buffered, a full disk may
    // show only when FinishPngWriter flushes.
    std::setvbuf(writer->file, nullptr, _IOFBF, OUTPUT_BUFFER);
    writer->context = spng_ctx_new(SPNG_CTX_ENCODER);
    if (writer->context == nullptr) {
        *problem = "not enough memory for the PNG encoder";
        return false;
    }
    spng_set_png_stream(writer->context, Write, writer);
    // Options are set before the encoding starts, while the encoder can still take them.
    spng_set_option(writer->context, SPNG_IMG_COMPRESSION_LEVEL, level);
    int error = DescribePicture(writer->context, layout);
    if (error == 0)
        error = spng_encode_image(writer->context, nullptr, 0, SPNG_FMT_PNG,
                                  SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    if (error != 0) *problem = WriteFailure(*writer, error);
    return error == 0;
}

bool WritePngRow(PngWriter *writer, const uint8_t *bitmapRow, std::string *problem) {
    // SPNG_FMT_PNG tells the encoder that rows arrive in the file's own layout, so the conversion
    // is done here, into one buffer reused for each row.
    ToPngRow(*writer->layout, bitmapRow, writer->row.data());
    int error = spng_encode_row(writer->context, writer->row.data(), writer->row.size());
    // libspng answers SPNG_EOI for the last row, which is success; SPNG_ENCODE_FINALIZE has then
    // ended the file as well.
    if (error == 0 || error == SPNG_EOI) return true;
    *problem = WriteFailure(*writer, error);
    return false;
}

bool FinishPngWriter(PngWriter *writer, std::string *problem) {
    spng_ctx_free(writer->context);
    writer->context = nullptr;
    errno = 0;
    // Flushing and closing are checked apart, each with errno cleared, because buffered data may
    // fail to reach the disk only now. The file is closed whatever the flush gave.
    if (std::fflush(writer->file) != 0) NoteWriteFailure(writer);
    errno = 0;
    if (std::fclose(writer->file) != 0) NoteWriteFailure(writer);
    writer->file = nullptr;
    if (writer->systemError == 0) return true;
    *problem = WriteFailure(*writer, 0);
    return false;
}

// Works from any state StartPngWriter leaves, and a second call does nothing, since both pointers
// are cleared. The partly written file stays on disk for the caller to deal with.
void AbandonPngWriter(PngWriter *writer) {
    if (writer->context != nullptr) spng_ctx_free(writer->context);
    if (writer->file != nullptr) std::fclose(writer->file);
    writer->context = nullptr;
    writer->file = nullptr;
}

bool SavePngFile(const std::string &path, const Image &image, std::string *problem) {
    PngWriter writer;
    bool written = StartPngWriter(&writer, path, image, DEFAULT_PNG_LEVEL, problem);
    // y counts from the top, as PNG wants its rows, and RowOfY turns it into the index of the
    // stored row. The first failure ends the loop with its reason in problem.
    for (int32_t y = 0; written && y < image.height; ++y)
        written = WritePngRow(&writer, ImageRow(image, RowOfY(image, y)), problem);
    if (written) return FinishPngWriter(&writer, problem);
    AbandonPngWriter(&writer);
    return false;
}
