"""End-to-end tests of flthost on files beyond 2 and 4 GiB: a bitmap stored
bottom row first whose pixel data ends beyond 4 GiB, read on through its end;
a PNG whose rows take more than 2 GiB, spooled on their way into a bitmap;
and the module's refusal of a bitmap stored top row first whose pixel data
ends beyond 2^31 - 1. The bitmaps read are sparse files, and every picture is
black but for a few marked pixels at the places where a position cut to 32
bits would go wrong, so that the PNG files stay small. Each test is skipped
where the file system holds no sparse files or the disk lacks the room the
test really writes.

    test_large_files.py PROGRAM [--wine WINE --wine-prefix DIR] [unittest options]
"""

import argparse
import json
import os
import shutil
import struct
import sys
import tempfile
import unittest
import zlib

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from bitmap_fixtures import file_header  # noqa: E402
from flthost_runner import Flthost  # noqa: E402
from png_fixtures import SIGNATURE, chunk, header  # noqa: E402

FLTHOST = None
WIDTH = 16384  # 49,152 bytes a row at 24 bits, with no padding: few rows, as each costs a call or two
ROW = 3 * WIDTH
INFO_HEADER = 40
GIB = 2 ** 30


def setUpModule():
    FLTHOST.start()


def tearDownModule():
    FLTHOST.stop()


def marked_row(marks):
    """A black row of RGB pixels with {x: (r, g, b)} set."""
    row = bytearray(ROW)
    for x, colour in marks.items():
        row[3 * x:3 * x + 3] = bytes(colour)
    return bytes(row)


def info_header(height):
    return struct.pack("<IiiHHIIiiII", INFO_HEADER, WIDTH, height, 1, 24, 0, 0, 0, 0, 0, 0)


def write_sparse_bitmap(path, height, pixel_offset, marks):
    """A 24-bit bitmap of sparse black rows with the marked rows {row from
    the bottom (the top for a negative height): {x: colour}} written into
    it; its file size field keeps the low 32 bits of the size."""
    size = pixel_offset + ROW * abs(height)
    with open(path, "wb") as file:
        file.write(file_header(size % 2 ** 32, pixel_offset) + info_header(height))
        file.truncate(size)
        for row, pixels in marks.items():
            file.seek(pixel_offset + ROW * row)
            file.write(as_bitmap_row(marked_row(pixels)))


def write_black_png(path, height, marks):
    """An 8-bit RGB PNG of black rows with the marked rows {y: {x: colour}},
    compressed as it is written, a band of rows at a time."""
    compressor = zlib.compressobj(1)
    black = b"\0" + bytes(ROW)  # filter byte 0: the row as it is
    band_rows = 64
    with open(path, "wb") as file:
        file.write(SIGNATURE + header(WIDTH, height))
        y = 0
        while y < height:
            if y in marks:
                data, rows = b"\0" + marked_row(marks[y]), 1
            else:
                rows = min(min((m for m in marks if m > y), default=height), y + band_rows) - y
                data = black * rows
            file.write(chunk(b"IDAT", compressor.compress(data)))
            y += rows
        file.write(chunk(b"IDAT", compressor.flush()) + chunk(b"IEND", b""))


def png_chunks(path):
    with open(path, "rb") as file:
        data = file.read()
    at = len(SIGNATURE)
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def image_data(chunks):
    """The image data of the IDAT chunks, decompressed in pieces of 16 MiB
    at most."""
    decompressor = zlib.decompressobj()
    for kind, data in chunks:
        while kind == b"IDAT" and data:
            yield decompressor.decompress(data, 1 << 24)
            data = decompressor.unconsumed_tail
    assert decompressor.eof, "the image data ends early"


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def unfilter(kind, line, previous, pixel_bytes=3):
    row = bytearray(line)
    for i in range(len(row)):
        left = row[i - pixel_bytes] if i >= pixel_bytes else 0
        up = previous[i]
        corner = previous[i - pixel_bytes] if i >= pixel_bytes else 0
        row[i] = (row[i] + (0, left, up, (left + up) // 2, paeth(left, up, corner))[kind]) & 0xFF
    return bytes(row)


def rows_not_black(path):
    """The PNG's size, the rows its image data holds and those of them that
    are not black, {y: row}. A filtered row of zeros under a black row is
    black whatever its filter: the rows are unfiltered only where a stretch
    of them holds other bytes."""
    chunks = png_chunks(path)
    kind, data = next(chunks)
    assert kind == b"IHDR"
    width, height, depth, colour = struct.unpack_from(">IIBB", data)
    assert (depth, colour) == (8, 2), (depth, colour)
    line = 1 + 3 * width
    black = bytes(3 * width)
    bands = {}  # black rows filtered the same way, by their filter byte
    pending = b""
    previous = black
    found = {}
    y = 0
    for piece in image_data(chunks):
        pending += piece
        whole = len(pending) // line * line
        lines, pending = pending[:whole], pending[whole:]
        band = bands.setdefault(lines[:1], (lines[:1] + black) * ((1 << 24) // line + 2))
        if previous == black and lines == band[:whole]:
            y += whole // line
            continue
        for at in range(0, whole, line):
            filtered = lines[at + 1:at + line]
            if filtered != black or previous != black:
                previous = unfilter(lines[at], filtered, previous)
                if previous != black:
                    found[y] = previous
            y += 1
    assert not pending, "the image data ends within a row"
    return (width, height, y), found


def bitmap_row_at(path, offset):
    with open(path, "rb") as file:
        file.seek(offset)
        return file.read(ROW)


def as_bitmap_row(rgb):
    return b"".join(rgb[i:i + 3][::-1] for i in range(0, len(rgb), 3))


class LargeFileCase(unittest.TestCase):
    def setUp(self):
        self._folder = tempfile.TemporaryDirectory(prefix="flthost-large-")
        self.folder = self._folder.name
        self.skip_without_sparse_files()

    def tearDown(self):
        self._folder.cleanup()

    def path(self, name):
        return os.path.join(self.folder, name)

    def files(self):
        return sorted(os.listdir(self.folder))

    def skip_without_sparse_files(self):
        probe = self.path("probe")
        try:
            with open(probe, "wb") as file:
                file.truncate(5 * GIB)
            blocks = os.stat(probe).st_blocks
        except OSError as error:
            self.skipTest(f"the file system of {self.folder} holds no file of 5 GiB: {error}")
        finally:
            if os.path.exists(probe):
                os.remove(probe)
        if blocks * 512 > GIB:
            self.skipTest(f"the file system of {self.folder} holds no sparse files")

    def need_room(self, writes):
        """Skips the test unless every file system has room for what the
        (folder, bytes) pairs of `writes` put on it, with 1 GiB to spare."""
        by_device = {}
        for folder, size in writes:
            device = os.stat(folder).st_dev
            by_device[device] = (folder, by_device.get(device, (folder, 0))[1] + size)
        for folder, size in by_device.values():
            free = shutil.disk_usage(folder).free
            if free < size + GIB:
                self.skipTest(f"the test writes {size} bytes on the file system of {folder}, which has {free} free")

    def run_flthost(self, *arguments, **options):
        return FLTHOST.run(*arguments, cwd=self.folder, **options)


class BottomUpBeyondFourGibTest(LargeFileCase):
    # Rows from just below 2 GiB (the module's seek to the pixel data reaches
    # no further) to past 4 GiB: 715,915,264 pixels, within 2^30.
    OFFSET = 2 ** 31 - 1000
    HEIGHT = (2 ** 32 - OFFSET) // ROW + 6

    def marks(self):
        """{row from the bottom: {x: colour}}: the first row, which crosses
        2^31, the row that crosses 2^32, and the last row, beyond 4 GiB."""
        rows = [0, (2 ** 32 - self.OFFSET) // ROW, self.HEIGHT - 1]
        return {row: {0: (1 + n, 2 + n, 3 + n), WIDTH - 1: (200 - n, 100 + n, 50)} for n, row in enumerate(rows)}

    def test_is_described_and_converted_through_its_end(self):
        write_sparse_bitmap(self.path("tall.bmp"), self.HEIGHT, self.OFFSET, self.marks())
        end = self.OFFSET + ROW * self.HEIGHT
        self.assertGreater(end, 2 ** 32)
        pixels = ROW * self.HEIGHT

        info = self.run_flthost("info", "tall.bmp")
        self.assertEqual((info.returncode, info.stderr), (0, ""))
        self.assertEqual(info.stdout, f"tall.bmp: bmp (6), {WIDTH} x {self.HEIGHT}, 24 bits per pixel, compression "
                                      f"None, {pixels} bytes uncompressed, no resolution\n")
        report = json.loads(self.run_flthost("info", "--json", "tall.bmp").stdout)[0]
        self.assertEqual((report["uncompressedSize"], report["fltInfoUncompressedSize32"]), (pixels, pixels - 2 ** 32))

        # Five bands, each loaded by a read from 2 GiB up to it (32-bit
        # Windows has no room for a budget of 1 GiB); RGB, which the reader
        # here unfilters, though a palette would keep its few colours.
        result = self.run_flthost("convert", "tall.bmp", "tall.png", "--memory", "512M", "--depth", "24")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        size, found = rows_not_black(self.path("tall.png"))
        self.assertEqual(size, (WIDTH, self.HEIGHT, self.HEIGHT))
        expected = {self.HEIGHT - 1 - row: marked_row(pixels) for row, pixels in self.marks().items()}
        self.assertEqual(sorted(found), sorted(expected))
        for y, row in expected.items():
            self.assertEqual(found[y], row, f"row {y}")
        self.assertEqual(self.files(), ["tall.bmp", "tall.png"])


class SpooledBeyondTwoGibTest(LargeFileCase):
    # 2,150,400,000 bytes of rows, spooled whatever the budget (2 GiB at
    # most); 716,800,000 pixels, within 2^30.
    HEIGHT = 43750

    def marks(self):
        """{y: {x: colour}}: the first and last rows, the rows whose bytes
        cross 2^31 in the spool (rows top first) and in the bitmap (bottom
        first, after its headers)."""
        in_spool = 2 ** 31 // ROW
        in_bitmap = self.HEIGHT - 1 - (2 ** 31 - 14 - INFO_HEADER) // ROW
        rows = [0, in_bitmap, in_spool, in_spool + 1, self.HEIGHT - 1]
        return {y: {0: (9 + n, 8, 7), WIDTH // 2: (n, 255, 0), WIDTH - 1: (5, 6, 7 + n)} for n, y in enumerate(rows)}

    def spool_folder(self):
        """The test's folder; under Wine the prefix's own temporary folder, as
        Wine keeps files of its own in TMPDIR."""
        return FLTHOST.environment["WINEPREFIX"] if FLTHOST.under_wine else self.folder

    def spool_environment(self):
        return {} if FLTHOST.under_wine else {"TMPDIR": self.folder}

    def test_rows_are_spooled_and_written_in_order(self):
        pixel_offset = 14 + INFO_HEADER
        bitmap_size = pixel_offset + ROW * self.HEIGHT
        self.need_room([(self.folder, bitmap_size), (self.spool_folder(), bitmap_size)])
        marks = self.marks()
        write_black_png(self.path("tall.png"), self.HEIGHT, marks)

        result = self.run_flthost("convert", "tall.png", "tall.bmp", environment=self.spool_environment())
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(os.path.getsize(self.path("tall.bmp")), bitmap_size)
        with open(self.path("tall.bmp"), "rb") as file:
            headers = file.read(pixel_offset)
        self.assertEqual(struct.unpack_from("<2sIHHIIiiHH", headers),
                         (b"BM", bitmap_size, 0, 0, pixel_offset, INFO_HEADER, WIDTH, self.HEIGHT, 1, 24))
        # Each marked row, and the black row under it.
        expected = {y + 1: bytes(ROW) for y in marks if y + 1 < self.HEIGHT}
        expected.update({y: as_bitmap_row(marked_row(pixels)) for y, pixels in marks.items()})
        for y, row in expected.items():
            offset = pixel_offset + ROW * (self.HEIGHT - 1 - y)
            self.assertEqual(bitmap_row_at(self.path("tall.bmp"), offset), row, f"row {y}")
        self.assertEqual(self.files(), ["tall.bmp", "tall.png"])


class TopDownBeyondTwoGibTest(LargeFileCase):
    def test_is_refused_with_the_modules_seek_status(self):
        # (file, height, pixel offset): pixel data ending just past 2^31 - 1,
        # and past 4 GiB, where a position cut to 32 bits would land near the
        # start (rows from just below 2 GiB: within 2^30 pixels).
        near_two = 2 ** 31 - 1000
        cases = [("past-2-gib.bmp", -(2 ** 31 // ROW + 1), 54),
                 ("past-4-gib.bmp", -((2 ** 32 - near_two) // ROW + 1), near_two)]
        for name, height, offset in cases:
            with self.subTest(file=name):
                write_sparse_bitmap(self.path(name), height, offset, {0: {0: (1, 2, 3)}})
                result = self.run_flthost("convert", name, "out.png")
                self.assertEqual(result.returncode, 1)
                self.assertRegex(result.stderr, f"^{name}: its rows are stored top row first \\(a negative height\\) "
                                                f"and end at byte {offset + ROW * -height}, beyond 2\\^31 - 1, where "
                                                "the module's seeks cannot go: .+ \\(FLT_ERR_SEEK, -4\\)\n$")
                self.assertFalse(os.path.exists(self.path("out.png")))


def main():
    global FLTHOST
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--wine")
    parser.add_argument("--wine-prefix")
    options, rest = parser.parse_known_args()
    FLTHOST = Flthost(options.program, options.wine, options.wine_prefix)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
