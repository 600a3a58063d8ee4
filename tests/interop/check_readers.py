#!/usr/bin/python3
"""Hands the bitmap files that interop_writer makes to independent readers
and compares the pixels each reader decodes with the ones the writer meant.

    check_readers.py INTEROP_WRITER OUTPUT_FOLDER

Readers, run as black boxes: Pillow (in this interpreter), ImageMagick 6
(convert-im6.q16, or a convert that is ImageMagick 6) and netpbm's bmptoppm.
Where a reader is known not to read a variant (READER_LIMITS), its refusal
or its different pixels are reported as a skip with the reason; any other
failure to read, and any pixel that differs, fails. 16-bit files are
compared on the 5 bits per channel they store, since readers widen 5 bits
to 8 in different ways.
"""

import os
import shutil
import subprocess
import sys

# What each reader does differently from the layouts fltSave writes, found
# by trying the reader on altered copies of the files.
RLE4_PAST_THE_WIDTH = (
    "Pillow 9.4 carries the pixels of an RLE4 absolute run that pass the row's width into the "
    "next row; the codes of an odd-width RLE4 row describe one pixel more than the width (the "
    "low half of the row's last byte), so every later row shifts")
FILE_SIZE_ABOVE_LENGTH = (
    "ImageMagick 6 refuses a file whose bfSize is above its length ('improper image header'); "
    "an RLE file's bfSize counts the uncompressed rows, so only files whose codes take more "
    "room than plain rows (the -noise variants) open, with a warning")
OS2V2_TRIPLES = (
    "ImageMagick 6 reads the colour table behind a 64-byte OS/2 2.x header as 3-byte entries; "
    "the layout has 4-byte entries")
OS2V2_SHORT_FIELDS = (
    "netpbm 11.01 takes the width and height of a 64-byte OS/2 2.x header as 16-bit fields "
    "('says height is zero') and its colour entries as 3 bytes; the layout has 32-bit fields "
    "and 4-byte entries")
READER_LIMITS = {
    ("pillow", "rle-4"): RLE4_PAST_THE_WIDTH,
    ("imagemagick", "rle-4"): FILE_SIZE_ABOVE_LENGTH,
    ("imagemagick", "rle-4-even"): FILE_SIZE_ABOVE_LENGTH,
    ("imagemagick", "rle-8"): FILE_SIZE_ABOVE_LENGTH,
    ("imagemagick", "os2v2-1"): OS2V2_TRIPLES,
    ("imagemagick", "os2v2-4"): OS2V2_TRIPLES,
    ("imagemagick", "os2v2-8"): OS2V2_TRIPLES,
    ("netpbm", "os2v2-1"): OS2V2_SHORT_FIELDS,
    ("netpbm", "os2v2-4"): OS2V2_SHORT_FIELDS,
    ("netpbm", "os2v2-8"): OS2V2_SHORT_FIELDS,
    ("netpbm", "os2v2-24"): OS2V2_SHORT_FIELDS,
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


def check(reader, read, name, depth, folder, expected):
    width, height, pixels = expected
    path = os.path.join(folder, name + ".bmp")
    limit = READER_LIMITS.get((reader, name))
    warning = ""
    try:
        got_width, got_height, decoded, warning = read(path)
        if (got_width, got_height) != (width, height):
            problem = "reads it as %d x %d, expected %d x %d" % (got_width, got_height, width, height)
        else:
            difference = first_difference(pixels, decoded, width, depth)
            problem = None if difference is None else "decodes it differently: " + difference
    except Exception as error:  # any way a reader refuses the file
        problem = "cannot read it: %s" % error
    if problem is None:
        note = " (though listed as a reader limit)" if limit is not None else ""
        if warning:
            note += ", warning: " + " / ".join(warning.splitlines())
        return "PASS", "%s reads %s%s" % (reader, name, note)
    if limit is not None:
        return "SKIP", "%s for %s: %s (here it %s)" % (reader, name, limit, problem)
    return "FAIL", "%s on %s: %s" % (reader, name, problem)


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
    for name, depth, _format in variants:
        with open(os.path.join(folder, name + ".ppm"), "rb") as ppm:
            expected = parse_ppm(ppm.read())
        for reader, read in READERS:
            verdict, message = check(reader, read, name, int(depth), folder, expected)
            counts[verdict] += 1
            print("%s %s" % (verdict, message))
    print("%d passed, %d failed, %d skipped" % (counts["PASS"], counts["FAIL"], counts["SKIP"]))
    return 1 if counts["FAIL"] else 0


if __name__ == "__main__":
    sys.exit(main())
