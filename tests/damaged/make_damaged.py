#!/usr/bin/env python3
"""Writes a corpus of damaged bitmap files for damaged_files_test.

    tests/damaged/make_damaged.py OUTPUT_DIRECTORY

Each file is a small valid bitmap damaged in one way, named after the damage:
cut short at every header and table boundary, absurd widths, heights, header
lengths, depths and pixel-data offsets, colour tables and bit masks that run
past the end of the file, bit masks the module does not accept, compression
codes it does not know, and RLE streams that end inside every kind of code,
move past the image with delta codes or overrun their rows. Earlier .bmp
files in the directory are removed first. Standard library only.
"""
import os
import struct
import sys


def u16(value):
    return struct.pack("<H", value & 0xFFFF)


def u32(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


WINDOWS, CORE, LONG = "windows", "core", "long"
HEADER_LENGTH = {WINDOWS: 40, CORE: 12, LONG: 64}
ARRAY_HEADER = b"BA" + u32(0) + u32(0) + u16(0) + u16(0)


class Bitmap:
    """A bitmap described field by field; bytes() lays it out."""

    def __init__(self, layout=WINDOWS, width=5, height=3, depth=8, compression=0, **fields):
        self.layout = layout
        self.length = HEADER_LENGTH[layout]
        self.width, self.height, self.depth, self.compression = width, height, depth, compression
        self.clr_used = 0
        self.array = False
        self.masks = None
        self.off_bits = None
        self.pixels = None
        self.table_entries = (1 << depth) if depth in (1, 4, 8) else 0
        for name, value in fields.items():
            setattr(self, name, value)

    def info_header(self):
        if self.layout == CORE:
            return u32(self.length) + u16(self.width) + u16(self.height) + u16(1) + u16(self.depth)
        header = (u32(self.length) + u32(self.width) + u32(self.height) + u16(1) + u16(self.depth)
                  + u32(self.compression) + u32(0) + u32(2835) + u32(3780) + u32(self.clr_used) + u32(0))
        # Lengths below 12 still come with the 12 bytes every reader takes;
        # absurd lengths get a header of a few hundred bytes.
        padded = header + bytes(max(0, min(self.length, 256) - len(header)))
        return padded[:max(self.length, 12)]

    def table(self):
        entry = 3 if self.layout == CORE else 4
        return b"".join(bytes([i & 0xFF, (i * 5) & 0xFF, (255 - i) & 0xFF, 0][:entry])
                        for i in range(self.table_entries))

    def stride(self):
        return (max(self.width, 0) * self.depth + 31) // 32 * 4

    def pixel_data(self):
        if self.pixels is not None:
            return self.pixels
        size = min(self.stride() * max(self.height, 0), 4096)
        return bytes((i * 37 + 11) & 0xFF for i in range(size))

    def parts(self):
        """(name, bytes) of each piece, in file order."""
        masks = b"".join(u32(m) for m in self.masks) if self.masks is not None else b""
        front = [("array header", ARRAY_HEADER)] if self.array else []
        body = self.info_header() + self.table() + masks
        prefix = len(ARRAY_HEADER) if self.array else 0
        off_bits = self.off_bits if self.off_bits is not None else prefix + 14 + len(body)
        file_header = b"BM" + u32(0) + u16(0) + u16(0) + u32(off_bits)
        return front + [("file header", file_header), ("info header", self.info_header()),
                        ("table", self.table()), ("masks", masks), ("pixels", self.pixel_data())]

    def bytes(self):
        return b"".join(data for _, data in self.parts())


# Field offsets within each piece: a cut at each of them, and one byte
# before each, leaves a piece whose next field is missing or half there.
FIELD_OFFSETS = {
    "array header": [0, 2, 6, 10, 12],
    "file header": [0, 2, 6, 8, 10],
    "info header": [0, 4, 6, 8, 10, 12, 14, 16, 20, 24, 28, 32, 36, 40, 48, 56, 60],
}


def cut_points(bitmap):
    points = set()
    start = 0
    for name, data in bitmap.parts():
        if name in FIELD_OFFSETS:
            offsets = [o for o in FIELD_OFFSETS[name] if o < len(data)]
        elif name == "table":
            entry = 3 if bitmap.layout == CORE else 4
            count = len(data) // entry
            offsets = [i * entry for i in sorted({0, 1, 2, count // 2, count - 1}) if 0 <= i < count]
            offsets += [o + 1 for o in offsets]
        elif name == "masks":
            offsets = list(range(0, len(data), 4))
        else:
            offsets = [0, 1, 3, len(data) // 2, len(data) - 1]
        for offset in offsets:
            if 0 <= offset <= len(data):
                points.add(start + offset)
                points.add(max(start + offset - 1, 0))
        start += len(data)
    return sorted(points)


# RLE8 stream with every code: encoded run, absolute run with a pad byte,
# delta within the row, delta to a later row, end of line, end of bitmap.
RLE8_ALL_CODES = bytes([3, 7, 0, 3, 1, 2, 3, 0, 0, 2, 2, 0, 2, 9, 0, 0,
                        0, 4, 5, 6, 7, 8, 1, 4, 0, 2, 1, 2, 2, 5, 0, 0, 0, 1])
RLE4_ALL_CODES = bytes([5, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0,
                        3, 0x12, 0, 2, 1, 1, 2, 0xAB, 0, 0, 0, 1])


def rle8(**fields):
    return Bitmap(**dict(dict(width=12, height=6, depth=8, compression=1, pixels=RLE8_ALL_CODES), **fields))


def rle4(**fields):
    return Bitmap(**dict(dict(width=12, height=4, depth=4, compression=2, pixels=RLE4_ALL_CODES), **fields))


def bases():
    return {
        "windows-1": Bitmap(WINDOWS, depth=1),
        "windows-4": Bitmap(WINDOWS, depth=4),
        "windows-8": Bitmap(WINDOWS, depth=8),
        "windows-24": Bitmap(WINDOWS, depth=24),
        "bitfields-16": Bitmap(WINDOWS, depth=16, compression=3, masks=(0xF800, 0x07E0, 0x1F)),
        "bitfields-32": Bitmap(WINDOWS, depth=32, compression=3, masks=(0xFF0000, 0xFF00, 0xFF)),
        "rle8": rle8(),
        "rle4": rle4(),
        "core-8": Bitmap(CORE, depth=8),
        "core-24": Bitmap(CORE, depth=24),
        "long-4": Bitmap(LONG, depth=4),
        "long-20-rle8": rle8(layout=LONG, length=20),
        "long-108-24": Bitmap(LONG, depth=24, length=108),
        "array-windows-8": Bitmap(WINDOWS, depth=8, array=True),
        "array-core-1": Bitmap(CORE, depth=1, array=True),
    }


def truncated():
    for name, bitmap in bases().items():
        data = bitmap.bytes()
        for point in cut_points(bitmap):
            if point < len(data):
                yield "truncated-%s-at-%d" % (name, point), data[:point]


ABSURD_WIDTHS = [0, 0x7FFFFFFF, 0x7FFFFFF9, 0x40000000, 0x3FFFFFFF, 0x20000001, 0x1FFFFFFF,
                 0x10000000, 1 << 24, 100000, 65536, -1, -5, -0x80000000]
ABSURD_HEIGHTS = [0x7FFFFFFF, 1 << 20, 0, -1, -0x80000000]
DEPTH_COMPRESSIONS = [(1, 0), (4, 0), (4, 2), (8, 0), (8, 1), (16, 0), (24, 0), (32, 0), (24, 1), (1, 2), (32, 1)]


def absurd_dimensions():
    for depth, compression in DEPTH_COMPRESSIONS:
        for layout in (WINDOWS, LONG):
            for width in ABSURD_WIDTHS:
                yield ("width-%s-%d-%d-%d" % (layout, depth, compression, width),
                       Bitmap(layout, width=width, height=2, depth=depth, compression=compression).bytes())
            for height in ABSURD_HEIGHTS:
                yield ("height-%s-%d-%d-%d" % (layout, depth, compression, height),
                       Bitmap(layout, width=3, height=height, depth=depth, compression=compression).bytes())
    for width, height in ((0xFFFF, 2), (3, 0xFFFF), (0xFFFF, 0xFFFF), (0, 5)):
        yield "core-%dx%d" % (width, height), Bitmap(CORE, width=width, height=height, depth=24).bytes()


def absurd_offsets():
    for name in ("windows-8", "rle8", "core-24", "array-windows-8", "long-108-24", "bitfields-16"):
        size = len(bases()[name].bytes())
        for off_bits in (0, 1, 13, 14, 53, 54, 60, size, size + 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF):
            bitmap = bases()[name]
            bitmap.off_bits = off_bits
            yield "offset-%s-%d" % (name, off_bits), bitmap.bytes()


HEADER_LENGTHS = [0, 1, 4, 11, 13, 14, 15, 16, 17, 19, 20, 23, 31, 32, 39, 41, 63, 64, 65, 108, 124, 4096,
                  0x7FFFFFFF, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFF]


def header_lengths():
    for length in HEADER_LENGTHS:
        for array in (False, True):
            for depth in (8, 24):
                bitmap = Bitmap(LONG, depth=depth, array=array)
                bitmap.length = length
                yield "length-%d-%s-%d" % (length, "array" if array else "plain", depth), bitmap.bytes()


def colour_tables():
    for clr_used in (1, 15, 16, 255, 256, 257, 0x7FFFFFFF, 0xFFFFFFFF):
        for stored in (0, 1, 16, 255):
            bitmap = Bitmap(WINDOWS, depth=8, clr_used=clr_used, table_entries=stored, pixels=b"")
            yield "table-clrused-%d-stored-%d" % (clr_used, stored), bitmap.bytes()
    for layout in (CORE, LONG):
        for depth in (1, 4, 8):
            for stored in sorted({0, 1, (1 << depth) - 1}):
                bitmap = Bitmap(layout, depth=depth, table_entries=stored, pixels=b"")
                yield "table-%s-%d-stored-%d" % (layout, depth, stored), bitmap.bytes()


MASK_SETS = {
    "zero": (0, 0, 0), "red555-green565": (0x7C00, 0x07E0, 0x1F), "red565-green555": (0xF800, 0x03E0, 0x1F),
    "888": (0xFF0000, 0xFF00, 0xFF), "555": (0x7C00, 0x03E0, 0x1F), "565": (0xF800, 0x07E0, 0x1F),
    "reversed-888": (0xFF, 0xFF00, 0xFF0000), "all-ones": (0xFFFFFFFF,) * 3,
}


def bit_masks():
    for depth in (16, 24, 32, 8, 4, 1):
        for name, masks in MASK_SETS.items():
            yield "masks-%d-%s" % (depth, name), Bitmap(WINDOWS, depth=depth, compression=3, masks=masks).bytes()
        for kept in (0, 1, 2):
            bitmap = Bitmap(WINDOWS, depth=depth, compression=3, masks=MASK_SETS["565"][:kept], pixels=b"")
            yield "masks-%d-only-%d" % (depth, kept), bitmap.bytes()


def unknown_codes():
    for depth in (1, 4, 8, 16, 24, 32):
        for compression in (4, 5, 6, 0x7FFFFFFF, 0xFFFFFFFF):
            for layout in (WINDOWS, LONG):
                bitmap = Bitmap(layout, depth=depth, compression=compression)
                yield "compression-%s-%d-%d" % (layout, depth, compression), bitmap.bytes()
    for depth in (0, 2, 3, 5, 7, 9, 15, 17, 31, 33, 48, 64, 0xFFFF):
        for layout in (WINDOWS, CORE, LONG):
            yield "depth-%s-%d" % (layout, depth), Bitmap(layout, depth=depth).bytes()


def signatures():
    windows = bases()["windows-8"].bytes()
    yield "empty", b""
    yield "one-byte", b"B"
    yield "signature-only", b"BM"
    yield "reversed-signature", b"MB" + windows[2:]
    yield "array-without-bitmap", ARRAY_HEADER + b"XY" + windows[2:]
    yield "array-of-arrays", ARRAY_HEADER + ARRAY_HEADER + windows
    yield "array-header-only", ARRAY_HEADER
    yield "array-signature-only", b"BA"


def rle_cut_short():
    for name, make, stream in (("rle8", rle8, RLE8_ALL_CODES), ("rle4", rle4, RLE4_ALL_CODES)):
        for cut in range(len(stream)):
            yield "%s-stream-cut-at-%d" % (name, cut), make(pixels=stream[:cut]).bytes()


def rle_overruns():
    streams = {
        "deltas-far-right": bytes([0, 2, 255, 0] * 300 + [4, 9, 0, 0, 0, 1]),
        "deltas-far-up": bytes([0, 2, 255, 255] * 8 + [4, 9, 0, 1]),
        "delta-past-last-row": bytes([2, 1, 0, 2, 0, 200, 3, 3, 0, 0, 0, 1]),
        "delta-at-last-column": bytes([0, 2, 11, 0, 5, 7, 0, 0, 0, 1]),
        "delta-then-long-run": bytes([0, 2, 250, 1, 255, 7, 255, 7, 0, 0, 0, 1]),
        "encoded-runs-past-row": bytes([255, 1] * 20 + [0, 0, 0, 1]),
        "absolute-run-past-row": bytes([0, 255] + list(range(255)) + [0, 0, 0, 0, 1]),
        "absolute-runs-only": bytes([0, 3, 1, 2, 3, 0] * 100),
        "escapes-only": bytes([0, 0] * 500),
        "no-end-of-bitmap": bytes([3, 7, 0, 0] * 3),
        "end-of-bitmap-first": bytes([0, 1, 3, 7, 0, 0]),
        "absolute-run-at-odd-column": bytes([1, 5, 0, 7, 0x12, 0x34, 0x56, 0x70, 0, 0, 0, 1]),
    }
    for width in (1, 12):
        for name, stream in streams.items():
            yield "rle8-%s-width-%d" % (name, width), rle8(pixels=stream, width=width).bytes()
            yield "rle4-%s-width-%d" % (name, width), rle4(pixels=stream, width=width).bytes()
    for depth, compression in ((1, 2), (24, 1), (32, 1), (16, 2)):
        for name, stream in streams.items():
            bitmap = Bitmap(WINDOWS, width=7, height=4, depth=depth, compression=compression, pixels=stream)
            yield "rle-at-depth-%d-%d-%s" % (depth, compression, name), bitmap.bytes()


def corpus():
    groups = (truncated, absurd_dimensions, absurd_offsets, header_lengths, colour_tables, bit_masks,
              unknown_codes, signatures, rle_cut_short, rle_overruns)
    files = {}
    for group in groups:
        for name, data in group():
            assert name not in files, name
            files[name] = data
    return files


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_damaged.py OUTPUT_DIRECTORY")
    directory = sys.argv[1]
    os.makedirs(directory, exist_ok=True)
    for old in os.listdir(directory):
        if old.endswith(".bmp"):
            os.remove(os.path.join(directory, old))
    files = corpus()
    for name, data in files.items():
        with open(os.path.join(directory, name + ".bmp"), "wb") as f:
            f.write(data)
    print("make_damaged: %d files in %s" % (len(files), directory))


if __name__ == "__main__":
    main()
