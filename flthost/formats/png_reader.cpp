/*
 * Decodes PNG files through libspng into 24-bit rows in blue, green, red order, handed to the
 * caller's target one at a time. OpenPngReader reads the header and sets the layout and flags that
 * DecodePngRows relies on, so it must succeed first. A decoder goes through its file once; another
 * pass needs RestartPngReader. The reader owns the FILE from the moment OpenPngReader is called,
 * even when that fails, and ClosePngReader releases it.
 */
#include "formats/png_reader.h"

#include <cstring>
#include <new>

#include <spng.h>

namespace {

constexpr uint8_t PNG_SIGNATURE[PNG_SIGNATURE_BYTES] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

constexpr uint8_t OPAQUE = 255;

// What libspng found wrong, in the user's words.
const char *Fault(int error) {
    // Codes without wording here give null, and Describe then shows libspng's own text alone.
    switch (error) {
        case SPNG_IO_EOF:
        case SPNG_EOF: return "the file ends before its picture does";
        case SPNG_IO_ERROR:
        case SPNG_EIO: return "the file could not be read";
        case SPNG_ECHUNK_CRC: return "a chunk's checksum does not match its bytes";
        case SPNG_EIDAT_STREAM:
        case SPNG_EZLIB: return "its compressed pixel data is corrupt";
        case SPNG_EIDAT_TOO_SHORT: return "its pixel data ends before its last row";
        case SPNG_EFILTER: return "a row names a filter PNG does not have";
        case SPNG_ECHUNK_SIZE:
        case SPNG_ECHUNK_STDLEN: return "a chunk's length is wrong";
        case SPNG_ECHUNK_POS:
        case SPNG_ECHUNK_TYPE: return "its chunks are out of order or misnamed";
        case SPNG_ECHUNK_UNKNOWN_CRITICAL: return "it holds a critical chunk that no PNG reader knows";
        case SPNG_ECHUNK_LIMITS: return "an ancillary chunk exceeds 4 MiB, or all of them 8 MiB";
        case SPNG_EWIDTH:
        case SPNG_EHEIGHT: return "its width or height is 0, or above 2^31 - 1";
        case SPNG_EOVERFLOW: return "its size overflows what a row can hold";
        case SPNG_EBIT_DEPTH:
        case SPNG_ECOLOR_TYPE:
        case SPNG_ECOMPRESSION_METHOD:
        case SPNG_EFILTER_METHOD:
        case SPNG_EINTERLACE_METHOD: return "its header names a depth, colour type or method PNG does not have";
        case SPNG_EIHDR_SIZE:
        case SPNG_ENOIHDR: return "it has no header chunk where PNG files have it";
        case SPNG_EMEM: return "not enough memory for the PNG decoder";
        default: return nullptr;
    }
}

// "damaged PNG file: a chunk's checksum does not match its bytes (libspng:
// invalid chunk checksum)"; `what` says how the file fails.
std::string Describe(const char *what, int error) {
    const char *fault = Fault(error);
    const std::string detail = std::string("libspng: ") + spng_strerror(error);
    if (fault == nullptr) return std::string(what) + " (" + detail + ")";
    return std::string(what) + ": " + fault + " (" + detail + ")";
}

std::string Damaged(int error) {
    return Describe("damaged PNG file", error);
}

// The bitmap depth that keeps what the PNG's header says it stores.
int32_t OwnDepth(const spng_ihdr &header) {
    // Two-bit pixels go up to 4, as the bitmap kinds have no depth of 2, and 16-bit grey comes
    // down to 8. A transparency chunk plays no part in this choice.
    switch (header.color_type) {
        case SPNG_COLOR_TYPE_GRAYSCALE:
        case SPNG_COLOR_TYPE_INDEXED: return header.bit_depth == 1 ? 1 : header.bit_depth <= 4 ? 4 : 8;
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 8;
        case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return 32;
        default: return 24;
    }
}

// Whether the file has a transparency chunk; a chunk that cannot be read
// before the pixel data is an error, the file's first.
int TransparencyChunk(spng_ctx *context, bool *present) {
    spng_trns transparency;
    int error = spng_get_trns(context, &transparency);
    *present = error == 0;
    // SPNG_ECHUNKAVAIL only means that the file has no such chunk, which is no failure.
    return error == SPNG_ECHUNKAVAIL ? 0 : error;
}

int32_t Dpi(uint32_t perMetre) {
    // 10,000 inches are 254 metres, and adding 5000 rounds to the nearest whole number: 2835
    // pixels per metre give 720090, then 725090 / 10000 = 72 dpi. The product is taken in 64 bits
    // because it can exceed 32.
    return static_cast<int32_t>((uint64_t{perMetre} * TEN_THOUSAND_INCHES_IN_METRES + 5000) / 10000);
}

// The resolution, when the file states it in pixels per metre; a chunk
// that cannot be read before the pixel data is an error, the file's first.
int TakeResolution(spng_ctx *context, Image *layout) {
    spng_phys physical;
    int error = spng_get_phys(context, &physical);
    if (error != 0) return error == SPNG_ECHUNKAVAIL ? 0 : error;
    // Unit 1 is the metre. With an unknown unit the two numbers give only the shape of a pixel, so
    // the layout's resolution is left alone.
    if (physical.unit_specifier != 1) return 0;
    layout->xResolution = Dpi(physical.ppu_x);
    layout->yResolution = Dpi(physical.ppu_y);
    return 0;
}

bool ReadHeader(PngReader *reader, std::string *problem) {
    spng_ihdr header;
    int error = spng_get_ihdr(reader->context, &header);
    if (error != 0) {
        *problem = Describe("not a PNG file that can be read", error);
        return false;
    }
    // The layout is 24 bits deep whatever the file stores, because that is what ToBitmapRow
    // produces; the file's own depth is kept apart in ownDepth.
    DescribeImage(&reader->layout, static_cast<int32_t>(header.width), static_cast<int32_t>(header.height), 24);
    reader->ownDepth = OwnDepth(header);
    reader->bitDepth = header.bit_depth;
    reader->colourType = header.color_type;
    reader->interlaced = header.interlace_method != SPNG_INTERLACE_NONE;
    bool transparencyChunk = false;
    error = TransparencyChunk(reader->context, &transparencyChunk);
    if (error == 0) error = TakeResolution(reader->context, &reader->layout);
    if (error != 0) {
        *problem = Damaged(error);
        return false;
    }
    // A transparency chunk counts as alpha even for grey, palette or RGB files. This flag settles
    // whether decoded pixels take 3 or 4 bytes, so the decode format, the buffer length and both
    // row conversions must all follow it.
    reader->alpha = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                    header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || transparencyChunk;
    // The descriptive fields are filled before this refusal, so they hold the header's values even
    // when a 16-bit file is turned down.
    if (header.bit_depth == 16 && !reader->steps.reduceTo8Bits) {
        *problem =
            "it has 16 bits per channel, and a bitmap file holds 8 at most: --reduce-to-8-bit reduces them "
            "(a lossy step)";
        return false;
    }
    reader->reduced = header.bit_depth == 16;
    return true;
}

uint8_t Over(uint8_t colour, uint8_t alpha, uint8_t background) {
    // The sum is made in int, and OPAQUE / 2 rounds it to the nearest value: colour 200 at alpha
    // 128 over 100 gives (25600 + 12700 + 127) / 255 = 150. Alpha 255 returns the colour unchanged
    // and alpha 0 the background.
    return static_cast<uint8_t>((colour * alpha + background * (OPAQUE - alpha) + OPAQUE / 2) / OPAQUE);
}

// Decoded pixels (RGB or RGBA) into a 24-bit row (blue, green, red), those
// that are not opaque composited where the steps ask for it; false at the
// first that is not opaque otherwise, whose column goes to *column.
bool ToBitmapRow(PngReader *reader, uint8_t *row, int32_t *column) {
    const uint8_t *pixel = reader->decoded.data();
    if (!reader->alpha) {
        for (int32_t x = 0; x < reader->layout.width; ++x, pixel += 3, row += 3) {
            row[0] = pixel[2];
            row[1] = pixel[1];
            row[2] = pixel[0];
        }
        return true;
    }
    const Rgb &background = reader->steps.background;
    for (int32_t x = 0; x < reader->layout.width; ++x, pixel += 4, row += 3) {
        const uint8_t alpha = pixel[3];
        if (alpha != OPAQUE && !reader->steps.composite) {
            *column = x;
            return false;
        }
        // Once set, this stays set for the rest of the decode: it records that at least one pixel
        // was changed by compositing.
        reader->composited = reader->composited || alpha != OPAQUE;
        row[0] = Over(pixel[2], alpha, background.blue);
        row[1] = Over(pixel[1], alpha, background.green);
        row[2] = Over(pixel[0], alpha, background.red);
    }
    return true;
}

// Puts a stored row back into the decoder's layout, so that an interlace pass adds its pixels to
// those of earlier passes. Alpha becomes opaque because stored pixels are already composited: Over
// then returns them unchanged, where their old alpha would blend in the background a second time.
void FromBitmapRow(const uint8_t *row, PngReader *reader) {
    uint8_t *pixel = reader->decoded.data();
    int32_t size = reader->alpha ? 4 : 3;
    for (int32_t x = 0; x < reader->layout.width; ++x, pixel += size, row += 3) {
        pixel[0] = row[2];
        pixel[1] = row[1];
        pixel[2] = row[0];
        if (reader->alpha) pixel[3] = OPAQUE;
    }
}

// 8-bit RGB files are decoded in their own layout, which is RGB8's, without
// libspng's conversion pass.
int DecodedFormat(const PngReader &reader) {
    if (reader.alpha) return SPNG_FMT_RGBA8;
    // Both tests are needed: 8-bit grey and palette files fail the first, and 16-bit RGB, whose
    // own depth is also 24, fails the second.
    return reader.ownDepth == 24 && reader.bitDepth == 8 ? SPNG_FMT_PNG : SPNG_FMT_RGB8;
}

}  // namespace

bool IsPngSignature(const uint8_t *bytes, size_t count) {
    // The count is tested first, so a file shorter than the signature is not compared beyond the
    // bytes it has.
    return count >= PNG_SIGNATURE_BYTES && std::memcmp(bytes, PNG_SIGNATURE, PNG_SIGNATURE_BYTES) == 0;
}

bool LooksLikeDamagedPng(const uint8_t *bytes, size_t count) {
    // The header chunk's type follows the 8 signature bytes and the chunk's 4-byte length.
    constexpr size_t HEADER_CHUNK_TYPE = 12;
    // The first byte is left out, so a file in which only that byte was altered is still
    // recognised.
    const bool named = count >= 4 && std::memcmp(bytes + 1, "PNG", 3) == 0;
    const bool header = count >= HEADER_CHUNK_TYPE + 4 && std::memcmp(bytes + HEADER_CHUNK_TYPE, "IHDR", 4) == 0;
    return !IsPngSignature(bytes, count) && (named || header);
}

std::string PngColourKind(const PngReader &reader) {
    std::string kind;
    switch (reader.colourType) {
        case SPNG_COLOR_TYPE_GRAYSCALE: kind = "grey"; break;
        case SPNG_COLOR_TYPE_INDEXED: kind = "palette"; break;
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: kind = "grey with alpha"; break;
        case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: kind = "RGB with alpha"; break;
        default: kind = "RGB"; break;
    }
    // Alpha without an alpha channel in the colour type can only have come from a transparency
    // chunk.
    if (reader.alpha && reader.colourType != SPNG_COLOR_TYPE_GRAYSCALE_ALPHA &&
        reader.colourType != SPNG_COLOR_TYPE_TRUECOLOR_ALPHA)
        kind += " with a transparent colour";
    return kind;
}

std::string DescribePng(const PngReader &reader) {
    const Image &layout = reader.layout;
    const std::string kind = PngColourKind(reader);
    const char *bits = reader.bitDepth == 1 ? " bit" : " bits";
    // A palette file's bit depth is the size of the index each pixel stores, not of a colour
    // channel.
    const char *unit = reader.colourType == SPNG_COLOR_TYPE_INDEXED ? " per pixel" : " per channel";
    std::string text = "png, " + std::to_string(layout.width) + " x " + std::to_string(layout.height) + ", " + kind +
                       ", " + std::to_string(reader.bitDepth) + bits + unit + (reader.interlaced ? ", interlaced" : "");
    if (layout.xResolution == 0 && layout.yResolution == 0) return text + ", no resolution";
    return text + ", " + std::to_string(layout.xResolution) + " x " + std::to_string(layout.yResolution) + " dpi";
}

bool OpenPngReader(PngReader *reader, std::FILE *file, const PngSteps &steps, std::string *problem) {
    // Stored before any step that can fail, so that ClosePngReader finds the file to close after
    // every outcome.
    reader->file = file;
    reader->steps = steps;
    // libspng reads from the current position, which earlier reads of the same open file may have
    // moved.
    std::rewind(file);
    // Each chunk's CRC, the image data's included, is checked; zlib's second
    // checksum over the same data would only cost time.
    reader->context = spng_ctx_new(SPNG_CTX_IGNORE_ADLER32);
    if (reader->context == nullptr) {
        *problem = "not enough memory for the PNG decoder";
        return false;
    }
    // Ancillary chunks are held in memory: bounded, so that a hostile file
    // is refused instead of filling it. Pixel data streams through.
    spng_set_chunk_limits(reader->context, PNG_CHUNK_LIMIT, PNG_CHUNK_CACHE_LIMIT);
    // libspng does not take over the FILE, which is why ClosePngReader closes it separately.
    spng_set_png_file(reader->context, reader->file);
    return ReadHeader(reader, problem);
}

void ClosePngReader(PngReader *reader) {
    if (reader->context != nullptr) spng_ctx_free(reader->context);
    if (reader->file != nullptr) std::fclose(reader->file);
    // With both pointers null, a second close does nothing.
    reader->context = nullptr;
    reader->file = nullptr;
}

bool RestartPngReader(PngReader *reader, std::string *problem) {
    // File and steps are saved before the reader is reset, which also clears results such as
    // composited. OpenPngReader then rewinds the file and reads the header anew.
    std::FILE *file = reader->file;
    const PngSteps steps = reader->steps;
    reader->file = nullptr;  // kept open for the new decoder
    ClosePngReader(reader);
    *reader = PngReader{};
    return OpenPngReader(reader, file, steps, problem);
}

bool DecodePngRows(PngReader *reader, const PngRowTarget &target, std::string *problem) {
    int format = DecodedFormat(*reader);
    // Without SPNG_DECODE_TRNS, pixels that a transparency chunk marks would come out opaque and
    // pass unnoticed.
    int flags = SPNG_DECODE_PROGRESSIVE | (reader->alpha ? SPNG_DECODE_TRNS : 0);
    // A progressive decode takes no image buffer here: the call only prepares the decoder, and the
    // loop below fetches the rows.
    int error = spng_decode_image(reader->context, nullptr, 0, format, flags);
    if (error != 0) {
        *problem = Damaged(error);
        return false;
    }
    size_t length = static_cast<size_t>(reader->layout.width) * (reader->alpha ? 4 : 3);
    std::vector<uint8_t> row;
    // The width comes from the file and can ask for gigabytes per row, so a failed allocation is
    // reported like any other problem.
    try {
        reader->decoded.assign(length, 0);
        row.assign(static_cast<size_t>(reader->layout.stride) + 1, 0);
    } catch (const std::bad_alloc &) {
        *problem = "not enough memory for a row of " + std::to_string(reader->layout.width) + " pixels";
        return false;
    }
    for (;;) {
        spng_row_info info;
        error = spng_get_row_info(reader->context, &info);
        if (error != 0) break;
        int32_t y = static_cast<int32_t>(info.row_num);
        // An interlaced image returns to the same row in several passes: in an 8 x 8 picture, row
        // 0 comes up in passes 1, 2, 4 and 6. Each pass writes only its own pixels, so the row is
        // fetched first, and the target must accept a row more than once.
        if (reader->interlaced) {
            if (!target.fetch(y, row.data(), problem)) return false;
            FromBitmapRow(row.data(), reader);
        }
        error = spng_decode_row(reader->context, reader->decoded.data(), length);
        // SPNG_EOI arrives together with the last row, whose pixels are valid, so that row is
        // still converted and stored before the loop ends.
        if (error != 0 && error != SPNG_EOI) break;
        int32_t column = 0;
        if (!ToBitmapRow(reader, row.data(), &column)) {
            *problem = "pixel (" + std::to_string(column) + ", " + std::to_string(y) +
                       ") is transparent, and a bitmap file holds no transparency: --background COLOUR composites "
                       "it onto a colour (a lossy step)";
            return false;
        }
        if (!target.store(y, row.data(), problem)) return false;
        if (error == SPNG_EOI) break;
    }
    // The rest of the file, up to its end chunk: the last image data chunk's
    // checksum is checked only there.
    if (error == SPNG_EOI) error = spng_decode_chunks(reader->context);
    // The loop leaves error non-zero, either SPNG_EOI or a failure, so 0 here means that the
    // remaining chunks were read without error too.
    if (error == 0) return true;
    *problem = Damaged(error);
    return false;
}
