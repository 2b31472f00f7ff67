/*
 * Reads and writes the icon directory records in little-endian order: the 6-byte header, the
 * fields that file and group entries share, and each entry's trailer (a file offset or a resource
 * id). Each entry reader takes its full fixed size before it parses anything, so every field is
 * read inside exactly kSize bytes and the outer reader always moves on by kSize.
 */
#include "icons/IconDirectory.h"

namespace ludexa {

TIconDirHeader TIconDirHeader::Read(ByteReader& r)
{
    TIconDirHeader h;
    h.Reserved = r.u16le();
    h.Type = r.u16le();
    h.Count = r.u16le();
    return h;
}

void TIconDirHeader::Write(ByteWriter& w) const
{
    w.u16le(Reserved);
    w.u16le(Type);
    w.u16le(Count);
}

void TIconEntry::ReadFields(ByteReader& r, bool wordSides)
{
    // Both layouts fill 4 bytes before the planes, either two words or four bytes, so the shared
    // part of every entry is 12 bytes.
    if (wordSides) {
        Width = r.u16le();
        Height = r.u16le();
    } else {
        Width = r.u8();
        Height = r.u8();
        ColorCount = r.u8();
        Reserved = r.u8();
    }
    Planes = r.u16le();
    BitCount = r.u16le();
    BytesInRes = r.u32le();
}

void TIconEntry::WriteFields(ByteWriter& w, bool wordSides) const
{
    if (wordSides) {
        w.u16le(Width);
        w.u16le(Height);
    } else {
        // The sides keep only their low byte, so 256 is written as 0.
        w.u8(static_cast<uint8_t>(Width));
        w.u8(static_cast<uint8_t>(Height));
        w.u8(ColorCount);
        w.u8(Reserved);
    }
    w.u16le(Planes);
    w.u16le(BitCount);
    w.u32le(BytesInRes);
}

TIconFileEntry TIconFileEntry::Read(ByteReader& r)
{
    // Taking all 16 bytes first raises on a short entry before any field is set.
    ByteReader entry(r.bytes(kSize));
    TIconFileEntry e;
    e.ReadFields(entry, false);
    e.ImageOffset = entry.u32le();
    return e;
}

void TIconFileEntry::Write(ByteWriter& w) const
{
    WriteFields(w, false);
    w.u32le(ImageOffset);
}

TIconGroupEntry TIconGroupEntry::Read(ByteReader& r, bool cursorGroup)
{
    // Both layouts come to 14 bytes (12 shared bytes plus the id), so one kSize serves icon groups
    // and cursor groups.
    ByteReader entry(r.bytes(kSize));
    TIconGroupEntry e;
    e.ReadFields(entry, cursorGroup);
    e.Id = entry.u16le();
    return e;
}

void TIconGroupEntry::Write(ByteWriter& w, bool cursorGroup) const
{
    WriteFields(w, cursorGroup);
    w.u16le(Id);
}

} // namespace ludexa
