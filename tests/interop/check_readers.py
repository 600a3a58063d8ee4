#!/usr/bin/python3
"""Hands the bitmap files that interop_writer makes to independent readers
and compares the pixels each reader decodes with the ones the writer meant.

    check_readers.py INTEROP_WRITER OUTPUT_FOLDER

Readers, run as black boxes: Pillow (in this interpreter), ImageMagick 6
(convert-im6.q16, or a convert that is ImageMagick 6) and netpbm's bmptoppm.
Where a reader is known not to read a variant (READER_LIMITS), its refusal
or its different pixels are reported as a skip with the reason and the
hand-made probe file that shows the reader's fault, as long as the reader
misreads that probe too; any other failure to read, and any pixel that
differs, fails. Every file must also state its own lengths truly. 16-bit
files are compared on the 5 bits per channel they store, since readers
widen 5 bits to 8 in different ways.
"""

import os
import shutil
import struct
import subprocess
import sys

# What each reader does differently from the layouts fltSave writes. Each
# limit comes with a probe: a small file made by hand here, by the layout
# alone, with the pixels it must show. A reader is skipped on one of our
# files only while it misreads its probe as well; if it reads the probe
# right, its failure on our file is a failure of ours.


def windows_rle4_file(width, codes, palette):
    """A Windows bitmap of one row, RLE4-coded as `codes` (then end of bitmap)."""
    data = codes + b"\x00\x01"
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    offset = 14 + 40 + len(table)
    return (struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset) +
            struct.pack("<IiiHHIIiiII", 40, width, 1, 1, 4, 2, len(data), 2835, 2835, 0, 0) + table + data)


def os2v2_file(width, depth, palette, row):
    """An OS/2 2.x bitmap of one row behind the full 64-byte header, its
    colour entries 4 bytes each."""
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    offset = 14 + 64 + len(table)
    return (struct.pack("<2sIHHI", b"BM", offset + len(row), 0, 0, offset) +
            struct.pack("<IiiHHIIiiII", 64, width, 1, 1, depth, 0, len(row), 0, 0, 0, 0) + bytes(24) + table + row)


FLT_FMT_BMP_RLE = 84

PROBE_PALETTE = [(16 * i, 255 - 16 * i, (37 * i) % 256) for i in range(16)]
OS2_PALETTE = [(200, 10, 20), (30, 40, 250)]

# name: (reason, probe file bytes, the pixels it shows: width, height, RGB)
LIMITS = {
    "rle4-odd-absolute": (
        "Pillow 9.4 decodes an RLE4 absolute run of an odd number of pixels as one pixel fewer (the "
        "run's last pixel comes out as colour 0); an odd-width row that ends in an absolute run loses "
        "its last pixel",
        windows_rle4_file(3, b"\x00\x03\x12\x30\x00\x00", PROBE_PALETTE),
        (3, 1, bytes(PROBE_PALETTE[1] + PROBE_PALETTE[2] + PROBE_PALETTE[3]))),
    "os2v2-triples": (
        "ImageMagick 6 reads the colour table behind a 64-byte OS/2 2.x header as 3-byte entries; "
        "the layout has 4-byte entries",
        os2v2_file(2, 1, OS2_PALETTE, b"\x40\x00\x00\x00"),
        (2, 1, bytes(OS2_PALETTE[0] + OS2_PALETTE[1]))),
    "os2v2-short-fields": (
        "netpbm 11.01 takes the width and height of a 64-byte OS/2 2.x header as 16-bit fields "
        "('says height is zero') and its colour entries as 3 bytes; the layout has 32-bit fields "
        "and 4-byte entries",
        os2v2_file(1, 24, [], b"\x10\x20\x30\x00"),
        (1, 1, bytes((0x30, 0x20, 0x10)))),
}
READER_LIMITS = {
    ("pillow", "rle-4"): "rle4-odd-absolute",
    ("pillow", "rle-4-noise"): "rle4-odd-absolute",
    ("imagemagick", "os2v2-1"): "os2v2-triples",
    ("imagemagick", "os2v2-4"): "os2v2-triples",
    ("imagemagick", "os2v2-8"): "os2v2-triples",
    ("netpbm", "os2v2-1"): "os2v2-short-fields",
    ("netpbm", "os2v2-4"): "os2v2-short-fields",
    ("netpbm", "os2v2-8"): "os2v2-short-fields",
    ("netpbm", "os2v2-24"): "os2v2-short-fields",
}


def parse_ppm(data):
    """Width, height and RGB bytes of a binary PPM (P6, maxval 255)."""
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not an 8-bit binary PPM: %r %r" % (fields[0], fields[3]))
    width, height = int(fields[1]), int(fields[2])
    pixels = data[at + 1:at + 1 + 3 * width * height]
    if len(pixels) != 3 * width * height:
        raise ValueError("PPM pixel data is short")
    return width, height, pixels


def read_with_pillow(path):
    from PIL import Image
    with Image.open(path) as image:
        image.load()
        rgb = image.convert("RGB")
        return rgb.width, rgb.height, rgb.tobytes(), ""


def imagemagick6():
    for name in ("convert-im6.q16", "convert"):
        program = shutil.which(name)
        if program is None:
            continue
        version = subprocess.run([program, "-version"], capture_output=True, text=True).stdout
        if "ImageMagick 6" in version:
            return program
    return None


def read_with_program(command):
    """The image a command writes as PPM to its standard output. A command
    that complains but still writes a whole image has read the file: its
    complaint (or the warnings it printed) is kept as a warning."""
    result = subprocess.run(command, capture_output=True)
    complaint = result.stderr.decode(errors="replace").strip()
    if not result.stdout:
        raise RuntimeError(complaint or "no image and exit status %d" % result.returncode)
    width, height, pixels = parse_ppm(result.stdout)
    if result.returncode == 0:
        complaint = "\n".join(line for line in complaint.splitlines() if "warning" in line.lower())
    return width, height, pixels, complaint


def read_with_imagemagick(path):
    return read_with_program([imagemagick6(), path, "-depth", "8", "ppm:-"])


def read_with_netpbm(path):
    return read_with_program(["bmptoppm", path])


READERS = [
    ("pillow", read_with_pillow),
    ("imagemagick", read_with_imagemagick),
    ("netpbm", read_with_netpbm),
]


def missing_readers():
    missing = []
    try:
        import PIL  # noqa: F401
    except ImportError:
        missing.append("Pillow (python3-pil) for %s" % sys.executable)
    if imagemagick6() is None:
        missing.append("ImageMagick 6 (imagemagick)")
    if shutil.which("bmptoppm") is None:
        missing.append("bmptoppm (netpbm)")
    return missing


def first_difference(expected, decoded, width, depth):
    """None when the pixels agree, else a description of the first that differs."""
    for i in range(0, len(expected), 3):
        want, got = expected[i:i + 3], decoded[i:i + 3]
        if depth == 16:
            same = all((w >> 3) == (g >> 3) for w, g in zip(want, got))
        else:
            same = want == got
        if not same:
            pixel = i // 3
            return "pixel (%d, %d) from the top: expected RGB %s, got %s" % (
                pixel % width, pixel // width, tuple(want), tuple(got))
    return None


def problem_reading(read, path, expected, depth):
    """None when the reader shows the expected pixels, else what went wrong,
    and any warning it printed."""
    width, height, pixels = expected
    try:
        got_width, got_height, decoded, warning = read(path)
    except Exception as error:  # any way a reader refuses the file
        return "cannot read it: %s" % error, ""
    if (got_width, got_height) != (width, height):
        return "reads it as %d x %d, expected %d x %d" % (got_width, got_height, width, height), warning
    difference = first_difference(pixels, decoded, width, depth)
    return (None if difference is None else "decodes it differently: " + difference), warning


def probe_path(folder, limit):
    """The limit's probe, written into the folder once."""
    path = os.path.join(folder, "probe-%s.bmp" % limit)
    if not os.path.exists(path):
        with open(path, "wb") as probe:
            probe.write(LIMITS[limit][1])
    return path


def check(reader, read, name, depth, folder, expected):
    path = os.path.join(folder, name + ".bmp")
    limit = READER_LIMITS.get((reader, name))
    problem, warning = problem_reading(read, path, expected, depth)
    if problem is None:
        note = " (though listed as a reader limit)" if limit is not None else ""
        if warning:
            note += ", warning: " + " / ".join(warning.splitlines())
        return "PASS", "%s reads %s%s" % (reader, name, note)
    if limit is not None:
        reason, _probe, shows = LIMITS[limit]
        probe = probe_path(folder, limit)
        probe_problem, _ = problem_reading(read, probe, shows, 8)
        if probe_problem is not None:
            return "SKIP", "%s for %s: %s; %s shows it: the reader %s (on %s it %s)" % (
                reader, name, reason, probe, probe_problem, name, problem)
        return "FAIL", "%s on %s: %s (it reads the probe of the limit listed for it, %s, right)" % (
            reader, name, problem, probe)
    return "FAIL", "%s on %s: %s" % (reader, name, problem)


def stated_lengths_problem(path, compression_format):
    """What the file's headers state wrongly about its own lengths: bfSize is
    the file's length; an RLE file's biSizeImage the length of its codes."""
    with open(path, "rb") as file:
        data = file.read()
    file_size, off_bits, header_size = struct.unpack_from("<I4xII", data, 2)
    if file_size != len(data):
        return "bfSize %d, but the file has %d bytes" % (file_size, len(data))
    if compression_format and header_size >= 40:
        image_size = struct.unpack_from("<I", data, 34)[0]
        if image_size != len(data) - off_bits:
            return "biSizeImage %d, but the codes take %d bytes" % (image_size, len(data) - off_bits)
    return None


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    writer, folder = sys.argv[1], sys.argv[2]
    missing = missing_readers()
    if missing:
        print("interop: readers missing (scripts/install-deps.sh installs them): " + ", ".join(missing))
        return 1
    os.makedirs(folder, exist_ok=True)
    if subprocess.run([writer, folder]).returncode != 0:
        print("interop: %s failed to write the files" % writer)
        return 1

    counts = {"PASS": 0, "FAIL": 0, "SKIP": 0}
    with open(os.path.join(folder, "manifest.txt")) as manifest:
        variants = [line.split() for line in manifest if line.strip()]
    if not variants:
        print("interop: the writer listed no files")
        return 1
    for name, depth, fmt in variants:
        with open(os.path.join(folder, name + ".ppm"), "rb") as ppm:
            expected = parse_ppm(ppm.read())
        wrong = stated_lengths_problem(os.path.join(folder, name + ".bmp"), int(fmt) == FLT_FMT_BMP_RLE)
        counts["FAIL" if wrong else "PASS"] += 1
        print("FAIL %s states its lengths wrongly: %s" % (name, wrong) if wrong else
              "PASS %s states its true lengths" % name)
        for reader, read in READERS:
            verdict, message = check(reader, read, name, int(depth), folder, expected)
            counts[verdict] += 1
            print("%s %s" % (verdict, message))
    print("%d passed, %d failed, %d skipped" % (counts["PASS"], counts["FAIL"], counts["SKIP"]))
    return 1 if counts["FAIL"] else 0


if __name__ == "__main__":
    sys.exit(main())
