#pragma once

// The directory of an icon or cursor file, and the one an icon or cursor
// group resource holds: a header, then one entry an image. Each record has
// one reader and one writer; they raise FormatError when the bytes are cut
// short.

#include "platform/io/ByteReader.h"

#include <cstddef>
#include <cstdint>

namespace ludexa {

// 6 bytes: reserved (0), type (1 icon, 2 cursor), entry count.
struct TIconDirHeader {
    uint16_t Reserved = 0;
    uint16_t Type = 1;
    uint16_t Count = 0;

    static constexpr size_t kSize = 6;
    static TIconDirHeader Read(ByteReader& reader);
    void Write(ByteWriter& writer) const;
};

// What file and group entries both say of an image: width and height (a
// byte each, 0 for 256 and more; 16-bit words in a cursor group, which has
// no colour count or reserved byte), colour count (0 for 256 and more),
// reserved, planes and bit count (a cursor file's hotspot X and Y), the
// image's size in bytes.
struct TIconEntry {
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint8_t ColorCount = 0;
    uint8_t Reserved = 0;
    uint16_t Planes = 0;
    uint16_t BitCount = 0;
    uint32_t BytesInRes = 0;

  protected:
    void ReadFields(ByteReader& reader, bool wordSides);
    void WriteFields(ByteWriter& writer, bool wordSides) const;
};

// 16 bytes of a file: the entry, then the image's offset in the file.
struct TIconFileEntry : TIconEntry {
    uint32_t ImageOffset = 0;

    static constexpr size_t kSize = 16;
    static TIconFileEntry Read(ByteReader& reader);
    void Write(ByteWriter& writer) const;
};

// 14 bytes of a group: the entry, then the image resource's identifier.
struct TIconGroupEntry : TIconEntry {
    uint16_t Id = 0;

    static constexpr size_t kSize = 14;
    static TIconGroupEntry Read(ByteReader& reader, bool cursorGroup);
    void Write(ByteWriter& writer, bool cursorGroup) const;
};

} // namespace ludexa
