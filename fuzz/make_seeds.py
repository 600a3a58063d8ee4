#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

    fuzz/make_seeds.py [corpus directory, default: corpus beside this script]

info_fuzzer gets small valid bitmaps of every layout, depth and compression
the module reads, some with their rows stored top row first; load_fuzzer gets the same files behind a few sets of host
options; round_trip_fuzzer gets one image description for every depth and
format, with and without an injected write fault; png_input_fuzzer gets PNG
files of every colour type behind a few option bytes. The option layouts are the
ones documented at the top of each fuzz target. Standard library only; the
output is the same on every run.
"""
import os
import struct
import sys
import zlib


def u16(value):
    return struct.pack("<H", value & 0xFFFF)


def u32(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


def palette(entries, quad=True):
    out = b""
    for i in range(entries):
        blue, green, red = i & 0xFF, (255 - i) & 0xFF, (i * 3) & 0xFF
        out += bytes([blue, green, red]) + (b"\0" if quad else b"")
    return out


def info_header(length, width, height, depth, compression=0, ppm=2835, clr_used=0):
    if length == 12:
        return u32(12) + u16(width) + u16(height) + u16(1) + u16(depth)
    header = (u32(length) + u32(width) + u32(height) + u16(1) + u16(depth) + u32(compression)
              + u32(0) + u32(ppm) + u32(ppm) + u32(clr_used) + u32(0))
    return (header + bytes(max(0, length - len(header))))[:length]


def bitmap(header, table=b"", pixels=b"", array=False):
    prefix = b"BA" + u32(0) + u32(0) + u16(0) + u16(0) if array else b""
    offset = len(prefix) + 14 + len(header) + len(table)
    return prefix + b"BM" + u32(offset + len(pixels)) + u16(0) + u16(0) + u32(offset) + header + table + pixels


def stride(width, depth):
    return (width * depth + 31) // 32 * 4


def rows(width, height, depth):
    return bytes((r * 31 + i * 7 + 1) & 0xFF for r in range(height) for i in range(stride(width, depth)))


# RLE8: runs, an absolute run with its pad byte, a delta within the row and
# one to a later row, end of line and end of bitmap.
RLE8 = bytes([3, 7, 0, 3, 1, 2, 3, 0, 0, 2, 2, 0, 2, 9, 0, 0,
              0, 4, 5, 6, 7, 8, 1, 4, 0, 2, 1, 2, 2, 5, 0, 0, 0, 1])
# RLE4: the same codes with pixels two to a byte.
RLE4 = bytes([5, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0,
              3, 0x12, 0, 2, 1, 1, 2, 0xAB, 0, 0, 0, 1])


def files():
    w, h = 5, 3
    out = {}
    for depth in (1, 4, 8):
        out["windows-%d" % depth] = bitmap(info_header(40, w, h, depth), palette(1 << depth), rows(w, h, depth))
    for depth in (16, 24, 32):
        out["windows-%d" % depth] = bitmap(info_header(40, w, h, depth), b"", rows(w, h, depth))
    masks = {"555": (0x7C00, 0x03E0, 0x1F), "565": (0xF800, 0x07E0, 0x1F)}
    for name, (red, green, blue) in masks.items():
        out["bitfields-16-" + name] = bitmap(info_header(40, w, h, 16, 3), u32(red) + u32(green) + u32(blue),
                                             rows(w, h, 16))
    out["bitfields-32"] = bitmap(info_header(40, w, h, 32, 3), u32(0xFF0000) + u32(0xFF00) + u32(0xFF),
                                 rows(w, h, 32))
    out["windows-8-short-table"] = bitmap(info_header(40, w, h, 8, clr_used=16), palette(16), rows(w, h, 8))
    out["rle8"] = bitmap(info_header(40, 12, 6, 8, 1), palette(256), RLE8)
    out["rle4"] = bitmap(info_header(40, 12, 4, 4, 2), palette(16), RLE4)
    for depth in (1, 8):
        out["core-%d" % depth] = bitmap(info_header(12, w, h, depth), palette(1 << depth, quad=False),
                                        rows(w, h, depth))
    out["core-24"] = bitmap(info_header(12, w, h, 24), b"", rows(w, h, 24))
    for length in (16, 20, 32, 64):
        out["long-%d-4" % length] = bitmap(info_header(length, w, h, 4), palette(16), rows(w, h, 4))
    out["long-24-rle8"] = bitmap(info_header(24, 12, 6, 8, 1), palette(256), RLE8)
    for length in (108, 124):
        out["long-%d-24" % length] = bitmap(info_header(length, w, h, 24), b"", rows(w, h, 24))
    # Rows stored top row first: a negative height.
    out["windows-8-top-down"] = bitmap(info_header(40, w, -h, 8), palette(256), rows(w, h, 8))
    out["windows-24-top-down"] = bitmap(info_header(40, w, -h, 24), b"", rows(w, h, 24))
    out["bitfields-16-565-top-down"] = bitmap(info_header(40, w, -h, 16, 3), u32(0xF800) + u32(0x07E0) + u32(0x1F),
                                              rows(w, h, 16))
    out["long-64-4-top-down"] = bitmap(info_header(64, w, -h, 4), palette(16), rows(w, h, 4))
    out["array-core-8"] = bitmap(info_header(12, w, h, 8), palette(256, quad=False), rows(w, h, 8), array=True)
    out["array-windows-4"] = bitmap(info_header(40, w, h, 4), palette(16), rows(w, h, 4), array=True)
    return out


# Host options of load_fuzzer: depth choice (2: 8 bits), colorOrder, flags,
# host width, read buffer choice, read ceiling choice, fault call, fault kind.
LOAD_OPTIONS = {
    "plain": bytes([2, 7, 0]) + u32(0) + bytes([0, 0, 0, 0]),
    "tiny-buffer-short-reads": bytes([5, 0, 0]) + u32(0) + bytes([4, 1, 0, 0]),
    "no-buffer": bytes([3, 1, 0]) + u32(0) + bytes([1, 0, 0, 0]),
    "initialised-wider": bytes([4, 7, 1]) + u32(40) + bytes([6, 3, 0, 0]),
    "read-fault": bytes([2, 7, 0]) + u32(0) + bytes([0, 0, 9, 1]),
}

DEPTHS = (1, 4, 8, 16, 24, 32)
FORMATS = (6, 84, 14, 74, 99)


def round_trip_seeds():
    out = {}
    pixels = bytes([1, 1, 1, 1, 1, 2, 3, 4, 5, 5, 9, 9, 9, 0, 7, 0x12, 0x12, 0x34, 0xFF, 0x80])
    for d, depth in enumerate(DEPTHS):
        for f, fmt in enumerate(FORMATS):
            for width, height in ((7, 3), (300, 2)):
                name = "depth%d-format%d-%dx%d" % (depth, fmt, width, height)
                options = bytes([d, f, 1]) + u16(width) + bytes([height]) + u16(72) + u16(96) + bytes([0, 0, 0])
                out[name] = options + pixels
    faulted = bytes([2, 1, 0]) + u16(9) + bytes([4]) + u16(300) + u16(0)
    out["rle8-short-write"] = faulted + bytes([1, 6, 1]) + pixels
    out["rle8-failing-close"] = faulted + bytes([2, 1, 2]) + pixels
    return out


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_file(width, height, bit_depth, colour_type, rows, chunks=(), interlace=0):
    """A PNG file of the given rows (bytes each, filter byte included)."""
    header = struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
            b"".join(png_chunk(kind, data) for kind, data in chunks) +
            png_chunk(b"IDAT", zlib.compress(b"".join(rows))) + png_chunk(b"IEND", b""))


def png_seeds():
    """PNG files of every colour type behind a few option bytes (bitmap kind,
    depth asked for, lossy steps): png_input_fuzzer's layout."""
    rgb = png_file(3, 2, 8, 2, [b"\0" + bytes(range(9)), b"\1" + bytes(range(9, 18))])
    palette = png_file(4, 2, 4, 3, [b"\0\x01\x23", b"\2\x45\x67"],
                       [(b"PLTE", bytes(range(48))), (b"tRNS", b"\xff\x80")])
    grey16 = png_file(2, 2, 16, 0, [b"\0\x12\x34\x56\x78", b"\3\x9a\xbc\xde\xf0"])
    rgba = png_file(3, 3, 8, 6, [b"\4" + bytes(range(i, i + 12)) for i in (0, 40, 80)], interlace=1)
    grey1 = png_file(9, 1, 1, 0, [b"\0\xa5\x80"], [(b"pHYs", struct.pack(">IIB", 2835, 2835, 1))])
    files = {"rgb": rgb, "palette-trns": palette, "grey16": grey16, "rgba-interlaced": rgba, "grey1": grey1}
    options = {"bmp": 0x00, "rle-depth8": 0x01 | (3 << 2), "os2-steps": 0x02 | 0x20 | 0x40, "os2v2-depth1": 0x03 | (1 << 2)}
    return {"%s--%s" % (name, option): bytes([value]) + data
            for name, data in files.items() for option, value in options.items()}


def write_corpus(directory, seeds):
    os.makedirs(directory, exist_ok=True)
    for name, data in sorted(seeds.items()):
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    bitmaps = files()
    write_corpus(os.path.join(root, "info_fuzzer"), {name + ".bmp": data for name, data in bitmaps.items()})
    write_corpus(os.path.join(root, "load_fuzzer"),
                 {"%s--%s" % (name, option): prefix + data
                  for name, data in bitmaps.items() for option, prefix in LOAD_OPTIONS.items()})
    write_corpus(os.path.join(root, "round_trip_fuzzer"), round_trip_seeds())
    write_corpus(os.path.join(root, "png_input_fuzzer"), png_seeds())


if __name__ == "__main__":
    main()
