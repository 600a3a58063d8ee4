"""End-to-end tests of flthost: the built program run as a user runs it, in
temporary folders, on real files. Pillow serves as an independent reader of
the bitmap and PNG files written.

    test_flthost.py PROGRAM [--wine WINE --wine-prefix DIR] [--peak-memory LAUNCHER] [unittest options]

LAUNCHER is the peak_memory program (Linux); without it the memory-budget
tests are skipped.
"""

import argparse
import contextlib
import functools
import json
import os
import random
import re
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from bitmap_fixtures import (behind_array_header, colours_for_depth, core_bitmap, distinct_colour_image,  # noqa: E402
                             expand_five_bits, file_header, flat_rle8_bitmap, long_bitmap, noise_pixels,
                             patterned_pixels,
                             pixel_data, pixels_of, rgb_image, slow_picture, windows_bitmap, write)
from flthost_runner import Flthost  # noqa: E402
from png_fixtures import GREY, PALETTE, RGB, form_of, header, rgb_png, with_bad_length  # noqa: E402
from PIL import Image  # noqa: E402

FLTHOST = None
PEAK_MEMORY = None  # the launcher that takes a run's peak memory (Linux)

# Every format and depth that fltSave writes.
VARIANTS = [("bmp", 1), ("bmp", 4), ("bmp", 8), ("bmp", 16), ("bmp", 24), ("bmp", 32),
            ("bmp-rle", 4), ("bmp-rle", 8),
            ("os2", 1), ("os2", 4), ("os2", 8), ("os2", 24),
            ("os2v2", 1), ("os2v2", 4), ("os2v2", 8), ("os2v2", 24)]
# What fltInfo reports for each: RLE files are Windows bitmaps.
INFO_FORMAT = {"bmp": ("bmp", 6), "bmp-rle": ("bmp", 6), "os2": ("os2", 14), "os2v2": ("os2v2", 74)}
SIZES = [(13, 7), (300, 5), (1, 1)]


def setUpModule():
    FLTHOST.start()


def tearDownModule():
    FLTHOST.stop()


def stride(width, depth):
    return (width * depth + 31) // 32 * 4


def same_as_pillow_reads(path, pixels, depth):
    """Pillow widens 5-bit channels in its own way: 16-bit pixels are compared
    in the 5 bits the file holds."""
    read = pixels_of(path)
    if depth == 16:
        return [tuple(c >> 3 for c in p) for p in read] == [tuple(c >> 3 for c in p) for p in pixels]
    return read == pixels


def pillow_reads_it(name, depth, width):
    # For an odd width the module's last RLE4 code of a row covers the filler
    # pixel too; Pillow 9.4 then shifts the rows that follow.
    return not (name == "bmp-rle" and depth == 4 and width % 2 == 1)


class FlthostCase(unittest.TestCase):
    def setUp(self):
        self._folder = tempfile.TemporaryDirectory(prefix="flthost-test-")
        self.folder = self._folder.name

    def tearDown(self):
        self._folder.cleanup()

    def path(self, name):
        return os.path.join(self.folder, name)

    def run_flthost(self, *arguments, **options):
        return FLTHOST.run(*arguments, cwd=self.folder, **options)

    def convert(self, *arguments):
        result = self.run_flthost("convert", *arguments)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def save_png(self, name, width, height, pixels):
        rgb_image(width, height, pixels).save(self.path(name))

    def files(self):
        return sorted(os.listdir(self.folder))


class InfoTest(FlthostCase):
    def test_reports_each_variant_it_wrote(self):
        width, height = 13, 7
        names = []
        for name, depth in VARIANTS:
            self.save_png("in.png", width, height, patterned_pixels(width, height, colours_for_depth(depth)))
            names.append(f"{name}-{depth}.bmp")
            self.convert("in.png", names[-1], "--format", name, "--depth", str(depth))

        text = self.run_flthost("info", *names)
        self.assertEqual(text.returncode, 0, text.stderr)
        expected_lines = []
        for (name, depth), file in zip(VARIANTS, names):
            format_name, code = INFO_FORMAT[name]
            bits = "1 bit" if depth == 1 else f"{depth} bits"
            compression = "Run Length" if name == "bmp-rle" else "None"
            expected_lines.append(f"{file}: {format_name} ({code}), {width} x {height}, {bits} per pixel, "
                                  f"compression {compression}, {stride(width, depth) * height} bytes uncompressed, "
                                  "no resolution")
        self.assertEqual(text.stdout.splitlines(), expected_lines)

        reports = json.loads(self.run_flthost("info", "--json", *names).stdout)
        for (name, depth), report in zip(VARIANTS, reports):
            self.assertEqual((report["format"], report["formatCode"]), INFO_FORMAT[name])
            self.assertEqual((report["width"], report["height"], report["bitsPerPixel"]), (width, height, depth))
            self.assertEqual(report["compression"], "Run Length" if name == "bmp-rle" else "None")

    def test_reads_headers_written_elsewhere(self):
        palette = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)] + [(9, 9, 9)] * 12
        cases = [
            ("core-24.bmp", core_bitmap([[0x102030, 0x405060, 0x708090], [0xA0B0C0, 0xD0E0F0, 0x010203]], 24),
             ("os2", 14, 3, 2, 24, "None", 24, 0, 0)),
            ("core-1.bmp", core_bitmap([[0, 1, 1], [1, 0, 0]], 1, palette[:2]),
             ("os2", 14, 3, 2, 1, "None", 8, 0, 0)),
            ("array-8.bmp", behind_array_header(windows_bitmap([[0, 1], [2, 3]], 8, palette[:4] + [(0, 0, 0)] * 252,
                                                               ppm=(2835, 2835))),
             ("bmp", 6, 2, 2, 8, "None", 8, 72, 72)),
            ("long-4.bmp", long_bitmap([[0, 1, 2, 3, 4]], 4, palette, ppm=(3780, 3780)),
             ("os2v2", 74, 5, 1, 4, "None", 4, 96, 96)),
            ("rle8.bmp", windows_bitmap([[0] * 4] * 2, 8, palette[:4] + [(0, 0, 0)] * 252, compression=1,
                                        data=bytes([4, 2, 0, 0, 0, 4, 0, 1, 2, 3, 0, 0, 0, 1])),
             ("bmp", 6, 4, 2, 8, "Run Length", 8, 0, 0)),
            ("top-down.bmp", windows_bitmap([[0x112233]], 24, height=-1), ("bmp", 6, 1, -1, 24, "None", 4, 0, 0)),
        ]
        for name, data, _ in cases:
            write(self.path(name), data)
        reports = json.loads(self.run_flthost("info", "--json", *[name for name, _, _ in cases]).stdout)
        for (name, _, expected), report in zip(cases, reports):
            with self.subTest(file=name):
                fields = ("format", "formatCode", "width", "height", "bitsPerPixel", "compression",
                          "uncompressedSize", "xResolution", "yResolution")
                self.assertEqual(tuple(report[field] for field in fields), expected)

    def test_goes_on_after_files_it_does_not_read(self):
        good = windows_bitmap([[0x010203, 0x040506]], 24)
        write(self.path("a.bmp"), good)
        write(self.path("b.txt"), b"not a picture")
        write(self.path("c.bmp"), b"")
        os.mkdir(self.path("d"))
        write(self.path("e.bmp"), good)
        result = self.run_flthost("info", "a.bmp", "b.txt", "c.bmp", "d", "missing.bmp", "e.bmp")
        self.assertEqual(result.returncode, 1)
        self.assertEqual([line.split(":")[0] for line in result.stdout.splitlines()], ["a.bmp", "e.bmp"])
        self.assertEqual(result.stderr.splitlines(), [
            "b.txt: not a bitmap file this module reads (FLT_NOT_RECOGNISED, 0)",
            "c.bmp: not a bitmap file this module reads: the file is empty (FLT_NOT_RECOGNISED, 0)",
            "missing.bmp: the file could not be opened: no such file (FLT_ERR_OPEN, -10)",
        ])

    def test_says_what_fltinfo_leaves_unsaid(self):
        def v5(bitmap, masks=None):
            """The same bitmap behind a 124-byte header, bit masks inside it."""
            info = bytearray(bitmap[14:54]) + bytearray(84)
            info[0:4] = (124).to_bytes(4, "little")
            if masks:
                info[40:52] = struct.pack("<III", *masks)
            data = bitmap[54:]
            return file_header(14 + 124 + len(data), 14 + 124) + bytes(info) + data

        write(self.path("jpeg.bmp"), windows_bitmap([[0x102030]], 24, compression=4))
        write(self.path("v5-24.bmp"), v5(windows_bitmap([[0x102030, 0x405060]], 24)))
        write(self.path("v5-32.bmp"), v5(windows_bitmap([[0x102030]], 32, compression=3), (0xFF0000, 0xFF00, 0xFF)))
        Image.new("I;16", (3, 2), 40000).save(self.path("deep.png"))
        Image.new("P", (5, 4)).save(self.path("palette.png"), transparency=0)
        write(self.path("sig.png"), b"\x88" + rgb_png(2, 2)[1:])
        result = self.run_flthost("info", "jpeg.bmp", "v5-24.bmp", "v5-32.bmp", "deep.png", "palette.png", "sig.png")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.splitlines(), [
            "jpeg.bmp: bmp (6), 1 x 1, 24 bits per pixel, compression 4 (JPEG), 4 bytes uncompressed, no resolution; "
            "the module does not load it: compression 4 (JPEG) at 24 bits, which the module does not read",
            "v5-24.bmp: os2v2 (74), 2 x 1, 24 bits per pixel, compression None, 8 bytes uncompressed, no resolution; "
            "the module reads its 124-byte header as the OS/2 2.x layout, by its first 64 bytes",
            "deep.png: png, 3 x 2, grey, 16 bits per channel, no resolution",
            "palette.png: png, 5 x 4, palette with a transparent colour, 1 bit per pixel, no resolution",
        ])
        self.assertEqual(result.stderr.splitlines(), [
            "v5-32.bmp: not a bitmap file this module reads: its bit masks sit inside its 124-byte header, and the "
            "module reads bit masks only after a 40-byte header: save it as 24-bit with a 40-byte header first "
            "(ImageMagick: convert IN BMP3:OUT.bmp) (FLT_NOT_RECOGNISED, 0)",
            "sig.png: damaged PNG file: its first 8 bytes are not the PNG signature (89 50 4E 47 0D 0A 1A 0A), though "
            "what follows them is a PNG file's",
        ])
        reports = json.loads(self.run_flthost("info", "--json", "jpeg.bmp", "deep.png").stdout)
        self.assertEqual((reports[0]["compressionCode"], reports[0]["compressionName"], reports[0]["headerLength"]),
                         (4, "JPEG", 40))
        self.assertIn("which the module does not read", reports[0]["notLoadedBecause"])
        self.assertEqual(reports[1], {"file": "deep.png", "format": "png", "width": 3, "height": 2,
                                      "colourType": "grey", "bitDepth": 16, "interlaced": False, "xResolution": 0,
                                      "yResolution": 0})

    def test_a_folder_stands_for_its_files(self):
        os.mkdir(self.path("pictures"))
        for name in ("b.bmp", "a.bmp"):
            write(self.path(os.path.join("pictures", name)), windows_bitmap([[7, 7]], 8, [(1, 2, 3)] * 256))
        os.mkdir(self.path(os.path.join("pictures", "inner")))
        result = self.run_flthost("info", "--json", "pictures")
        self.assertEqual(result.returncode, 0, result.stderr)
        files = [report["file"].replace("\\", "/") for report in json.loads(result.stdout)]
        self.assertEqual(files, ["pictures/a.bmp", "pictures/b.bmp"])

    def test_json_names_failures_and_odd_file_names(self):
        name = 'odd "name" \\ here.bmp'
        if FLTHOST.under_wine:
            name = "odd 'name' here.bmp"  # Windows file names hold no quotes or backslashes
        write(self.path(name), windows_bitmap([[1]], 24))
        write(self.path("text.bmp"), b"hello")
        result = self.run_flthost("info", "--json", name, "text.bmp")
        self.assertEqual(result.returncode, 1)
        reports = json.loads(result.stdout)
        self.assertEqual(reports[0]["file"], name)
        self.assertEqual(reports[1], {"file": "text.bmp", "error": "not a bitmap file this module reads "
                                      "(FLT_NOT_RECOGNISED, 0)", "status": 0, "statusName": "FLT_NOT_RECOGNISED"})


class ConvertTest(FlthostCase):
    def test_png_through_every_variant_and_back(self):
        for width, height in SIZES:
            for name, depth in VARIANTS:
                with self.subTest(format=name, depth=depth, size=(width, height)):
                    pixels = patterned_pixels(width, height, colours_for_depth(depth))
                    self.save_png("in.png", width, height, pixels)
                    self.convert("in.png", "out.bmp", "--format", name, "--depth", str(depth))
                    if pillow_reads_it(name, depth, width):
                        self.assertTrue(same_as_pillow_reads(self.path("out.bmp"), pixels, depth))
                    self.convert("out.bmp", "back.png")
                    self.assertEqual(pixels_of(self.path("back.png")), pixels)
                    self.assertEqual(self.files(), ["back.png", "in.png", "out.bmp"])

    def test_reads_bitmaps_written_elsewhere(self):
        palette = [(200, 10, 10), (10, 200, 10), (10, 10, 200), (90, 90, 90)]
        five_six_five = [0xF800, 0x07E0, 0x001F, 0x0841, 0xFFFF, 0x0000]
        top_down_rows = [[0x112233, 0x445566], [0x778899, 0xAABBCC]]  # stored top row first

        def widen_565(value):
            return (expand_five_bits(value >> 11), expand_five_bits((value >> 6) & 31), expand_five_bits(value & 31))

        cases = [
            ("565.bmp", windows_bitmap([five_six_five[:3], five_six_five[3:]], 16, compression=3,
                                       masks=(0xF800, 0x07E0, 0x001F)),
             [widen_565(v) for v in five_six_five]),
            ("555.bmp", windows_bitmap([[0x7C00, 0x03E0, 0x001F]], 16),
             [(255, 0, 0), (0, 255, 0), (0, 0, 255)]),
            ("32.bmp", windows_bitmap([[0xFF102030, 0x00405060]], 32), [(0x10, 0x20, 0x30), (0x40, 0x50, 0x60)]),
            ("short-palette.bmp", windows_bitmap([[0, 1, 2, 3]], 8, palette, clr_used=4), palette),
            ("core-4.bmp", core_bitmap([[3, 2, 1, 0, 3]], 4, palette + [(0, 0, 0)] * 12),
             [palette[i] for i in (3, 2, 1, 0, 3)]),
            ("array-24.bmp", behind_array_header(windows_bitmap([[0xABCDEF]], 24)), [(0xAB, 0xCD, 0xEF)]),
            ("top-down.bmp", windows_bitmap(top_down_rows, 24, height=-2, data=pixel_data(top_down_rows[::-1], 24)),
             [(0x11, 0x22, 0x33), (0x44, 0x55, 0x66), (0x77, 0x88, 0x99), (0xAA, 0xBB, 0xCC)]),
        ]
        for mode in ("1", "P", "RGB", "RGBA"):
            image = rgb_image(5, 3, patterned_pixels(5, 3, colours_for_depth(4))).convert(mode)
            image.save(self.path(f"pillow-{mode}.bmp"))
            cases.append((f"pillow-{mode}.bmp", None, list(image.convert("RGB").getdata())))
        for name, data, expected in cases:
            with self.subTest(file=name):
                if data is not None:
                    write(self.path(name), data)
                self.convert(name, "out.png")
                self.assertEqual(pixels_of(self.path("out.png")), expected)

    def test_lossless_depth_changes(self):
        # (colours of the depth, first depth, second depth)
        chains = [(1, 8, 1), (1, 1, 32), (4, 24, 4), (4, 4, 8), (4, 8, 4), (8, 8, 24), (8, 32, 8),
                  (16, 16, 24), (16, 24, 16), (16, 32, 16), (24, 24, 32), (24, 32, 24)]
        width, height = 13, 7
        for colours, first, second in chains:
            with self.subTest(colours=colours, first=first, second=second):
                pixels = patterned_pixels(width, height, colours_for_depth(colours))
                self.save_png("in.png", width, height, pixels)
                self.convert("in.png", "first.bmp", "--depth", str(first))
                self.convert("first.bmp", "second.bmp", "--depth", str(second))
                report = json.loads(self.run_flthost("info", "--json", "second.bmp").stdout)[0]
                self.assertEqual(report["bitsPerPixel"], second)
                self.convert("second.bmp", "back.png")
                self.assertEqual(pixels_of(self.path("back.png")), pixels)

    def test_input_depth_is_the_default(self):
        grey = Image.new("L", (4, 2))
        grey.putdata([0, 50, 100, 150, 200, 250, 25, 75])
        grey.save(self.path("grey.png"))
        rgb_image(2, 1, [(1, 2, 3), (4, 5, 6)]).save(self.path("rgb.png"))
        self.convert("grey.png", "grey.bmp")
        self.convert("rgb.png", "rgb.bmp")
        self.convert("grey.bmp", "copy.bmp", "--format", "os2")
        reports = json.loads(self.run_flthost("info", "--json", "grey.bmp", "rgb.bmp", "copy.bmp").stdout)
        self.assertEqual([(r["format"], r["bitsPerPixel"]) for r in reports], [("bmp", 8), ("bmp", 24), ("os2", 8)])

    def test_replaces_an_existing_output(self):
        pixels = patterned_pixels(13, 7, colours_for_depth(8))
        self.save_png("in.png", 13, 7, pixels)
        write(self.path("out.bmp"), b"an older file")
        write(self.path("out.png"), b"an older file")
        self.convert("in.png", "out.bmp", "--format", "bmp-rle", "--depth", "8")
        self.convert("out.bmp", "out.png")
        self.assertEqual(pixels_of(self.path("out.png")), pixels)
        self.assertEqual(self.files(), ["in.png", "out.bmp", "out.png"])


class RefusalTest(FlthostCase):
    def test_lossy_changes_are_refused_with_the_reason_and_what_would_work(self):
        exact = [(0, 0, 0)] * 12
        exact[5] = (1, 2, 3)  # (2, 1) in a 3-wide image: 5 bits hold no 1, 2 or 3
        cases = [
            (distinct_colour_image(20, 20, 300), ["--depth", "8"],
             "in.png: depth 8 (from depth 24) would lose colours: the image has more than 256 colours and depth 8 "
             "holds 256; --depth 24 or 32 keeps every pixel"),
            (distinct_colour_image(5, 5, 20), ["--depth", "4"],
             "in.png: depth 4 (from depth 24) would lose colours: the image has 20 colours and depth 4 holds 16; "
             "--depth 8, 24 or 32 keeps every pixel"),
            (rgb_image(3, 4, exact), ["--depth", "16"],
             "in.png: depth 16 (from depth 24) would lose colours: pixel (2, 1) is #010203, which 5 bits per "
             "channel cannot hold exactly; --depth 1, 4, 8, 24 or 32 keeps every pixel"),
            (distinct_colour_image(15, 15, 200), ["--format", "bmp-rle"],
             "in.png: format bmp-rle holds depths 4 and 8, not 24 (the input's depth); --depth 8 keeps every pixel"),
            (distinct_colour_image(20, 20, 300), ["--format", "bmp-rle", "--depth", "8"],
             "in.png: depth 8 (from depth 24) would lose colours: the image has more than 256 colours and depth 8 "
             "holds 256; no depth of format bmp-rle keeps every pixel (reduce the colours first), but --format bmp "
             "--depth 24 or 32 does"),
        ]
        for image, options, message in cases:
            with self.subTest(options=options):
                image.save(self.path("in.png"))
                result = self.run_flthost("convert", "in.png", "out.bmp", *options)
                self.assertEqual((result.returncode, result.stderr, result.stdout), (1, message + "\n", ""))
                self.assertEqual(self.files(), ["in.png"])

    def test_the_pixel_named_is_the_first_from_the_top_left_whatever_the_order_rows_come_in(self):
        rows = [[0] * 5 for _ in range(4)]  # black: 5 bits hold it
        rows[1][2], rows[1][4], rows[2][0], rows[3][0] = 0x010203, 0x090909, 0x090909, 0x090909
        write(self.path("in.bmp"), windows_bitmap(rows, 24))  # stored bottom row first, as the module loads it
        result = self.run_flthost("convert", "in.bmp", "out.bmp", "--depth", "16")
        self.assertEqual((result.returncode, result.stderr),
                         (1, "in.bmp: depth 16 (from depth 24) would lose colours: pixel (2, 1) is #010203, which 5 "
                             "bits per channel cannot hold exactly; --depth 4, 8, 24 or 32 keeps every pixel\n"))

    def test_what_a_bitmap_cannot_hold_is_refused(self):
        transparent = Image.new("RGBA", (4, 2), (10, 20, 30, 255))
        transparent.putpixel((3, 0), (10, 20, 30, 128))
        deep = Image.new("I;16", (2, 2), 1000)
        cases = [(transparent, "in.png: pixel (3, 0) is transparent, and a bitmap file holds no transparency: "
                               "--background COLOUR composites it onto a colour (a lossy step)"),
                 (deep, "in.png: it has 16 bits per channel, and a bitmap file holds 8 at most: --reduce-to-8-bit "
                        "reduces them (a lossy step)")]
        for image, message in cases:
            with self.subTest(message=message):
                image.save(self.path("in.png"))
                for output in ("out.bmp", "out.png"):
                    result = self.run_flthost("convert", "in.png", output)
                    self.assertEqual((result.returncode, result.stderr), (1, message + "\n"))
                self.assertEqual(self.files(), ["in.png"])

    def test_lossy_steps_are_taken_only_when_named_and_said(self):
        alpha = Image.new("RGBA", (3, 1), (200, 100, 0, 255))
        alpha.putpixel((1, 0), (0, 0, 255, 128))
        alpha.putpixel((2, 0), (0, 255, 0, 0))
        alpha.save(self.path("alpha.png"))
        Image.new("I;16", (2, 1), 40000).save(self.path("deep.png"))
        write(self.path("rgb16.png"), rgb_png(2, 1, rows=[b"\x12\x34\x56\x78\x9a\xbc" * 2],
                                              ihdr=header(2, 1, bit_depth=16)))
        cases = [  # (file, options, its pixels after the step, the note)
            ("alpha.png", ["--background", "#102030"], [(200, 100, 0), (8, 16, 152), (16, 32, 48)],
             "its pixels that are not opaque are composited onto #102030 (--background)"),
            ("alpha.png", ["--background=white"], [(200, 100, 0), (127, 127, 255), (255, 255, 255)],
             "its pixels that are not opaque are composited onto #FFFFFF (--background)"),
            ("deep.png", ["--reduce-to-8-bit"], [(156, 156, 156)] * 2,
             "its 16-bit channels are reduced to 8 bits (--reduce-to-8-bit)"),
            ("rgb16.png", ["--reduce-to-8-bit"], [(0x12, 0x56, 0x9A)] * 2,
             "its 16-bit channels are reduced to 8 bits (--reduce-to-8-bit)"),
        ]
        for name, options, pixels, note in cases:
            for output in ("out.bmp", "out.png"):
                with self.subTest(file=name, options=options, output=output):
                    result = self.run_flthost("convert", name, output, *options)
                    self.assertEqual((result.returncode, result.stderr), (0, f"{name}: note: {note}\n"))
                    self.assertEqual(pixels_of(self.path(output)), pixels)
        # An opaque 8-bit picture takes no step, and says none.
        self.save_png("opaque.png", 2, 1, [(1, 2, 3), (4, 5, 6)])
        result = self.run_flthost("convert", "opaque.png", "out.bmp", "--background", "black", "--reduce-to-8-bit")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        result = self.run_flthost("convert", "opaque.png", "out.bmp", "--background", "grey")
        self.assertEqual(result.returncode, 2, result.stderr)

    def test_usage_errors(self):
        self.save_png("in.png", 1, 1, [(1, 2, 3)])
        cases = [
            [], ["frobnicate"], ["info"], ["info", "--colour", "in.png"], ["demo", "a", "b"],
            ["convert", "in.png"], ["convert", "in.png", "a.bmp", "b.bmp"],
            ["convert", "in.png", "out.bmp", "--depth", "2"], ["convert", "in.png", "out.bmp", "--depth"],
            ["convert", "in.png", "out.bmp", "--format", "tiff"],
            ["convert", "in.png", "out.bmp", "--format", "bmp-rle", "--depth", "24"],
            ["convert", "in.png", "out.bmp", "--format=os2", "--depth=32"],
            ["convert", "in.png", "out.bmp", "--format", "os2v2", "--depth", "16"],
            ["convert", "in.png", "out.png", "--depth", "16"], ["convert", "in.png", "out.png", "--depth", "32"],
            ["convert", "in.png", "out.png", "--format", "bmp"],
            ["convert", "in.png", "out.bmp", "--memory", "8M"], ["convert", "in.png", "out.bmp", "--memory", "lots"],
            # 2^44 + 64 MiB: 64 MiB once it wraps past 64 bits
            ["convert", "in.png", "out.bmp", "--memory", "17592186044480"],
            ["convert", "in.png", "out.bmp", "--pixel-limit", "0"],
            ["convert", "in.png", "out.bmp", "--pixel-limit", "17179869185G"],
            ["convert", "in.png", "out.png", "--png-level", "12"], ["convert", "in.png", "-", "--format", "png",
                                                                     "--depth", "32"],
        ]
        for arguments in cases:
            with self.subTest(arguments=arguments):
                result = self.run_flthost(*arguments)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("flthost", result.stderr)
                self.assertEqual(self.files(), ["in.png"])

    def test_help_for_each_command(self):
        general = self.run_flthost("--help")
        self.assertEqual(general.returncode, 0)
        for command in ("info", "convert", "demo"):
            self.assertIn(f"  {command} ", general.stdout)
            for arguments in ([command, "--help"], ["help", command]):
                result = self.run_flthost(*arguments)
                self.assertEqual(result.returncode, 0)
                self.assertTrue(result.stdout.startswith(f"usage: flthost {command}"), result.stdout)


def distinct_colours(count):
    """`count` colours, none of them grey."""
    return [(i % 256, 7 + i // 256 * 40, (i * 37 + 1) % 256) for i in range(count)]


def greys(*levels):
    return [(level, level, level) for level in levels]


def using_every_colour(width, height, colours):
    """Each colour once, then runs of them."""
    return (list(colours) + patterned_pixels(width, height, colours))[:width * height]


class PngOutputTest(FlthostCase):
    """A PNG is written at the fewest bits that keep every pixel: grey where
    every colour is a level of that depth, else a palette of the colours
    used, else RGB. Pillow reads every pixel back; the form is read from the
    file's own header and palette chunks."""
    WIDTH, HEIGHT = 37, 11  # rows that end inside a byte at 1, 2 and 4 bits

    def convert_to_png(self, source, pixels, *options):
        self.convert(source, "out.png", *options)
        self.assertEqual(pixels_of(self.path("out.png")), pixels)
        return form_of(self.path("out.png"))

    def test_the_colours_choose_the_form_and_depth(self):
        # (picture, its colours, (colour type, bit depth, palette entries))
        cases = [
            ("2 colours", distinct_colours(2), (PALETTE, 1, 2)),
            ("3 colours", distinct_colours(3), (PALETTE, 2, 3)),
            ("4 colours", distinct_colours(4), (PALETTE, 2, 4)),
            ("5 colours", distinct_colours(5), (PALETTE, 4, 5)),
            ("16 colours", distinct_colours(16), (PALETTE, 4, 16)),
            ("17 colours", distinct_colours(17), (PALETTE, 8, 17)),
            ("256 colours", distinct_colours(256), (PALETTE, 8, 256)),
            ("257 colours", distinct_colours(257), (RGB, 8, 0)),
            ("black and white", greys(0, 255), (GREY, 1, 0)),
            ("the 2-bit levels", greys(0, 85, 170, 255), (GREY, 2, 0)),
            ("two 2-bit levels but not 1-bit ones", greys(255, 85), (PALETTE, 1, 2)),
            ("a level between the 2-bit ones", greys(0, 128, 255), (PALETTE, 2, 3)),
            ("the 4-bit levels", greys(*range(0, 256, 17)), (GREY, 4, 0)),
            ("five 4-bit levels", greys(0, 51, 85, 153, 255), (GREY, 4, 0)),
            ("16 levels between the 4-bit ones", greys(*range(0, 256, 16)), (PALETTE, 4, 16)),
            ("18 levels", greys(*range(0, 256, 15)), (GREY, 8, 0)),
            ("every level", greys(*range(256)), (GREY, 8, 0)),
        ]
        for name, colours, form in cases:
            pixels = using_every_colour(self.WIDTH, self.HEIGHT, colours)
            picture = rgb_image(self.WIDTH, self.HEIGHT, pixels)
            picture.save(self.path("in.bmp"))
            picture.save(self.path("in.png"))
            for source in ("in.bmp", "in.png"):
                with self.subTest(picture=name, source=source):
                    self.assertEqual(self.convert_to_png(source, pixels), form)
            for level in ("0", "9"):
                with self.subTest(picture=name, level=level):
                    self.assertEqual(self.convert_to_png("in.bmp", pixels, "--png-level", level), form)

    def test_palette_16_and_32_bit_inputs_give_the_colours_they_use(self):
        palette = [(i, 255 - i, (i * 7) % 256) for i in range(256)]
        repeated = [(10, 20, 30)] * 3 + palette[3:]  # entries 0, 1 and 2 alike
        ramp = greys(*range(256))

        def rows_of(values):
            return [[values[(x + 2 * y) % len(values)] for x in range(13)] for y in range(3)]

        def from_palette(rows, table):
            return [table[value] for row in rows for value in row]

        def from_five_bits(rows):
            return [(expand_five_bits(v >> 10), expand_five_bits((v >> 5) & 31), expand_five_bits(v & 31))
                    for row in rows for v in row]

        def from_keys(rows):
            return [((v >> 16) & 255, (v >> 8) & 255, v & 255) for row in rows for v in row]

        eight = rows_of([0, 9, 200, 33, 255])
        doubled = rows_of([0, 1, 2, 7])
        levels = rows_of([0, 85, 170, 255])
        four = rows_of([3, 12, 15])
        one = rows_of([1, 0, 0])
        five_bit = rows_of([0x7C00, 0x03E0, 0x001F])
        black_white = rows_of([0x0000, 0x7FFF, 0x7FFF])
        many_five_bit = [[(y * 30 + x) * 2 for x in range(30)] for y in range(10)]  # 300 colours
        thirty_two = rows_of([0xFF102030, 0x00405060, 0x00102030, 0x00708090])
        # (file, its bytes, its pixels, (colour type, bit depth, palette entries))
        cases = [
            ("8-bit.bmp", windows_bitmap(eight, 8, palette), from_palette(eight, palette), (PALETTE, 4, 5)),
            ("repeated-entries.bmp", windows_bitmap(doubled, 8, repeated), from_palette(doubled, repeated),
             (PALETTE, 1, 2)),
            ("grey-ramp.bmp", windows_bitmap(levels, 8, ramp), from_palette(levels, ramp), (GREY, 2, 0)),
            ("4-bit.bmp", windows_bitmap(four, 4, palette[:16]), from_palette(four, palette), (PALETTE, 2, 3)),
            ("1-bit.bmp", windows_bitmap(one, 1, palette[:2]), from_palette(one, palette), (PALETTE, 1, 2)),
            ("16-bit.bmp", windows_bitmap(five_bit, 16), from_five_bits(five_bit), (PALETTE, 2, 3)),
            ("16-bit-grey.bmp", windows_bitmap(black_white, 16), from_five_bits(black_white), (GREY, 1, 0)),
            ("16-bit-many.bmp", windows_bitmap(many_five_bit, 16), from_five_bits(many_five_bit), (RGB, 8, 0)),
            ("32-bit.bmp", windows_bitmap(thirty_two, 32), from_keys(thirty_two), (PALETTE, 2, 3)),
        ]
        pillow_palette = rgb_image(13, 3, from_palette(eight, palette)).convert("P")
        pillow_palette.save(self.path("pillow-palette.png"))
        cases.append(("pillow-palette.png", None, pixels_of(self.path("pillow-palette.png")), (PALETTE, 4, 5)))
        for name, data, pixels, form in cases:
            with self.subTest(file=name):
                if data is not None:
                    write(self.path(name), data)
                self.assertEqual(self.convert_to_png(name, pixels), form)

    def test_depth_is_taken_where_it_keeps_every_pixel(self):
        three = using_every_colour(self.WIDTH, self.HEIGHT, distinct_colours(3))
        grey = using_every_colour(self.WIDTH, self.HEIGHT, greys(0, 85, 170, 255))
        cases = [(three, 2, (PALETTE, 2, 3)), (three, 4, (PALETTE, 4, 3)), (three, 8, (PALETTE, 8, 3)),
                 (three, 24, (RGB, 8, 0)), (grey, 2, (GREY, 2, 0)), (grey, 4, (GREY, 4, 0)), (grey, 8, (GREY, 8, 0)),
                 (grey, 24, (RGB, 8, 0))]
        for pixels, depth, form in cases:
            picture = rgb_image(self.WIDTH, self.HEIGHT, pixels)
            picture.save(self.path("in.bmp"))
            picture.save(self.path("in.png"))
            for source in ("in.bmp", "in.png"):
                with self.subTest(colours=len(set(pixels)), depth=depth, source=source):
                    self.assertEqual(self.convert_to_png(source, pixels, "--depth", str(depth)), form)

    def test_a_depth_that_would_lose_pixels_is_refused_with_the_depths_that_keep_them(self):
        cases = [
            (distinct_colours(3), "1", 1, "in.bmp: depth 1 (from depth 24) would lose colours: the image has 3 colours "
             "and depth 1 holds 2; --depth 2, 4, 8 or 24 keeps every pixel"),
            (greys(*range(0, 256, 15)), "4", 1, "in.bmp: depth 4 (from depth 24) would lose colours: the image has 18 "
             "colours and depth 4 holds 16; --depth 8 or 24 keeps every pixel"),
            (distinct_colours(257), "8", 1, "in.bmp: depth 8 (from depth 24) would lose colours: the image has more "
             "than 256 colours and depth 8 holds 256; --depth 24 keeps every pixel"),
            (distinct_colours(3), "16", 2, "flthost convert: format png holds depths 1, 2, 4, 8 and 24, not 16"),
            (distinct_colours(3), "32", 2, "flthost convert: format png holds depths 1, 2, 4, 8 and 24, not 32"),
        ]
        for colours, depth, status, message in cases:
            with self.subTest(colours=len(colours), depth=depth):
                rgb_image(self.WIDTH, self.HEIGHT, using_every_colour(self.WIDTH, self.HEIGHT, colours)).save(
                    self.path("in.bmp"))
                result = self.run_flthost("convert", "in.bmp", "out.png", "--depth", depth)
                self.assertEqual((result.returncode, result.stderr, result.stdout), (status, message + "\n", ""))
                self.assertEqual(self.files(), ["in.bmp"])

    def test_a_bitmap_loaded_in_bands_has_its_colours_counted_before_the_first_row(self):
        # 14 MB of rows, which --memory 32M holds in two bands: the bottom
        # band, written last, brings colours the top band lacks.
        width, height = 1200, 4000
        picture = Image.new("RGB", (width, height), (200, 10, 10))
        picture.paste((10, 200, 10), (0, 0, width, 100))
        picture.paste((10, 10, 200), (100, height - 300, 200, height))
        picture.paste((90, 90, 90), (0, height - 1, width, height))
        picture.paste((1, 2, 3), (width - 1, height - 1, width, height))
        picture.save(self.path("bands.bmp"))
        self.convert("bands.bmp", "out.png", "--memory", "32M")
        self.assertEqual(form_of(self.path("out.png")), (PALETTE, 4, 5))
        with Image.open(self.path("out.png")) as written:
            self.assertEqual(written.convert("RGB").tobytes(), picture.tobytes())


class DamagedInputTest(FlthostCase):
    def test_errors_name_the_file_and_the_status_in_words(self):
        palette = [(1, 1, 1)] * 256
        short_table = windows_bitmap([[0, 0]], 8, palette)[:14 + 40 + 100]
        cases = [
            ("missing.bmp", None, "the file could not be opened: no such file (FLT_ERR_OPEN, -10)"),
            ("folder.bmp", "folder", "the file could not be opened: it is a directory (FLT_ERR_OPEN, -10)"),
            ("photo.bmp", b"\xff\xd8\xff\xe0 a JPEG, say", "not a bitmap file this module reads (FLT_ERR_FORMAT, -9)"),
            ("empty.bmp", b"", "not a bitmap file this module reads: the file is empty (FLT_ERR_FORMAT, -9)"),
            ("thirty.bmp", windows_bitmap([[0]], 24)[:30],
             "not a bitmap file this module reads: the file holds 30 bytes, and its headers alone take 54 "
             "(FLT_ERR_FORMAT, -9)"),
            ("depth-2.bmp", windows_bitmap([[0]], 2),
             "not a bitmap file this module reads: it has 2 bits per pixel, which no bitmap has (FLT_ERR_FORMAT, -9)"),
            ("masks.bmp", windows_bitmap([[0]], 16, compression=3, masks=(0x7C00, 0x07E0, 0x001F)),
             "not a bitmap file this module reads: its bit masks are none the module reads (5-5-5 or 5-6-5 at 16 "
             "bits, 8-8-8 at 32) (FLT_ERR_FORMAT, -9)"),
            ("short-table.bmp", short_table,
             "damaged bitmap: its colour table or bit masks are cut short (FLT_ERR_TABLE_READ, -7)"),
            ("wide.bmp", windows_bitmap([[0]], 24, data=b"\0" * 64)[:18] + (2 ** 31 - 1).to_bytes(4, "little") +
             windows_bitmap([[0]], 24, data=b"\0" * 64)[22:],
             "a row of 2147483647 pixels needs buffers of 131072 MiB, more than the memory budget of 128 MiB "
             "allows (--memory)"),
        ]
        for name, content, words in cases:
            with self.subTest(file=name):
                if isinstance(content, bytes):
                    write(self.path(name), content)
                elif content == "folder":
                    os.mkdir(self.path(name))
                result = self.run_flthost("convert", name, "out.png")
                self.assertEqual((result.returncode, result.stderr), (1, f"{name}: {words}\n"))
                self.assertFalse(os.path.exists(self.path("out.png")))

    def test_damaged_files_never_crash_it(self):
        rng = random.Random(7)
        sources = {
            "w24": windows_bitmap([[0x102030] * 5] * 3, 24, ppm=(2835, 2835)),
            "w8": windows_bitmap([[1, 2, 3]] * 2, 8, [(i, i, i) for i in range(256)]),
            "rle": windows_bitmap([[0] * 6] * 3, 8, [(i, 0, 0) for i in range(256)], compression=1,
                                  data=bytes([6, 1, 0, 0, 0, 6, 1, 2, 3, 4, 5, 6, 0, 0, 0, 2, 2, 1, 0, 1])),
            "w16": windows_bitmap([[0xF800, 0x07E0]], 16, compression=3, masks=(0xF800, 0x07E0, 0x001F)),
        }
        damaged = []
        for key, data in sources.items():
            for length in (1, 2, 13, 14, 20, 30, 53, 54, len(data) // 2, len(data) - 1):
                damaged.append((f"{key}-cut{length}.bmp", data[:length]))
            for offset, size, value in [(10, 4, 0), (10, 4, 0xFFFFFFFF), (10, 4, 0x7FFFFFFF), (14, 4, 0),
                                        (14, 4, 13), (14, 4, 16), (14, 4, 64), (14, 4, 1000), (14, 4, 0xFFFFFFFF),
                                        (18, 4, 0x7FFFFFFF), (18, 4, 0xFFFFFFFF), (18, 4, 0), (22, 4, 0x7FFFFFFF),
                                        (22, 4, 0x80000001), (22, 4, 0), (28, 2, 0), (28, 2, 33), (28, 2, 0xFFFF),
                                        (30, 4, 1), (30, 4, 2), (30, 4, 3), (30, 4, 9), (46, 4, 0xFFFFFFFF)]:
                changed = bytearray(data)
                changed[offset:offset + size] = value.to_bytes(size, "little")
                damaged.append((f"{key}-at{offset}-{value:x}.bmp", bytes(changed)))
            for round_number in range(4):
                changed = bytearray(data)
                for _ in range(6):
                    changed[rng.randrange(54, len(changed))] = rng.randrange(256)
                damaged.append((f"{key}-noise{round_number}.bmp", bytes(changed)))
        for name, data in damaged:
            write(self.path(name), data)

        info = self.run_flthost("info", *[name for name, _ in damaged])
        self.assertIn(info.returncode, (0, 1), info.stderr)
        # Bitmap output: a header damaged to billions of rows describes a
        # bitmap its size fields cannot hold, refused at once (as a PNG it
        # would be converted, row by row, for as long as that takes).
        for name, _ in damaged:
            with self.subTest(file=name):
                result = self.run_flthost("convert", name, "out.bmp")
                self.assertIn(result.returncode, (0, 1, 3), result.stderr)
                self.assertEqual(os.path.exists(self.path("out.bmp")), result.returncode != 1)
                if result.returncode != 1:
                    os.remove(self.path("out.bmp"))
                else:
                    self.assertRegex(result.stderr, f"^({re.escape(name)}|out.bmp): ")
                self.assertEqual(result.returncode == 3, "warning: its" in result.stderr, result.stderr)


class CleanupTest(FlthostCase):
    LIMIT = 20000

    def test_a_failed_write_leaves_nothing_under_the_output_name(self):
        width, height = 150, 150  # noise: about 66 KB as a 24-bit bitmap and as a PNG file
        rng = random.Random(3)
        pixels = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(width * height)]
        self.save_png("in.png", width, height, pixels)
        self.convert("in.png", "big.bmp")
        # The system's reason follows the words: "File too large" (Wine's C
        # library gives another or none).
        reason = "(: [^(]+)?" if FLTHOST.under_wine else ": File too large"
        cases = [("in.png", "out.bmp", f"out.bmp: the file could not be written in full{reason} \\(FLT_ERR_WRITE, -5\\)"),
                 ("big.bmp", "out.png", f"out.png: the file could not be written in full{reason}")]
        for source, output, message in cases:
            for previous in (None, b"the file that was there"):
                with self.subTest(output=output, previous=previous):
                    if previous:
                        write(self.path(output), previous)
                    before = self.files()
                    result = self.run_flthost("convert", source, output, file_size_limit=self.LIMIT)
                    self.assertEqual(result.returncode, 1)
                    self.assertRegex(result.stderr, "^" + message + "\n$")
                    self.assertEqual(self.files(), before)
                    if previous:
                        with open(self.path(output), "rb") as file:
                            self.assertEqual(file.read(), previous)
                        os.remove(self.path(output))


class DemoTest(FlthostCase):
    ROW = re.compile(r"^(\S+)\s+(\d+)\s+(\d+)\s+(\S+)\s+(\d+\.\d\d)\s+(\d+\.\d\d)\s+(.*)$")

    def test_demo_saves_loads_and_checks_every_variant(self):
        result = self.run_flthost("demo", "shown")
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = [self.ROW.match(line) for line in result.stdout.splitlines()]
        rows = [row.groups() for row in rows if row]
        self.assertEqual([(row[0], int(row[1])) for row in rows], VARIANTS)
        sizes = {}
        for variant, depth, size, ratio, _, _, outcome in rows:
            with self.subTest(variant=variant, depth=depth):
                self.assertEqual(outcome, "ok")
                bitmap = self.path(os.path.join("shown", f"{variant}-{depth}.bmp"))
                self.assertEqual(os.path.getsize(bitmap), int(size))
                sizes[(variant, int(depth))] = int(size)
                plain = sizes[("bmp", int(depth))]
                self.assertEqual(ratio, f"{(plain * 100 + int(size) // 2) // int(size) / 100:.2f}:1")
                preview = self.path(os.path.join("shown", f"{variant}-{depth}.png"))
                with Image.open(preview) as image:
                    self.assertEqual(image.size, (151, 101))
                if pillow_reads_it(variant, int(depth), 151):
                    self.assertTrue(same_as_pillow_reads(bitmap, pixels_of(preview), int(depth)))
        self.assertLess(sizes[("bmp-rle", 8)], sizes[("bmp", 8)] // 2)

    def test_demo_writes_to_its_default_folder(self):
        result = self.run_flthost("demo")
        self.assertEqual(result.returncode, 0, result.stderr)
        written = sorted(os.listdir(self.path("flthost-demo")))
        self.assertEqual(written, sorted(f"{v}-{d}.{e}" for v, d in VARIANTS for e in ("bmp", "png")))


def progress_on_a_terminal(folder, arguments, pattern):
    """What flthost shows on a terminal as its standard error until `pattern`
    appears (or it ends), and the seconds that took; then it is stopped."""
    controller, terminal = os.openpty()
    process = FLTHOST.start_process(*arguments, cwd=folder, stdout=subprocess.DEVNULL, stderr=terminal)
    os.close(terminal)
    shown = b""
    started = time.monotonic()
    while not re.search(pattern.encode(), shown) and process.poll() is None:
        shown += os.read(controller, 4096)
    waited = time.monotonic() - started
    process.kill()
    process.wait()
    os.close(controller)
    return shown.decode(), waited


def native_only(test):
    """Cases the Windows build has no counterpart of under Wine (links, FIFOs,
    device nodes, POSIX signals and permissions, terminals)."""
    @functools.wraps(test)
    def run(self, *arguments):
        if FLTHOST.under_wine:
            self.skipTest("a POSIX case")
        return test(self, *arguments)
    return run


def is_root():
    return hasattr(os, "geteuid") and os.geteuid() == 0


class OutputFileTest(FlthostCase):
    """OUT is never changed in a way cp would not change it."""

    def setUp(self):
        super().setUp()
        self.pixels = patterned_pixels(13, 7, colours_for_depth(24))
        self.save_png("in.png", 13, 7, self.pixels)

    def assert_converted_to(self, path):
        self.assertEqual(pixels_of(path), self.pixels)

    def leftovers(self):
        return [name for name in self.files() if ".flthost-" in name]

    def contents(self, name):
        """The bytes of the file `name`; None for no name."""
        if name is None:
            return None
        with open(self.path(name), "rb") as file:
            return file.read()

    @native_only
    def test_a_symbolic_link_is_followed_and_its_target_written(self):
        os.mkdir(self.path("real"))
        write(self.path(os.path.join("real", "target.png")), b"old")
        os.symlink(os.path.join("real", "target.png"), self.path("link.png"))
        os.symlink("missing.png", self.path("dangling.png"))
        self.convert("in.png", "link.png")
        self.convert("in.png", "dangling.png")
        self.assertTrue(os.path.islink(self.path("link.png")) and os.path.islink(self.path("dangling.png")))
        self.assert_converted_to(self.path(os.path.join("real", "target.png")))
        self.assert_converted_to(self.path("missing.png"))
        self.assertEqual(self.leftovers() + os.listdir(self.path("real")), ["target.png"])

    @native_only
    def test_permissions_and_links_of_a_replaced_file_are_kept(self):
        write(self.path("private.png"), b"old")
        os.chmod(self.path("private.png"), 0o600)
        write(self.path("shared.bmp"), b"old")
        os.link(self.path("shared.bmp"), self.path("other-name.bmp"))
        self.convert("in.png", "private.png")
        self.convert("in.png", "shared.bmp")
        self.assertEqual(os.stat(self.path("private.png")).st_mode & 0o7777, 0o600)
        self.assert_converted_to(self.path("private.png"))
        self.assertTrue(os.path.samefile(self.path("shared.bmp"), self.path("other-name.bmp")))
        self.assert_converted_to(self.path("other-name.bmp"))
        os.umask(umask := os.umask(0o022))
        self.convert("in.png", "new.png")
        self.assertEqual(os.stat(self.path("new.png")).st_mode & 0o777, 0o666 & ~umask)
        self.assertEqual(self.leftovers(), [])

    def test_a_read_only_file_is_refused_and_left_alone(self):
        for name in ("locked.png", "locked.bmp"):
            with self.subTest(file=name):
                write(self.path(name), b"keep me")
                os.chmod(self.path(name), 0o444)
                result = self.run_flthost("convert", "in.png", name)
                self.assertEqual(result.returncode, 1)
                self.assertRegex(result.stderr,
                                 f"^{name}: the file is (read-only, and is not replaced|not replaced: .+)\\n$")
                with open(self.path(name), "rb") as file:
                    self.assertEqual(file.read(), b"keep me")
                os.chmod(self.path(name), 0o644)
        self.assertEqual(self.leftovers(), [])

    def test_a_file_with_the_old_temporary_name_is_not_touched(self):
        write(self.path("keep.png.flthost-part"), b"somebody's file")
        self.convert("in.png", "keep.png")
        with open(self.path("keep.png.flthost-part"), "rb") as file:
            self.assertEqual(file.read(), b"somebody's file")
        self.assertEqual(self.files(), ["in.png", "keep.png", "keep.png.flthost-part"])

    def test_converting_a_file_onto_itself(self):
        self.convert("in.png", "same.bmp")
        self.convert("same.bmp", "same.bmp", "--format", "os2")
        self.assertEqual(json.loads(self.run_flthost("info", "--json", "same.bmp").stdout)[0]["format"], "os2")
        self.convert("same.bmp", "back.png")
        self.assert_converted_to(self.path("back.png"))

    def test_a_folder_that_cannot_take_the_file_is_named_with_the_reason(self):
        result = self.run_flthost("convert", "in.png", os.path.join("no-such-folder", "out.bmp"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("the output's temporary file could not be made in no-such-folder: ", result.stderr)
        self.assertRegex(result.stderr.lower(), "no such file|cannot find the path")

    @native_only
    def test_a_fifo_is_written_straight_through(self):
        os.mkfifo(self.path("pipe.png"))
        received = []
        reader = threading.Thread(target=lambda: received.append(open(self.path("pipe.png"), "rb").read()))
        reader.start()
        self.convert("in.png", "pipe.png")
        reader.join(timeout=60)
        write(self.path("received.png"), received[0])
        self.assert_converted_to(self.path("received.png"))
        self.assertTrue(stat.S_ISFIFO(os.stat(self.path("pipe.png")).st_mode))

    @native_only
    def test_a_device_is_written_straight_through_and_its_errors_reported(self):
        try:
            os.mknod(self.path("null"), 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            os.mknod(self.path("full"), 0o666 | stat.S_IFCHR, os.makedev(1, 7))
        except OSError as error:
            self.skipTest(f"device nodes cannot be made here: {error}")
        for output in ("png", "bmp"):
            with self.subTest(output=output):
                self.convert("in.png", "null", "--format", output)
                result = self.run_flthost("convert", "in.png", "full", "--format", output)
                self.assertEqual(result.returncode, 1)
                self.assertRegex(result.stderr, "^full: the file could not be written in full: No space left on device")
        for name in ("null", "full"):
            self.assertTrue(stat.S_ISCHR(os.stat(self.path(name)).st_mode))
        self.assertEqual(self.files(), ["full", "in.png", "null"])

    @contextlib.contextmanager
    def small_disk(self, size):
        disk = self.path("disk")
        os.mkdir(disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", disk], capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("a small tmpfs cannot be mounted here: " + mounted.stderr.decode(errors="replace").strip())
        try:
            yield disk
        finally:
            subprocess.run(["umount", disk], check=True)

    def test_a_full_disk_leaves_the_old_file_and_nothing_else(self):
        with self.small_disk("256k") as disk:
            image = Image.frombytes("RGB", (300, 300), noise_pixels(300, 300))  # 270 KB of noise either way
            image.save(self.path("noise.png"))
            for output in ("out.png", "out.bmp"):
                with self.subTest(output=output):
                    write(os.path.join(disk, output), b"the old file")
                    result = self.run_flthost("convert", "noise.png", os.path.join("disk", output))
                    self.assertEqual(result.returncode, 1)
                    self.assertIn("the file could not be written in full", result.stderr)
                    if not FLTHOST.under_wine:  # whose C library gives no reason
                        self.assertIn("No space left on device", result.stderr)
                    with open(os.path.join(disk, output), "rb") as file:
                        self.assertEqual(file.read(), b"the old file")
            self.assertEqual(sorted(os.listdir(disk)), ["out.bmp", "out.png"])

    @native_only
    def test_a_full_temporary_folder_fails_the_conversion_names_the_temporary_and_leaves_nothing(self):
        width, height = 1500, 4000  # 18 MB as rows, a PNG file and a bitmap: more than the folder holds
        image = Image.frombytes("RGB", (width, height), noise_pixels(width, height))
        image.save(self.path("noise.png"), compress_level=1)
        write(self.path("out.bmp"), b"the old file")
        # (arguments, standard input, what the message begins with)
        cases = [
            (["noise.png", "out.bmp", "--memory", "32M"], None, "noise.png: the spool of rows could not be written"
                                                                 " in {} (TMPDIR): No space left on device"),
            (["-", "out.bmp"], "noise.png", "-: the copy of standard input could not be written in {} (TMPDIR): "
                                            "No space left on device"),
            (["noise.png", "-", "--format", "bmp"], None, "-: the output's temporary file in {} (TMPDIR): the file "
                                                           "could not be written in full: No space left on device"),
        ]
        with self.small_disk("1m") as disk:
            for arguments, source, message in cases:
                with self.subTest(arguments=arguments):
                    status, _, errors = FLTHOST.run_binary("convert", *arguments, cwd=self.folder,
                                                           stdin_data=self.contents(source),
                                                           environment={"TMPDIR": disk})
                    self.assertEqual(status, 1)
                    self.assertTrue(errors.startswith(message.format(disk)), errors)
                    self.assertEqual(os.listdir(disk), [])
        with open(self.path("out.bmp"), "rb") as file:
            self.assertEqual(file.read(), b"the old file")
        self.assertEqual(self.files(), ["disk", "in.png", "noise.png", "out.bmp"])

    @native_only
    def test_a_missing_temporary_folder_is_named_with_each_temporary(self):
        Image.new("RGB", (4000, 3000)).save(self.path("black.png"))  # 36 MB of rows, spooled under 32 MiB
        missing = self.path("missing")
        reason = f"could not be made in {missing} (TMPDIR): No such file or directory"
        cases = [(["-", "out.bmp"], "in.png", f"-: the copy of standard input {reason}"),
                 (["in.png", "-", "--format", "bmp"], None, f"-: the output's temporary file {reason}"),
                 (["black.png", "out.bmp", "--memory", "32M"], None, f"black.png: the spool of rows {reason}")]
        for arguments, source, message in cases:
            with self.subTest(arguments=arguments):
                status, output, errors = FLTHOST.run_binary("convert", *arguments, cwd=self.folder,
                                                            stdin_data=self.contents(source),
                                                            environment={"TMPDIR": missing})
                self.assertEqual((status, output, errors), (1, b"", message + "\n"))
                self.assertEqual(self.files(), ["black.png", "in.png"])

    def wait_for_temporary(self, process, folder):
        """Waits until the process holds a file in `folder` open, other than
        the picture read: the temporary there, named or unnamed. Gives the
        system's name for it ("FOLDER/#INODE (deleted)" when unnamed)."""
        folder = os.path.realpath(folder)
        descriptors = f"/proc/{process.pid}/fd"
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and process.poll() is None:
            with contextlib.suppress(OSError):  # a descriptor closed while it is looked at
                for descriptor in os.listdir(descriptors):
                    target = os.readlink(os.path.join(descriptors, descriptor))
                    if os.path.dirname(target) == folder and os.path.basename(target) != "slow.bmp":
                        return target
            time.sleep(0.01)
        self.fail(f"no temporary was opened in {folder}")

    def start_slow_conversion(self, *arguments, source=None, wrapper=()):
        """A conversion that takes seconds, with TMPDIR the folder tmp; its
        standard input is the file `source`, else empty."""
        with open(self.path(source), "rb") if source else contextlib.nullcontext(subprocess.DEVNULL) as stdin:
            return FLTHOST.start_process("convert", *arguments, "--png-level", "9", cwd=self.folder, stdin=stdin,
                                         environment={"TMPDIR": self.path("tmp")}, wrapper=wrapper,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def assert_nothing_new(self):
        with open(self.path("out.png"), "rb") as file:
            self.assertEqual(file.read(), b"the old file")
        self.assertEqual(self.files(), ["in.png", "out.png", "slow.bmp", "tmp"])
        self.assertEqual(os.listdir(self.path("tmp")), [])

    @native_only
    def test_a_signal_mid_conversion_leaves_the_old_file_and_nothing_else(self):
        slow_picture(1600).save(self.path("slow.bmp"))  # 7.7 MB, seconds of work at level 9
        os.mkdir(self.path("tmp"))
        for signal_number in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=signal_number.name):
                write(self.path("out.png"), b"the old file")
                process = self.start_slow_conversion("slow.bmp", "out.png")
                self.wait_for_temporary(process, self.folder)
                time.sleep(0.3)
                process.send_signal(signal_number)
                self.assertEqual(process.wait(timeout=60), -signal_number)
                self.assert_nothing_new()

    def skip_without_unnamed_files(self):
        try:
            os.close(os.open(self.folder, os.O_TMPFILE | os.O_WRONLY, 0o600))
        except OSError as error:
            self.skipTest(f"the file system of {self.folder} makes no unnamed files (O_TMPFILE): {error}")

    @native_only
    def test_a_kill_mid_conversion_leaves_nothing_new_beside_the_output_or_in_the_temporary_folder(self):
        self.skip_without_unnamed_files()
        slow_picture(1600).save(self.path("slow.bmp"))
        os.mkdir(self.path("tmp"))
        # (arguments, standard input, the folder of the output's temporary)
        cases = [(["slow.bmp", "out.png"], None, self.folder), (["-", "out.png"], "slow.bmp", self.folder),
                 (["-", "-", "--format", "png"], "slow.bmp", self.path("tmp"))]
        for arguments, source, folder in cases:
            with self.subTest(arguments=arguments):
                write(self.path("out.png"), b"the old file")
                process = self.start_slow_conversion(*arguments, source=source)
                self.wait_for_temporary(process, folder)
                time.sleep(0.3)
                process.kill()
                self.assertEqual(process.wait(timeout=60), -signal.SIGKILL)
                self.assert_nothing_new()

    def hiding_descriptors(self):
        """A command that runs another where /proc shows no descriptors (a
        tmpfs over /proc/PID/fd, in a mount namespace of its own), where
        that can be set up."""
        wrapper = ["unshare", "--mount", "sh", "-c", 'mount -t tmpfs -o size=4k none "/proc/$$/fd" && exec "$@"', "sh"]
        tried = subprocess.run(wrapper + ["true"], capture_output=True)
        if tried.returncode != 0:
            self.skipTest("/proc cannot be hidden here: " + tried.stderr.decode(errors="replace").strip())
        return wrapper

    @native_only
    def test_where_proc_shows_no_descriptors_named_temporaries_serve_and_a_signal_removes_them(self):
        wrapper = self.hiding_descriptors()
        os.mkdir(self.path("tmp"))
        write(self.path("out.png"), b"the old file")
        os.chmod(self.path("out.png"), 0o600)
        for arguments in (["in.png", "out.png"], ["-", "-", "--format", "png"]):
            with self.subTest(arguments=arguments):
                status, data, errors = FLTHOST.run_binary("convert", *arguments, cwd=self.folder,
                                                          stdin_data=self.contents("in.png"), wrapper=wrapper,
                                                          environment={"TMPDIR": self.path("tmp")})
                self.assertEqual(status, 0, errors)
                if arguments[1] == "-":
                    write(self.path("received.png"), data)
                    self.assert_converted_to(self.path("received.png"))
                    os.remove(self.path("received.png"))
        self.assert_converted_to(self.path("out.png"))
        self.assertEqual(os.stat(self.path("out.png")).st_mode & 0o777, 0o600)

        slow_picture(1600).save(self.path("slow.bmp"))
        write(self.path("out.png"), b"the old file")
        process = self.start_slow_conversion("-", "out.png", source="slow.bmp", wrapper=wrapper)
        self.assertRegex(self.wait_for_temporary(process, self.folder), r"/\.out\.png\.flthost-\w{6}$")
        self.assertRegex(self.wait_for_temporary(process, self.path("tmp")), r"/flthost-input-\w{6}$")
        time.sleep(0.3)
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=60), -signal.SIGTERM)
        self.assert_nothing_new()


class StandardStreamTest(FlthostCase):
    def test_dash_reads_standard_input_and_writes_standard_output(self):
        pixels = patterned_pixels(13, 7, colours_for_depth(8))
        self.save_png("in.png", 13, 7, pixels)
        self.convert("in.png", "in.bmp")
        for source in ("in.png", "in.bmp"):
            for output in ("png", "bmp"):
                with self.subTest(source=source, output=output):
                    with open(self.path(source), "rb") as file:
                        status, data, errors = FLTHOST.run_binary("convert", "-", "-", "--format", output,
                                                                  cwd=self.folder, stdin_data=file.read())
                    self.assertEqual(status, 0, errors)
                    self.assertIn("- -> -: ", errors)
                    write(self.path("out." + output), data)
                    self.assertEqual(pixels_of(self.path("out." + output)), pixels)
        self.assertEqual(self.files(), ["in.bmp", "in.png", "out.bmp", "out.png"])


class HonestReportTest(FlthostCase):
    def test_pixel_data_that_ends_early_is_named_with_a_warning_and_status_3(self):
        rows = [[0x102030 + x for x in range(10)] for _ in range(8)]
        whole = windows_bitmap(rows, 24)  # 54 bytes of headers, 8 rows of 32 bytes
        rle = windows_bitmap([[1] * 6] * 4, 8, [(i, i, i) for i in range(256)], compression=1,
                             data=bytes([6, 1, 0, 0, 6, 1, 0, 0]))
        cases = [
            ("cut.bmp", whole[:54 + 3 * 32 + 5],
             "its pixel data ends 155 bytes short of the 256 its header describes: the top 5 rows of 8 come out "
             "black"),
            ("cut-top-down.bmp", windows_bitmap(rows, 24, height=-8)[:54 + 3 * 32 + 5],
             "its pixel data ends 155 bytes short of the 256 its header describes: the bottom 5 rows of 8 come out "
             "black"),
            ("rle.bmp", rle,
             "its RLE data ends after 2 complete rows without the end-of-bitmap code: the top 2 rows of 4 come "
             "out black"),
        ]
        for name, data, warning in cases:
            for output in ("out.png", "out.bmp"):
                with self.subTest(file=name, output=output):
                    write(self.path(name), data)
                    result = self.run_flthost("convert", name, output)
                    self.assertEqual((result.returncode, result.stderr), (3, f"{name}: warning: {warning}\n"))
                    self.assertTrue(os.path.exists(self.path(output)))

    def test_five_six_five_input_is_named_as_delivered_as_five_five_five(self):
        write(self.path("565.bmp"), windows_bitmap([[0x07E0, 0x0020]], 16, compression=3,
                                                   masks=(0xF800, 0x07E0, 0x001F)))
        result = self.run_flthost("convert", "565.bmp", "out.png")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, "565.bmp: note: its 16-bit pixels are 5-6-5, and the module delivers them "
                                        "as 5-5-5: the lowest bit of green is dropped (64 levels of green become "
                                        "32)\n")
        self.assertEqual(pixels_of(self.path("out.png")), [(0, 255, 0), (0, 0, 0)])

    @unittest.skipIf(is_root(), "root opens files without read permission")
    def test_an_unreadable_file_is_named_with_the_system_reason(self):
        write(self.path("secret.bmp"), windows_bitmap([[1]], 24))
        os.chmod(self.path("secret.bmp"), 0)
        for arguments in (["info", "secret.bmp"], ["convert", "secret.bmp", "out.png"]):
            result = self.run_flthost(*arguments)
            self.assertEqual(result.returncode, 1)
            self.assertIn("secret.bmp: the file could not be opened: Permission denied (FLT_ERR_OPEN, -10)",
                          result.stderr)

    @native_only
    def test_progress_is_shown_on_a_terminal_after_a_moment(self):
        slow_picture(1600).save(self.path("slow.bmp"))
        shown, waited = progress_on_a_terminal(self.folder, ["convert", "slow.bmp", "out.png", "--png-level", "9"],
                                               r"\[\d+/1600\] rows of out.png")
        self.assertRegex(shown, r"^\r\[\d+/1600\] rows of out.png")
        self.assertGreater(waited, 0.5)


def with_size(bitmap, width, height):
    """A Windows bitmap whose header claims another size."""
    return bitmap[:18] + struct.pack("<ii", width, height) + bitmap[26:]


class GuardTest(FlthostCase):
    """The work a conversion does is bounded: files that claim pictures they
    do not hold are refused before anything is read of their rows."""

    def test_claims_of_pictures_not_held_are_refused_and_leave_nothing(self):
        def claim(width, height):  # 54 bytes of headers and 300 of pixel data: 354 bytes
            return with_size(windows_bitmap([[0]], 24, data=b"\x40" * 300), width, height)

        whole = windows_bitmap([[0x102030 + x for x in range(10)] for _ in range(8)], 24)
        past_end = bytearray(whole)
        past_end[10:14] = (10 ** 6).to_bytes(4, "little")
        cases = [
            ("huge.bmp", claim(65535, 65535), [],
             "it has 65535 x 65535 pixels (4294836225), more than the limit of 1073741824 pixels (--pixel-limit "
             "raises it)"),
            ("tall.bmp", claim(16000, 40000), [],
             "its pixel data ends 1919999700 bytes short of the 1920000000 its header describes: it holds no "
             "complete row of 40000"),
            ("offset.bmp", bytes(past_end), [],
             "its pixel data would begin at byte 1000000, past the end of the file (310 bytes): it holds none of its "
             "8 rows"),
            ("limited.bmp", whole, ["--pixel-limit", "79"],
             "it has 10 x 8 pixels (80), more than the limit of 79 pixels (--pixel-limit raises it)"),
            ("limited.png", rgb_png(4, 3), ["--pixel-limit=11"],
             "it has 4 x 3 pixels (12), more than the limit of 11 pixels (--pixel-limit raises it)"),
            # Rows without pixels are work all the same: 1.7 billion of them took over a minute.
            ("no-width.bmp", claim(0, -1711276032), [],
             "it has 0 x 1711276032 pixels (1711276032, each row counted as one), more than the limit of "
             "1073741824 pixels (--pixel-limit raises it)"),
        ]
        for name, data, options, message in cases:
            write(self.path(name), data)
            for output in ("out.png", "out.bmp"):
                with self.subTest(file=name, output=output):
                    result = self.run_flthost("convert", name, output, *options)
                    self.assertEqual((result.returncode, result.stderr), (1, f"{name}: {message}\n"))
                    self.assertEqual([f for f in self.files() if f.startswith("out") or "flthost" in f], [])

    def test_a_raised_limit_lets_the_picture_through(self):
        self.save_png("in.png", 4, 3, [(9, 8, 7)] * 12)
        result = self.run_flthost("convert", "in.png", "out.bmp", "--pixel-limit", "12")
        self.assertEqual(result.returncode, 0, result.stderr)
        tall = rgb_png(4, 3, ihdr=header(4, 2 ** 31 - 1))
        write(self.path("tall.png"), tall)
        result = self.run_flthost("convert", "tall.png", "out.bmp", "--pixel-limit", "9G")
        self.assertEqual((result.returncode, result.stderr),
                         (1, "tall.png: a bitmap file of 4 x 2147483647 pixels at 24 bits would take 25769804866 "
                             "bytes, and its size fields hold 4294967295 bytes at most\n"))

    def test_rows_a_file_lacks_are_made_black_without_a_spool(self):
        if FLTHOST.under_wine:
            self.skipTest("Wine's server keeps its own files in TMPDIR: a TMPDIR that does not exist cannot show "
                          "that no spool file is made")
        # 180 MB of rows claimed, 100 rows held: past 16 bands under --memory 32M, so the rows would be
        # spooled if the missing ones were loaded; a temporary folder that does not exist shows none is.
        rows = [[0x0000FF if (x + y) % 7 else 0x00FF00 for x in range(2000)] for y in range(100)]
        write(self.path("cut.bmp"), with_size(windows_bitmap(rows, 24), 2000, 30000))
        result = self.run_flthost("convert", "cut.bmp", "out.png", "--memory", "32M",
                                  environment={"TMPDIR": self.path("no-such-folder")})
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertIn("the top 29900 rows of 30000 come out black", result.stderr)
        with Image.open(self.path("out.png")) as image:
            self.assertEqual(image.size, (2000, 30000))
            self.assertEqual(image.convert("RGB").getpixel((0, 0)), (0, 0, 0))
            # The file's first stored row is the last of the rows given, now the picture's bottom row.
            self.assertEqual(image.convert("RGB").getpixel((0, 29999)), (0, 0, 255))
            self.assertEqual(image.convert("RGB").getpixel((6, 29999)), (0, 255, 0))


class HostilePngTest(FlthostCase):
    def test_hostile_pngs_get_a_clear_error(self):
        good = rgb_png(4, 3)
        bad_crc = bytearray(good)
        bad_crc[good.index(b"IEND") - 5] ^= 0xFF  # the image data chunk's checksum
        # Colours enough to settle a PNG output as RGB in its first row, and
        # then a bad checksum: found by the decoding that writes the rows.
        noise = rgb_png(300, 4, [noise_pixels(300, 1, seed=y) for y in range(4)])
        noise_bad_crc = bytearray(noise)
        noise_bad_crc[noise.index(b"IEND") - 5] ^= 0xFF
        damaged = r"damaged PNG file: [^(]+ \(libspng: .+\)"
        bad_checksum = r"damaged PNG file: a chunk's checksum does not match its bytes \(libspng: invalid chunk checksum\)"
        # (file, its bytes, the message for PNG output, for bitmap output)
        cases = [
            ("huge.png", rgb_png(4, 3, ihdr=header(2 ** 31 - 1, 2 ** 31 - 1)),
             r"not a PNG file that can be read: its size overflows what a row can hold \(libspng: arithmetic "
             r"overflow\)", None),
            ("wide.png", rgb_png(4, 3, ihdr=header(2 ** 24, 3)),
             r"a row of 16777216 pixels needs buffers of 1024 MiB, more than the memory budget of 128 MiB "
             r"allows \(--memory\)", None),
            ("tall.png", rgb_png(4, 3, ihdr=header(4, 2 ** 31 - 1)),
             r"it has 4 x 2147483647 pixels \(8589934588\), more than the limit of 1073741824 pixels "
             r"\(--pixel-limit raises it\)", None),
            ("crc.png", bytes(bad_crc), bad_checksum, None),
            ("noise-crc.png", bytes(noise_bad_crc), bad_checksum, None),
            ("length.png", with_bad_length(good), damaged, None),
            ("cut.png", good[:len(good) - 20], damaged, None),
            ("signature.png", b"\x89PNG\r\n\x1a\n" + b"\0" * 30, r"not a PNG file that can be read: .+ \(libspng: .+\)",
             None),
            ("first-byte.png", b"\x88" + good[1:],
             r"damaged PNG file: its first 8 bytes are not the PNG signature \(89 50 4E 47 0D 0A 1A 0A\), though "
             r"what follows them is a PNG file's", None),
        ]
        for name, data, png_message, bitmap_message in cases:
            write(self.path(name), data)
            for output, message in (("out.png", png_message), ("out.bmp", bitmap_message or png_message)):
                with self.subTest(file=name, output=output):
                    result = self.run_flthost("convert", name, output)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertRegex(result.stderr, f"^{re.escape(name)}: {message}\n$")
                    self.assertEqual([f for f in self.files() if f.startswith("out") or "flthost" in f], [])

    def test_interlaced_grey_palette_and_opaque_alpha_pngs_are_read(self):
        pixels = patterned_pixels(13, 7, colours_for_depth(8))
        self.save_png("rgb.png", 13, 7, pixels)
        converted = subprocess.run(["convert-im6.q16", "rgb.png", "-interlace", "PNG", "interlaced.png"],
                                   cwd=self.folder, capture_output=True)
        self.assertEqual(converted.returncode, 0, converted.stderr)
        with Image.open(self.path("interlaced.png")) as image:
            self.assertEqual(image.info.get("interlace"), 1)
        rgb_image(13, 7, pixels).convert("P").save(self.path("palette.png"))
        rgb_image(13, 7, pixels).convert("RGBA").save(self.path("alpha.png"))
        rgb_image(13, 7, pixels).convert("L").save(self.path("grey.png"))
        expected = {"interlaced.png": pixels, "palette.png": pixels_of(self.path("palette.png")),
                    "alpha.png": pixels, "grey.png": pixels_of(self.path("grey.png"))}
        for name, want in expected.items():
            for output in ("out.png", "out.bmp"):
                with self.subTest(file=name, output=output):
                    self.convert(name, output)
                    self.assertEqual(pixels_of(self.path(output)), want)


class BatchTest(FlthostCase):
    """Many inputs into a folder: each written as one conversion writes it,
    reported in the order given, whatever the number of conversions at once."""
    NOTE_565 = ("note: its 16-bit pixels are 5-6-5, and the module delivers them as 5-5-5: the lowest bit of green "
                "is dropped (64 levels of green become 32)")

    def setUp(self):
        super().setUp()
        os.mkdir(self.path("out"))

    def run_batch(self, *arguments):
        result = self.run_flthost("convert", *arguments)
        # Under Wine the outputs are named with Windows' separator.
        return result.returncode, result.stdout.replace("\\", "/").splitlines(), \
            result.stderr.replace("\\", "/").splitlines()

    def leftovers(self, folder="out"):
        return [name for name in os.listdir(self.path(folder)) if ".flthost-" in name]

    def test_inputs_go_into_the_folder_under_their_names_with_failures_among_them(self):
        pixels = patterned_pixels(13, 7, colours_for_depth(8))
        self.save_png("b.png", 13, 7, pixels)
        self.convert("b.png", "a.bmp")
        write(self.path("notes.txt"), b"not a picture")
        os.mkdir(self.path("folder.bmp"))
        rows = [[0x102030 + x for x in range(10)] for _ in range(8)]
        write(self.path("cut.bmp"), windows_bitmap(rows, 24)[:54 + 3 * 32 + 5])
        write(self.path("565.bmp"), windows_bitmap([[0x07E0, 0x0020]], 16, compression=3,
                                                   masks=(0xF800, 0x07E0, 0x001F)))
        inputs = ["a.bmp", "notes.txt", "b.png", "missing.bmp", "cut.bmp", "folder.bmp", "565.bmp"]
        status, stdout, stderr = self.run_batch(*inputs, "out", "--format", "png", "-j", "3")
        self.assertEqual(status, 1, stderr)
        self.assertEqual(stdout, ["a.bmp -> out/a.png: png, 13 x 7", "b.png -> out/b.png: png, 13 x 7",
                                  "cut.bmp -> out/cut.png: png, 10 x 8", "565.bmp -> out/565.png: png, 2 x 1",
                                  "converted 4 of 7 files into out; 3 failed"])
        self.assertEqual(stderr, [
            "notes.txt: not a bitmap file this module reads (FLT_ERR_FORMAT, -9)",
            "missing.bmp: the file could not be opened: no such file (FLT_ERR_OPEN, -10)",
            "cut.bmp: warning: its pixel data ends 155 bytes short of the 256 its header describes: the top 5 rows "
            "of 8 come out black",
            "folder.bmp: the file could not be opened: it is a directory (FLT_ERR_OPEN, -10)",
            "565.bmp: " + self.NOTE_565,
        ])
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["565.png", "a.png", "b.png", "cut.png"])
        for name in ("a.png", "b.png"):
            self.assertEqual(pixels_of(self.path(os.path.join("out", name))), pixels)
        # Without the failures: 3 for the pixel data that ended early, else 0.
        for inputs, expected in ((["a.bmp", "cut.bmp"], 3), (["a.bmp", "b.png"], 0)):
            with self.subTest(inputs=inputs):
                status, stdout, _ = self.run_batch(*inputs, "out", "-j", "2")
                self.assertEqual(status, expected)
                self.assertEqual(stdout[-1], "converted 2 files into out")
        self.assertEqual(self.leftovers(), [])

    def test_one_conversion_at_a_time_and_eight_write_the_same_files_and_reports(self):
        inputs = []
        for number, (width, height) in enumerate([(13, 7), (300, 5), (1, 1), (64, 64)]):
            for depth in (1, 4, 8, 24):
                pixels = patterned_pixels(width, height, colours_for_depth(depth))
                image = rgb_image(width, height, pixels)
                name = f"p{number}-{depth}"
                image.save(self.path(name + "-png.png"))
                image.convert("P" if depth <= 8 else "RGB").save(self.path(name + "-bmp.bmp"))
                inputs += [name + "-png.png", name + "-bmp.bmp"]
                if depth in (4, 8):  # RLE inputs: each thread decodes them with its own state
                    self.convert(name + "-png.png", name + "-rle.bmp", "--format", "bmp-rle", "--depth", str(depth))
                    inputs.append(name + "-rle.bmp")
        random.Random(5).shuffle(inputs)
        # A depth that fits some pictures and not others: failures among the files.
        reports = {}
        for folder, jobs in (("one", "1"), ("eight", "8")):
            os.mkdir(self.path(folder))
            for output in ("png", "bmp-rle"):
                with self.subTest(jobs=jobs, output=output):
                    arguments = inputs[:len(inputs) // 2] if output == "png" else inputs[len(inputs) // 2:]
                    options = ["--format", output] + (["--depth", "8"] if output == "bmp-rle" else [])
                    status, stdout, stderr = self.run_batch(*arguments, folder, "-j", jobs, *options)
                    reports[folder, output] = (status, [line.replace(folder, "DIR") for line in stdout + stderr])
        for output in ("png", "bmp-rle"):
            self.assertEqual(reports["one", output], reports["eight", output])
        self.assertEqual(sorted(os.listdir(self.path("one"))), sorted(os.listdir(self.path("eight"))))
        self.assertGreater(len(os.listdir(self.path("one"))), 30)
        for name in os.listdir(self.path("one")):
            with open(self.path(os.path.join("one", name)), "rb") as one, \
                    open(self.path(os.path.join("eight", name)), "rb") as eight:
                self.assertEqual(one.read(), eight.read(), name)

    def test_inputs_that_would_share_an_output_name_are_refused_before_anything_is_written(self):
        self.save_png("a.png", 2, 2, [(1, 2, 3)] * 4)
        self.convert("a.png", "a.bmp")
        for folder in ("x", "y"):
            os.mkdir(self.path(folder))
            self.convert("a.png", os.path.join(folder, "a.bmp"))
        cases = [
            (["a.bmp", "a.png"], ["--format", "png"], ["a.bmp and a.png would both be written as out/a.png"]),
            (["x/a.bmp", "a.png", "y/a.bmp"], [], ["x/a.bmp and a.png would both be written as out/a.bmp",
                                                   "x/a.bmp and y/a.bmp would both be written as out/a.bmp"]),
            (["a.png", "a.png"], [], ["a.png and a.png would both be written as out/a.bmp"]),
        ]
        for inputs, options, clashes in cases:
            with self.subTest(inputs=inputs):
                status, stdout, stderr = self.run_batch(*inputs, "out", *options)
                self.assertEqual((status, stdout), (2, []))
                self.assertEqual(stderr, ["flthost convert: " + clash for clash in clashes])
                self.assertEqual(os.listdir(self.path("out")), [])
        # Names that differ in case only are one file to Windows.
        self.save_png("b.png", 2, 2, [(1, 2, 3)] * 4)
        self.convert("b.png", "B.bmp")
        status, _, stderr = self.run_batch("b.png", "B.bmp", "out", "--format", "png")
        if FLTHOST.under_wine:
            self.assertEqual((status, stderr), (2, ["flthost convert: b.png and B.bmp would both be written as "
                                                    "out/B.png"]))
        else:
            self.assertEqual((status, sorted(os.listdir(self.path("out")))), (0, ["B.png", "b.png"]))

    def test_operands_and_output_names_that_say_nothing_clear_are_usage_errors(self):
        self.save_png("in.png", 1, 1, [(1, 2, 3)])
        cases = [
            (["in.png", "a.bmp", "b"], "'b' is not a folder: with more than one input, the last operand names the "
                                       "folder their outputs go to"),
            (["in.png", "out.jpg"], "'out.jpg': flthost writes no .jpg files; name the output *.bmp or *.png, or "
                                    "choose the format with --format (bmp, bmp-rle, os2, os2v2 or png)"),
            (["-", "in.png", "out"], "standard input (-) has no name for an output in a folder: convert it on its "
                                     "own, as IN OUT"),
            (["in.png", "out", "-j", "0"], "-j takes the number of conversions at a time, 1 to 64, not '0'"),
            (["in.png", "out", "-j65"], "-j takes the number of conversions at a time, 1 to 64, not '65'"),
            (["in.png", "out", "--jobs"], "--jobs needs a value"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                result = self.run_flthost("convert", *arguments)
                self.assertEqual((result.returncode, result.stdout), (2, ""))
                self.assertEqual(result.stderr, f"flthost convert: {message}\nTry 'flthost convert --help'.\n")
        self.assertEqual(self.files(), ["in.png", "out"])
        # What --format names, or a bitmap for a name without an extension.
        self.convert("in.png", "out.jpg", "--format", "png")
        self.convert("in.png", "picture")
        self.convert("in.png", "out", "--jobs=2")
        with Image.open(self.path("out.jpg")) as png, Image.open(self.path("picture")) as bitmap:
            self.assertEqual((png.format, bitmap.format), ("PNG", "BMP"))
        self.assertEqual(os.listdir(self.path("out")), ["in.bmp"])

    def test_quiet_leaves_only_notes_warnings_and_errors(self):
        write(self.path("565.bmp"), windows_bitmap([[0x07E0, 0x0020]], 16, compression=3,
                                                   masks=(0xF800, 0x07E0, 0x001F)))
        write(self.path("bad.bmp"), b"not a picture")
        self.save_png("good.png", 1, 1, [(1, 2, 3)])
        single = self.run_flthost("convert", "565.bmp", "single.png", "--quiet")
        self.assertEqual((single.returncode, single.stdout, single.stderr), (0, "", f"565.bmp: {self.NOTE_565}\n"))
        status, stdout, stderr = self.run_batch("--quiet", "565.bmp", "bad.bmp", "good.png", "out")
        self.assertEqual((status, stdout), (1, []))
        self.assertEqual(stderr, [f"565.bmp: {self.NOTE_565}",
                                  "bad.bmp: not a bitmap file this module reads (FLT_ERR_FORMAT, -9)"])
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["565.bmp", "good.bmp"])

    def slow_inputs(self, count, side):
        picture = slow_picture(side)
        names = [f"slow{i}.bmp" for i in range(count)]
        for name in names:
            picture.save(self.path(name))
        return names

    @native_only
    def test_an_interrupted_batch_leaves_complete_files_and_nothing_else(self):
        names = self.slow_inputs(8, 700)  # each half a second at level 9
        for signal_number in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=signal_number.name):
                process = FLTHOST.start_process("convert", *names, "out", "--format", "png", "--png-level", "9",
                                                "-j", "2", cwd=self.folder, stdout=subprocess.DEVNULL,
                                                stderr=subprocess.DEVNULL)
                # Two files complete, and others under way.
                deadline = time.monotonic() + 30
                while time.monotonic() < deadline and process.poll() is None and len(
                        os.listdir(self.path("out"))) < 2:
                    time.sleep(0.01)
                process.send_signal(signal_number)
                self.assertEqual(process.wait(timeout=60), -signal_number)
                self.assertEqual(self.leftovers(), [])
                written = os.listdir(self.path("out"))
                self.assertTrue(0 < len(written) < len(names), written)
                expected = pixels_of(self.path(names[0]))
                for name in written:
                    self.assertEqual(pixels_of(self.path(os.path.join("out", name))), expected, name)
                    os.remove(self.path(os.path.join("out", name)))

    @native_only
    def test_one_progress_line_counts_the_files_on_a_terminal_after_a_moment(self):
        names = self.slow_inputs(6, 800)
        shown, waited = progress_on_a_terminal(self.folder, ["convert", *names, "out", "--format", "png",
                                                             "--png-level", "9", "-j", "2"], r"\[\d/6\] slow\d.bmp")
        self.assertRegex(shown, r"^\r\[\d/6\] slow\d.bmp")
        self.assertGreater(waited, 0.5)


class MemoryBudgetTest(FlthostCase):
    """Pictures beyond the 33,554,432 pixels flthost once held, small on
    disk, with the peak resident memory held against --memory."""
    BUDGET = 40 * 2 ** 20
    SIDE = 6000  # 36,000,000 pixels

    def setUp(self):
        if PEAK_MEMORY is None:
            self.skipTest("no peak_memory launcher given (the Windows and sanitizer builds)")
        super().setUp()

    def convert_measured(self, *arguments):
        result, peak = FLTHOST.run_measured(PEAK_MEMORY, "convert", *arguments, "--memory", "40M", cwd=self.folder,
                                            environment={"TMPDIR": self.folder})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertLess(peak, self.BUDGET)
        return result

    def test_large_pictures_convert_within_the_budget(self):
        write(self.path("flat.bmp"), flat_rle8_bitmap(self.SIDE, self.SIDE))
        self.convert_measured("flat.bmp", "flat.png")
        with Image.open(self.path("flat.png")) as image:
            self.assertEqual(image.size, (self.SIDE, self.SIDE))
            self.assertEqual(image.convert("RGB").getextrema(), ((200, 200), (100, 100), (50, 50)))
        self.convert_measured("flat.png", "again.png")
        self.convert_measured("flat.bmp", "copy.bmp", "--format", "bmp-rle", "--depth", "4")
        report = json.loads(self.run_flthost("info", "--json", "copy.bmp").stdout)[0]
        self.assertEqual((report["width"], report["height"], report["bitsPerPixel"]), (self.SIDE, self.SIDE, 4))
        self.assertLess(os.path.getsize(self.path("copy.bmp")), 2 ** 20)

    def test_a_batch_holds_the_budget_for_all_its_conversions_together(self):
        # Alone, each conversion keeps its 12 MB of rows in memory, to PNG
        # (one band) and back (a row store): four at once could not under
        # 40 MiB, and do not, sharing it.
        width, height = 2000, 2000
        names = [f"noise{i}" for i in range(4)]
        for i, name in enumerate(names):
            Image.frombytes("RGB", (width, height), noise_pixels(width, height, seed=i)).save(self.path(name + ".bmp"))
        for folder, inputs, options in (("png", [name + ".bmp" for name in names], ["--format", "png", "--png-level", "1"]),
                                        ("bmp", [os.path.join("png", name + ".png") for name in names], [])):
            with self.subTest(output=folder):
                os.mkdir(self.path(folder))
                self.convert_measured(*inputs, folder, "-j", "4", *options)
        for i, name in enumerate(names):
            with Image.open(self.path(os.path.join("bmp", name + ".bmp"))) as image:
                self.assertEqual(image.tobytes(), noise_pixels(width, height, seed=i))

    def test_rows_beyond_the_budget_are_spooled_and_come_back_intact(self):
        width, height = 1500, 4000  # 18 MB at 24 bits: more than 40 MiB leaves for rows
        pixels = noise_pixels(width, height)
        Image.frombytes("RGB", (width, height), pixels).save(self.path("noise.png"), compress_level=1)
        self.convert_measured("noise.png", "noise.bmp")
        self.convert_measured("noise.bmp", "back.png")
        with Image.open(self.path("back.png")) as image:
            self.assertEqual(image.tobytes(), pixels)
        self.assertEqual(self.files(), ["back.png", "noise.bmp", "noise.png"])


def main():
    global FLTHOST, PEAK_MEMORY
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--wine")
    parser.add_argument("--wine-prefix")
    parser.add_argument("--peak-memory")
    options, rest = parser.parse_known_args()
    FLTHOST = Flthost(options.program, options.wine, options.wine_prefix)
    PEAK_MEMORY = os.path.abspath(options.peak_memory) if options.peak_memory else None
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
