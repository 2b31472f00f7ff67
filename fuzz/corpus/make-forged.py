#!/usr/bin/env python3
"""Writes the forged files of the readers' regression tests and fuzz seeds.

Each file is small but claims far more than it holds: many resource entries
naming the same bytes, a PNG chunk length of about 2 GB, a progressive JPEG
of 32768 x 2048 pixels, bitmaps of width 0. The files are committed; run this
script again after changing it:  python3 fuzz/corpus/make-forged.py
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(folder, name, data):
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    with open(os.path.join(HERE, folder, name), "wb") as f:
        f.write(data)


# --- PE modules ------------------------------------------------------------

SECTION_RVA = 0x1000
SECTION_FILE_OFFSET = 0x200


class Directory:
    """Lays out a three-level resource directory: tables, data entries, data."""

    def __init__(self):
        self.types = []  # (type id, [(name id, [(language, data entry key)])])
        self.entries = {}  # data entry key -> (blob index, offset, size)
        self.blobs = []

    def blob(self, data):
        self.blobs.append(data)
        return len(self.blobs) - 1

    def entry(self, key, blob, offset=0, size=None):
        if size is None:
            size = len(self.blobs[blob]) - offset
        self.entries[key] = (blob, offset, size)

    def build(self):
        def table_size(count):
            return 16 + 8 * count

        # Tables first (type, then each name table, then each language table).
        offset = table_size(len(self.types))
        name_tables = []
        for _, names in self.types:
            name_tables.append(offset)
            offset += table_size(len(names))
        language_tables = []
        for _, names in self.types:
            for _, languages in names:
                language_tables.append(offset)
                offset += table_size(len(languages))
        entry_offsets = {}
        for key in self.entries:
            entry_offsets[key] = offset
            offset += 16
        blob_offsets = []
        for data in self.blobs:
            offset = (offset + 7) & ~7
            blob_offsets.append(offset)
            offset += len(data)
        out = bytearray(offset)

        def put_table(at, children):
            struct.pack_into("<IIHHHH", out, at, 0, 0, 0, 0, 0, len(children))
            for i, (ident, target) in enumerate(children):
                struct.pack_into("<II", out, at + 16 + 8 * i, ident, target)

        put_table(0, [(t, 0x80000000 | name_tables[i]) for i, (t, _) in enumerate(self.types)])
        language_index = 0
        for i, (_, names) in enumerate(self.types):
            children = []
            for name, _ in names:
                children.append((name, 0x80000000 | language_tables[language_index + len(children)]))
            put_table(name_tables[i], children)
            for _, languages in names:
                put_table(language_tables[language_index],
                          [(lang, entry_offsets[key]) for lang, key in languages])
                language_index += 1
        for key, (blob, start, size) in self.entries.items():
            rva = SECTION_RVA + blob_offsets[blob] + start
            struct.pack_into("<IIII", out, entry_offsets[key], rva, size, 0, 0)
        for data, at in zip(self.blobs, blob_offsets):
            out[at:at + len(data)] = data
        return bytes(out)


def pe_module(section):
    """A minimal 32-bit i386 DLL whose only section holds the resources."""
    raw_size = (len(section) + 0x1FF) & ~0x1FF
    virtual_size = (len(section) + 0xFFF) & ~0xFFF
    dos = bytearray(0x40)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, 0x40)
    coff = struct.pack("<4sHHIIIHH", b"PE\0\0", 0x14C, 1, 0, 0, 0, 0xE0, 0x2102)
    optional = bytearray(0xE0)
    struct.pack_into("<HBB", optional, 0, 0x10B, 14, 0)
    struct.pack_into("<I", optional, 8, raw_size)  # SizeOfInitializedData
    struct.pack_into("<I", optional, 28, 0x10000000)  # ImageBase
    struct.pack_into("<II", optional, 32, 0x1000, 0x200)  # alignments
    struct.pack_into("<HH", optional, 40, 4, 0)  # OS version
    struct.pack_into("<HH", optional, 48, 4, 0)  # subsystem version
    struct.pack_into("<II", optional, 56, SECTION_RVA + virtual_size, SECTION_FILE_OFFSET)
    struct.pack_into("<HH", optional, 68, 2, 0)  # GUI subsystem
    struct.pack_into("<I", optional, 92, 16)  # NumberOfRvaAndSizes
    struct.pack_into("<II", optional, 96 + 2 * 8, SECTION_RVA, len(section))
    header = struct.pack("<8sIIIIIIHHI", b".rsrc", len(section), SECTION_RVA, raw_size,
                         SECTION_FILE_OFFSET, 0, 0, 0, 0, 0x40000040)
    head = bytes(dos) + coff + bytes(optional) + header
    head += bytes(SECTION_FILE_OFFSET - len(head))
    return head + section + bytes(raw_size - len(section))


def shared_data_entries(languages, size):
    """One RCDATA resource in `languages` languages, all naming one data entry."""
    d = Directory()
    d.entry("shared", d.blob(bytes((i * 7) & 0xFF for i in range(size))))
    d.types = [(10, [(1, [(lang, "shared") for lang in range(1, languages + 1)])])]
    return pe_module(d.build())


def overlapping_data_entries(languages, size):
    """One RCDATA resource in `languages` languages, each naming its own data
    entry, whose ranges overlap, each starting 4 bytes after the last."""
    d = Directory()
    blob = d.blob(bytes(size + 4 * languages))
    for lang in range(1, languages + 1):
        d.entry(lang, blob, 4 * lang, size)
    d.types = [(10, [(1, [(lang, lang) for lang in range(1, languages + 1)])])]
    return pe_module(d.build())


def icon_image(side):
    """A 32-bit icon image: info header (height twice), colour rows, mask rows."""
    header = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, 32, 0, 0, 0, 0, 0, 0)
    colors = bytes((x * 8, y * 8, 128, 255)[c] for y in range(side) for x in range(side)
                   for c in range(4))
    mask = bytes(((side + 31) // 32) * 4 * side)
    return header + colors + mask


def icon_group(entries):
    """A group directory whose entries name the given image identifiers."""
    side = 32
    size = len(icon_image(side))
    out = struct.pack("<HHH", 0, 1, len(entries))
    for ident in entries:
        out += struct.pack("<BBBBHHIH", side, side, 0, 0, 1, 32, size, ident)
    return out


def repeated_icon_group(count):
    """An icon group whose `count` entries all name image 1."""
    d = Directory()
    d.entry("image", d.blob(icon_image(32)))
    d.entry("group", d.blob(icon_group([1] * count)))
    d.types = [(3, [(1, [(1033, "image")])]), (14, [(1, [(1033, "group")])])]
    return pe_module(d.build())


def shared_icon_images(count):
    """An icon group naming images 1 to `count`, all of them one data entry."""
    d = Directory()
    d.entry("image", d.blob(icon_image(32)))
    d.entry("group", d.blob(icon_group(list(range(1, count + 1)))))
    d.types = [(3, [(i, [(1033, "image")]) for i in range(1, count + 1)]),
               (14, [(1, [(1033, "group")])])]
    return pe_module(d.build())


# --- Pictures --------------------------------------------------------------

def png_chunk(kind, data, length=None):
    if length is None:
        length = len(data)
    return struct.pack(">I", length) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_huge_chunk_length():
    """A 1 x 1 PNG whose second chunk claims 0x7FFFFFF0 bytes."""
    ihdr = png_chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
    forged = struct.pack(">I", 0x7FFFFFF0) + b"zTXt" + b"Comment\0\0" + bytes(range(190))
    return b"\x89PNG\r\n\x1a\n" + ihdr + forged


def jpeg_segment(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


def jpeg_progressive_huge():
    """A progressive JPEG header of 32768 x 2048 grey pixels and a DC scan
    with almost no data."""
    dqt = jpeg_segment(0xDB, b"\x00" + bytes([1] * 64))
    sof2 = jpeg_segment(0xC2, struct.pack(">BHHB", 8, 2048, 32768, 1) + b"\x01\x11\x00")
    # A DC table with one code of one bit: category 0.
    dht = jpeg_segment(0xC4, b"\x00" + bytes([1] + [0] * 15) + b"\x00")
    sos = jpeg_segment(0xDA, b"\x01\x01\x00\x00\x00\x00")
    return b"\xff\xd8" + dqt + sof2 + dht + sos + bytes(400) + b"\xff\xd9"


def bmp(header):
    pixels = bytes(16)
    offset = 14 + len(header)
    return struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset) + header + pixels


def bmp_zero_width_info():
    return bmp(struct.pack("<IiiHHIIiiII", 40, 0, 4, 1, 24, 0, 0, 0, 0, 0, 0))


def bmp_zero_width_core():
    return bmp(struct.pack("<IHHHH", 12, 0, 4, 1, 24))


def bmp_zero_width_v5():
    info = struct.pack("<IiiHHIIiiII", 124, 0, 4, 1, 32, 3, 0, 0, 0, 0, 0)
    masks = struct.pack("<IIIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0x73524742)
    return bmp(info + masks + bytes(124 - len(info) - len(masks)))


def main():
    write("pe", "shared-data-entries.dll", shared_data_entries(2000, 64 * 1024))
    write("pe", "overlapping-data-entries.dll", overlapping_data_entries(200, 60 * 1024))
    write("pe", "repeated-icon-group.dll", repeated_icon_group(2000))
    write("pe", "shared-icon-images.dll", shared_icon_images(500))
    write("icon", "png-huge-chunk-length.png", png_huge_chunk_length())
    write("icon", "jpeg-progressive-huge.jpg", jpeg_progressive_huge())
    write("icon", "bmp-zero-width-info.bmp", bmp_zero_width_info())
    write("icon", "bmp-zero-width-core.bmp", bmp_zero_width_core())
    write("icon", "bmp-zero-width-v5.bmp", bmp_zero_width_v5())


if __name__ == "__main__":
    main()
