"""End-to-end tests of what flthost reports: the sizes `info` computes in
64 bits beside fltInfo's 32-bit field, standard output that cannot be
written, and --version. The built program runs as a user runs it, natively
or under Wine, in temporary folders.

    test_reports.py PROGRAM --project-version X.Y.Z [--wine WINE --wine-prefix DIR] [unittest options]
"""

import argparse
import json
import os
import struct
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from bitmap_fixtures import file_header, windows_bitmap, write  # noqa: E402
from flthost_runner import Flthost  # noqa: E402

FLTHOST = None
PROJECT_VERSION = None
FULL_DEVICE = "/dev/full"  # every write to it fails with ENOSPC


def setUpModule():
    FLTHOST.start()


def tearDownModule():
    FLTHOST.stop()


def headers_only(width, height, depth, core=False):
    """A bitmap file of headers alone: fltInfo reads no further."""
    if core:
        info = struct.pack("<IHHHH", 12, width, height, 1, depth)
    else:
        info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, depth, 0, 0, 0, 0, 0, 0)
    return file_header(14 + len(info), 14 + len(info)) + info


def wrapped_to_32_bits(width, height, depth):
    """fltInfo's field: ((width * depth + 31) >> 5) * 4 * height modulo 2^32, signed."""
    row_bits = ((width % 2**32) * depth + 31) % 2**32
    value = (row_bits >> 5) * 4 * (height % 2**32) % 2**32
    return value - 2**32 if value >= 2**31 else value


class ReportCase(unittest.TestCase):
    def setUp(self):
        self._folder = tempfile.TemporaryDirectory(prefix="flthost-reports-")
        self.folder = self._folder.name

    def tearDown(self):
        self._folder.cleanup()

    def path(self, name):
        return os.path.join(self.folder, name)

    def run_flthost(self, *arguments, **options):
        return FLTHOST.run(*arguments, cwd=self.folder, **options)


class InfoSizeTest(ReportCase):
    # (file, width, height, depth, core header, size in words, size in JSON)
    CASES = [
        ("wide.bmp", 2147483647, 1, 24, False, "6442450944 bytes uncompressed", 6442450944),
        ("tall.bmp", 1, 2147483647, 24, False, "8589934588 bytes uncompressed", 8589934588),
        ("photo.bmp", 3000000, 2000000, 24, False, "18000000000000 bytes uncompressed", 18000000000000),
        ("deepest.bmp", 2147483647, -2147483648, 32, False, "18446744065119617024 bytes uncompressed",
         18446744065119617024),
        ("core.bmp", 65535, 65535, 24, True, "12884705280 bytes uncompressed", 12884705280),
        ("top-down.bmp", 10, -5, 24, False, "160 bytes uncompressed", 160),
        ("small.bmp", 13, 7, 4, False, "56 bytes uncompressed", 56),
        ("mirrored.bmp", -5, 3, 24, False, "no uncompressed size", None),
    ]

    def test_sizes_are_computed_in_64_bits_beside_the_modules_field(self):
        for name, width, height, depth, core, _, _ in self.CASES:
            write(self.path(name), headers_only(width, height, depth, core))
        names = [case[0] for case in self.CASES]

        text = self.run_flthost("info", *names)
        self.assertEqual((text.returncode, text.stderr), (0, ""))
        reports = json.loads(self.run_flthost("info", "--json", *names).stdout)
        for (name, width, height, depth, _, words, size), line, report in zip(self.CASES, text.stdout.splitlines(),
                                                                             reports):
            with self.subTest(file=name):
                self.assertEqual(line.split(", ")[4], words, line)
                self.assertEqual((report["width"], report["height"], report["bitsPerPixel"]), (width, height, depth))
                self.assertEqual(report["uncompressedSize"], size)
                self.assertEqual(report["fltInfoUncompressedSize32"], wrapped_to_32_bits(width, height, depth))

    def test_a_file_with_pixels_reports_its_size_in_words_and_json(self):
        write(self.path("two.bmp"), windows_bitmap([[0x010203, 0x040506]] * 3, 24, ppm=(2835, 2835)))
        text = self.run_flthost("info", "two.bmp")
        self.assertEqual(text.stdout, "two.bmp: bmp (6), 2 x 3, 24 bits per pixel, compression None, "
                                      "24 bytes uncompressed, 72 x 72 dpi\n")
        report = json.loads(self.run_flthost("info", "--json", "two.bmp").stdout)[0]
        self.assertEqual((report["uncompressedSize"], report["fltInfoUncompressedSize32"]), (24, 24))


class StandardOutputTest(ReportCase):
    def assert_write_error_reported(self, result):
        # The reason is known when the final flush is the write that fails.
        last = result.stderr.splitlines()[-1] if result.stderr else ""
        self.assertRegex(last, r"^flthost: could not write standard output(: No space left on device)?$")

    def test_a_write_error_fails_every_command_that_writes(self):
        write(self.path("a.bmp"), windows_bitmap([[0x010203, 0x040506]], 24))
        commands = [
            ["info", "a.bmp"],
            ["info", "--json", "a.bmp"],
            ["convert", "a.bmp", "a.png"],
            ["demo", "shown"],
            ["--help"],
            ["info", "--help"],
            ["--version"],
        ]
        for arguments in commands:
            with self.subTest(arguments=arguments):
                self.assertEqual(self.run_flthost(*arguments).returncode, 0)
                result = self.run_flthost(*arguments, stdout_path=FULL_DEVICE)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assert_write_error_reported(result)

    def test_other_failures_keep_their_status_and_message(self):
        write(self.path("a.bmp"), windows_bitmap([[0x010203]], 24))
        result = self.run_flthost("info", "a.bmp", "missing.bmp", stdout_path=FULL_DEVICE)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.splitlines()[0],
                         "missing.bmp: the file could not be opened: no such file (FLT_ERR_OPEN, -10)")
        self.assert_write_error_reported(result)

        # Nothing for standard output: nothing more to report.
        missing = self.run_flthost("info", "missing.bmp", stdout_path=FULL_DEVICE)
        self.assertEqual((missing.returncode, missing.stderr),
                         (1, "missing.bmp: the file could not be opened: no such file (FLT_ERR_OPEN, -10)\n"))
        usage = self.run_flthost("frobnicate", stdout_path=FULL_DEVICE)
        self.assertEqual(usage.returncode, 2)
        self.assertNotIn("could not write", usage.stderr)


class VersionTest(ReportCase):
    def test_names_the_project_version_and_the_build(self):
        result = self.run_flthost("--version")
        system = "Windows" if FLTHOST.under_wine else "Linux"
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(result.stdout, f"flthost (bmpfilter) {PROJECT_VERSION}\n32-bit x86 {system} build\n")


def main():
    global FLTHOST, PROJECT_VERSION
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--project-version", required=True)
    parser.add_argument("--wine")
    parser.add_argument("--wine-prefix")
    options, rest = parser.parse_known_args()
    FLTHOST = Flthost(options.program, options.wine, options.wine_prefix)
    PROJECT_VERSION = options.project_version
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
