#!/usr/bin/env python3
"""Writes fuzz seeds for the icon and version readers (run again only to change them):

icon/png-256-and-dibs.ico      16 x 16 4-bit, 32 x 32 8-bit and 48 x 48 32-bit DIB images
                               and a 256 x 256 PNG image whose entry says 0 x 0, 32 bits
version/no-fixed-part-keys.bin a version block without a fixed part, 100 keys
"""
import os
import struct
import zlib

here = os.path.dirname(os.path.abspath(__file__))


def png(side):
    # RGBA, left half opaque red, right half transparent.
    row = b"\x00" + b"\xff\x00\x00\xff" * (side // 2) + b"\x00\x00\x00\x00" * (side - side // 2)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * side, 9)) + chunk(b"IEND", b""))


def dib(side, bits):
    # Info header with doubled height, colour table, colour rows, mask rows.
    header = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, bits, 0, 0, 0, 0, 0, 0)
    table = b"".join(struct.pack("<BBBB", 16 * i % 256, 255 - i, 7 * i % 256, 0)
                     for i in range(1 << bits)) if bits <= 8 else b""
    rows = bytes((x * 37 + y) % 256 for y in range(side) for x in range(((side * bits + 31) // 32) * 4))
    mask = b"\xc0\x00\x00\x00" * (side * ((side + 31) // 32))
    return header + table + rows + mask


def icon_file(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for width, height, colors, bits, data in images:
        out += struct.pack("<BBBBHHII", width, height, colors, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b"".join(image[-1] for image in images)


def block(key, kind, value, value_length, children=()):
    # wLength, wValueLength, wType, key, padding, value, padded children.
    out = struct.pack("<HHH", 0, value_length, kind) + key.encode("utf-16-le") + b"\0\0"
    out += b"\0" * (-len(out) % 4) + value
    for child in children:
        out += b"\0" * (-len(out) % 4) + child
    return struct.pack("<H", len(out)) + out[2:]


def write(name, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)


write("icon/png-256-and-dibs.ico", icon_file([
    (16, 16, 16, 0, dib(16, 4)), (32, 32, 0, 8, dib(32, 8)), (48, 48, 0, 32, dib(48, 32)),
    (0, 0, 0, 32, png(256))]))

strings = [block("K%04d" % i, 1, ("v%04d" % i).encode("utf-16-le") + b"\0\0", 6) for i in range(100)]
write("version/no-fixed-part-keys.bin",
      block("VS_VERSION_INFO", 0, b"", 0,
            [block("StringFileInfo", 1, b"", 0, [block("040904B0", 1, b"", 0, strings)])]))
