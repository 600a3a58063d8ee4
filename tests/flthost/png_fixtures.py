"""PNG files assembled chunk by chunk, so that a test can break exactly one
thing in them: a size, a chunk's length, a checksum, the image data."""

import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunk(kind, data, crc=None):
    crc = zlib.crc32(kind + data) if crc is None else crc
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def header(width, height, bit_depth=8, colour_type=2, interlace=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, interlace))


def rgb_png(width, height, rows=None, idat_crc=None, ihdr=None):
    """An 8-bit RGB PNG; `rows` are bytes of 3 * width each (black when not given)."""
    rows = rows if rows is not None else [bytes(3 * width)] * height
    data = zlib.compress(b"".join(b"\0" + row for row in rows))
    return (SIGNATURE + (ihdr or header(width, height)) + chunk(b"IDAT", data, idat_crc) +
            chunk(b"IEND", b""))


def with_bad_length(png):
    """The IDAT chunk's length field says far more than the file holds."""
    at = png.index(b"IDAT") - 4
    return png[:at] + struct.pack(">I", 0x7FFFFFF0) + png[at + 4:]


def chunks(png):
    """The (kind, data) of each chunk of a PNG file's bytes, in order."""
    at, found = len(SIGNATURE), []
    while at + 8 <= len(png):
        length, kind = struct.unpack_from(">I4s", png, at)
        found.append((kind, png[at + 8:at + 8 + length]))
        at += 12 + length
    return found


GREY, RGB, PALETTE = 0, 2, 3  # the colour types of the header


def form_of(path):
    """(colour type, bit depth, palette entries) as the file's own chunks state them."""
    with open(path, "rb") as file:
        found = dict(chunks(file.read()))
    _, _, bit_depth, colour_type = struct.unpack_from(">IIBB", found[b"IHDR"])
    return colour_type, bit_depth, len(found.get(b"PLTE", b"")) // 3
