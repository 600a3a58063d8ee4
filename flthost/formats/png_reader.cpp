#include "formats/png_reader.h"

#include <cstring>
#include <new>

#include <spng.h>

namespace {

constexpr uint8_t PNG_SIGNATURE[PNG_SIGNATURE_BYTES] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

constexpr uint8_t OPAQUE = 255;
constexpr size_t INPUT_BUFFER = 1u << 20;

std::string Damaged(int error) {
    return std::string("damaged PNG file (") + spng_strerror(error) + ")";
}

// The bitmap depth that keeps what the PNG's header says it stores.
int32_t OwnDepth(const spng_ihdr &header) {
    switch (header.color_type) {
        case SPNG_COLOR_TYPE_GRAYSCALE:
        case SPNG_COLOR_TYPE_INDEXED: return header.bit_depth == 1 ? 1 : header.bit_depth <= 4 ? 4 : 8;
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 8;
        case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return 32;
        default: return 24;
    }
}

bool HasTransparencyChunk(spng_ctx *context) {
    spng_trns transparency;
    return spng_get_trns(context, &transparency) == 0;
}

int32_t Dpi(uint32_t perMetre) {
    return static_cast<int32_t>((uint64_t{perMetre} * TEN_THOUSAND_INCHES_IN_METRES + 5000) / 10000);
}

void TakeResolution(spng_ctx *context, Image *layout) {
    spng_phys physical;
    if (spng_get_phys(context, &physical) != 0 || physical.unit_specifier != 1) return;
    layout->xResolution = Dpi(physical.ppu_x);
    layout->yResolution = Dpi(physical.ppu_y);
}

bool ReadHeader(PngReader *reader, std::string *problem) {
    spng_ihdr header;
    int error = spng_get_ihdr(reader->context, &header);
    if (error != 0) {
        *problem = std::string("not a PNG file that can be read (") + spng_strerror(error) + ")";
        return false;
    }
    if (header.bit_depth == 16) {
        *problem =
            "it has 16 bits per channel, and a bitmap file holds 8 at most: save it with 8 bits per channel first";
        return false;
    }
    DescribeImage(&reader->layout, static_cast<int32_t>(header.width), static_cast<int32_t>(header.height), 24);
    reader->ownDepth = OwnDepth(header);
    reader->bitDepth = header.bit_depth;
    reader->interlaced = header.interlace_method != SPNG_INTERLACE_NONE;
    reader->alpha = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                    header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || HasTransparencyChunk(reader->context);
    TakeResolution(reader->context, &reader->layout);
    return true;
}

// Decoded pixels (RGB or RGBA) into a 24-bit row (blue, green, red); false at
// the first pixel that is not opaque, whose column goes to *column.
bool ToBitmapRow(const PngReader &reader, uint8_t *row, int32_t *column) {
    const uint8_t *pixel = reader.decoded.data();
    int32_t size = reader.alpha ? 4 : 3;
    for (int32_t x = 0; x < reader.layout.width; ++x, pixel += size, row += 3) {
        if (reader.alpha && pixel[3] != OPAQUE) {
            *column = x;
            return false;
        }
        row[0] = pixel[2];
        row[1] = pixel[1];
        row[2] = pixel[0];
    }
    return true;
}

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
    return reader.ownDepth == 24 && reader.bitDepth == 8 ? SPNG_FMT_PNG : SPNG_FMT_RGB8;
}

}  // namespace

bool IsPngSignature(const uint8_t *bytes, size_t count) {
    return count >= PNG_SIGNATURE_BYTES && std::memcmp(bytes, PNG_SIGNATURE, PNG_SIGNATURE_BYTES) == 0;
}

bool OpenPngReader(PngReader *reader, std::FILE *file, std::string *problem) {
    reader->file = file;
    std::rewind(file);
    std::setvbuf(reader->file, nullptr, _IOFBF, INPUT_BUFFER);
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
    spng_set_png_file(reader->context, reader->file);
    return ReadHeader(reader, problem);
}

void ClosePngReader(PngReader *reader) {
    if (reader->context != nullptr) spng_ctx_free(reader->context);
    if (reader->file != nullptr) std::fclose(reader->file);
    reader->context = nullptr;
    reader->file = nullptr;
}

bool RestartPngReader(PngReader *reader, std::string *problem) {
    std::FILE *file = reader->file;
    reader->file = nullptr;  // kept open for the new decoder
    ClosePngReader(reader);
    *reader = PngReader{};
    return OpenPngReader(reader, file, problem);
}

bool DecodePngRows(PngReader *reader, const PngRowTarget &target, std::string *problem) {
    int format = DecodedFormat(*reader);
    int flags = SPNG_DECODE_PROGRESSIVE | (reader->alpha ? SPNG_DECODE_TRNS : 0);
    int error = spng_decode_image(reader->context, nullptr, 0, format, flags);
    if (error != 0) {
        *problem = Damaged(error);
        return false;
    }
    size_t length = static_cast<size_t>(reader->layout.width) * (reader->alpha ? 4 : 3);
    std::vector<uint8_t> row;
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
        if (reader->interlaced) {
            if (!target.fetch(y, row.data(), problem)) return false;
            FromBitmapRow(row.data(), reader);
        }
        error = spng_decode_row(reader->context, reader->decoded.data(), length);
        if (error != 0 && error != SPNG_EOI) break;
        int32_t column = 0;
        if (!ToBitmapRow(*reader, row.data(), &column)) {
            *problem = "pixel (" + std::to_string(column) + ", " + std::to_string(y) +
                       ") is transparent, and a bitmap file holds no transparency";
            return false;
        }
        if (!target.store(y, row.data(), problem)) return false;
        if (error == SPNG_EOI) break;
    }
    // The rest of the file, up to its end chunk: the last image data chunk's
    // checksum is checked only there.
    if (error == SPNG_EOI) error = spng_decode_chunks(reader->context);
    if (error == 0) return true;
    *problem = Damaged(error);
    return false;
}
