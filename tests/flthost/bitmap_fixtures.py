"""Files the tests feed to flthost, made without it: PNG images through
Pillow, and bitmap files assembled byte by byte from the published layouts."""

import random
import struct

from PIL import Image


def expand_five_bits(value):
    return (value << 3) | (value >> 2)


def colours_for_depth(depth):
    """Colours an image may use so that `depth` holds it exactly."""
    if depth == 1:
        return [(12, 34, 56), (250, 128, 3)]
    if depth == 4:
        return [(i * 16, 255 - i * 15, (i * 77) % 256) for i in range(16)]
    if depth == 8:
        return [(i, (i * 7) % 256, 255 - i) for i in range(200)]
    if depth == 16:
        return [(expand_five_bits(i % 32), expand_five_bits(i * 7 % 32), expand_five_bits(i * 13 % 32))
                for i in range(600)]
    return [((i * 73) % 256, (i * 151) % 256, (i * 29 + 7) % 256) for i in range(1000)]


def patterned_pixels(width, height, colours):
    """Rows of runs of 1 to 3 equal pixels, and every fourth row one long run,
    so that RLE codes of every kind are written."""
    pixels = []
    for y in range(height):
        run = width if y % 4 == 3 else y % 4 + 1
        pixels.extend(colours[(x // run * 7 + y * 3) % len(colours)] for x in range(width))
    return pixels


def rgb_image(width, height, pixels):
    image = Image.new("RGB", (width, height))
    image.putdata(pixels)
    return image


def pixels_of(path):
    with Image.open(path) as image:
        return list(image.convert("RGB").getdata())


def distinct_colour_image(width, height, count):
    """An image in which the first `count` pixels have distinct colours."""
    pixels = [(i % 256, i // 256 * 40, (i * 37) % 256) for i in range(count)]
    pixels += [pixels[0]] * (width * height - count)
    return rgb_image(width, height, pixels)


# ---- Bitmap files by hand: rows are given top row first, as lists of pixel
# values (palette indices, or packed colours for 16 to 32 bits). ----

def _pack_row(values, depth):
    if depth < 8:
        data = bytearray((len(values) * depth + 7) // 8)
        for x, value in enumerate(values):
            shift = 8 - depth - (x * depth) % 8
            data[x * depth // 8] |= value << shift
    else:
        size = depth // 8
        data = bytearray(b"".join(value.to_bytes(4, "little")[:size] for value in values))
    return bytes(data) + b"\0" * (-len(data) % 4)


def pixel_data(rows, depth):
    return b"".join(_pack_row(row, depth) for row in reversed(rows))


def file_header(total_size, pixel_offset, signature=b"BM"):
    return signature + struct.pack("<IHHI", total_size, 0, 0, pixel_offset)


def windows_bitmap(rows, depth, palette=(), compression=0, masks=None, clr_used=0, ppm=(0, 0), data=None,
                   height=None):
    width = len(rows[0]) if rows else 0
    height = len(rows) if height is None else height
    data = pixel_data(rows, depth) if data is None else data
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    extra = struct.pack("<III", *masks) if masks else b""
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, depth, compression, len(data), ppm[0], ppm[1],
                       clr_used, 0)
    offset = 14 + len(info) + len(table) + len(extra)
    return file_header(offset + len(data), offset) + info + table + extra + data


def core_bitmap(rows, depth, palette=()):
    info = struct.pack("<IHHHH", 12, len(rows[0]), len(rows), 1, depth)
    table = b"".join(bytes((b, g, r)) for r, g, b in palette)
    data = pixel_data(rows, depth)
    offset = 14 + len(info) + len(table)
    return file_header(offset + len(data), offset) + info + table + data


def long_bitmap(rows, depth, palette=(), ppm=(0, 0)):
    info = struct.pack("<IiiHHIIii", 64, len(rows[0]), len(rows), 1, depth, 0, 0, ppm[0], ppm[1])
    info += b"\0" * (64 - len(info))
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    data = pixel_data(rows, depth)
    offset = 14 + len(info) + len(table)
    return file_header(offset + len(data), offset) + info + table + data


def behind_array_header(bitmap):
    """The bitmap as the first element of an OS/2 bitmap array; its pixel
    offset is moved by the 14 bytes of the array header."""
    array_header = b"BA" + struct.pack("<III", 14 + len(bitmap), 0, 0)
    offset = struct.unpack_from("<I", bitmap, 10)[0] + 14
    return array_header + bitmap[:10] + struct.pack("<I", offset) + bitmap[14:]


def write(path, data):
    with open(path, "wb") as file:
        file.write(data)


def flat_rle8_bitmap(width, height, index=1, palette=((10, 20, 30), (200, 100, 50))):
    """An RLE8 bitmap of one colour: runs of 255 pixels, each row ended by an
    end-of-line code and the picture by the end-of-bitmap code. Small on disk
    whatever its size."""
    row = bytearray()
    left = width
    while left > 0:
        run = min(255, left)
        row += bytes((run, index))
        left -= run
    row += b"\0\0"
    data = bytes(row) * height
    data = data[:-2] + b"\0\1"
    table = list(palette) + [(0, 0, 0)] * (256 - len(palette))
    return windows_bitmap([[0] * width], 8, table, compression=1, data=data, height=height)


def noise_pixels(width, height, seed=3):
    """Random colours: pixel data that no compressor shrinks."""
    return random.Random(seed).randbytes(width * height * 3)


def slow_picture(side):
    """Gradients under noise: a picture zlib's highest level takes its time
    over (about a second per million pixels), for tests that must catch a
    conversion in the middle."""
    gradient = Image.linear_gradient("L").resize((side, side))
    noise = Image.effect_noise((side, side), 6)
    return Image.merge("RGB", (gradient, noise, gradient.transpose(Image.Transpose.ROTATE_90)))
