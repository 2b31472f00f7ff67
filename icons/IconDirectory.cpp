#include "icons/IconDirectory.h"

using ludexa::ByteReader;
using ludexa::ByteWriter;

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

TIconFileEntry TIconFileEntry::Read(ByteReader& r)
{
    ByteReader entry(r.bytes(kSize));
    TIconFileEntry e;
    e.Width = entry.u8();
    e.Height = entry.u8();
    e.ColorCount = entry.u8();
    e.Reserved = entry.u8();
    e.Planes = entry.u16le();
    e.BitCount = entry.u16le();
    e.BytesInRes = entry.u32le();
    e.ImageOffset = entry.u32le();
    return e;
}

void TIconFileEntry::Write(ByteWriter& w) const
{
    w.u8(Width);
    w.u8(Height);
    w.u8(ColorCount);
    w.u8(Reserved);
    w.u16le(Planes);
    w.u16le(BitCount);
    w.u32le(BytesInRes);
    w.u32le(ImageOffset);
}

TIconGroupEntry TIconGroupEntry::Read(ByteReader& r, bool cursorGroup)
{
    ByteReader entry(r.bytes(kSize));
    TIconGroupEntry e;
    if (cursorGroup) {
        e.Width = entry.u16le();
        e.Height = entry.u16le();
    } else {
        e.Width = entry.u8();
        e.Height = entry.u8();
        e.ColorCount = entry.u8();
        e.Reserved = entry.u8();
    }
    e.Planes = entry.u16le();
    e.BitCount = entry.u16le();
    e.BytesInRes = entry.u32le();
    e.Id = entry.u16le();
    return e;
}

void TIconGroupEntry::Write(ByteWriter& w, bool cursorGroup) const
{
    if (cursorGroup) {
        w.u16le(Width);
        w.u16le(Height);
    } else {
        w.u8(static_cast<uint8_t>(Width));
        w.u8(static_cast<uint8_t>(Height));
        w.u8(ColorCount);
        w.u8(Reserved);
    }
    w.u16le(Planes);
    w.u16le(BitCount);
    w.u32le(BytesInRes);
    w.u16le(Id);
}
