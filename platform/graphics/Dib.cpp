/*
 * Converts between the 40-byte little-endian bitmap information header, its blue-green-red colour
 * table and Bitmap objects. BitmapFromDib checks the header, picks a BitmapFormat from the bit
 * count and checks that every padded row is present. It then copies the rows and, for 32-bit bit
 * fields in another order, rescales each pixel into blue, green, red, alpha bytes. DibHeaderFor
 * and WriteColorTable go the other way, describing an existing bitmap for writing.
 */
#include "platform/graphics/Dib.h"

#include <cstdlib>
#include <cstring>

namespace ludexa {

DibHeader DibHeader::Read(ByteReader& r)
{
    DibHeader h;
    h.size = r.u32le();
    h.width = r.i32le();
    h.height = r.i32le();
    h.planes = r.u16le();
    h.bitCount = r.u16le();
    h.compression = r.u32le();
    h.sizeImage = r.u32le();
    h.xPelsPerMeter = r.i32le();
    h.yPelsPerMeter = r.i32le();
    h.clrUsed = r.u32le();
    h.clrImportant = r.u32le();
    return h;
}

DibHeader DibHeader::Read(std::span<const uint8_t> bytes)
{
    ByteReader r(bytes);
    return Read(r);
}

void DibHeader::Write(ByteWriter& w) const
{
    w.u32le(size);
    // Signed fields go out as their two's-complement bit pattern, so a negative top-down height
    // survives a Write followed by a Read.
    w.u32le(static_cast<uint32_t>(width));
    w.u32le(static_cast<uint32_t>(height));
    w.u16le(planes);
    w.u16le(bitCount);
    w.u32le(compression);
    w.u32le(sizeImage);
    w.u32le(static_cast<uint32_t>(xPelsPerMeter));
    w.u32le(static_cast<uint32_t>(yPelsPerMeter));
    w.u32le(clrUsed);
    w.u32le(clrImportant);
}

void DibHeader::WriteAt(std::span<uint8_t> bytes) const
{
    ByteWriter w;
    Write(w);
    std::memcpy(bytes.data(), w.buffer().data(), std::min(bytes.size(), kSize));
}

Palette ReadColorTable(ByteReader& r, size_t count, size_t entrySize)
{
    Palette p;
    p.entries.reserve(std::min<size_t>(count, 256));
    for (size_t i = 0; i < count; ++i) {
        // Every entry is consumed from the reader, even past the 256th, so the reader ends after
        // the whole table. Only the first 256 are kept, with the file's blue, green, red order
        // turned into red, green, blue.
        const auto q = r.bytes(entrySize);
        if (i < 256)
            p.entries.push_back({q[2], q[1], q[0], 0});
    }
    return p;
}

void WriteColorTable(ByteWriter& w, const Palette& palette, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        // Indexes past the palette's end are written as black, so exactly count quads go out
        // whatever the palette size.
        const PaletteEntry e = i < palette.entries.size() ? palette.entries[i] : PaletteEntry{};
        w.u8(e.blue);
        w.u8(e.green);
        w.u8(e.red);
        w.u8(0);
    }
}

Bitmap BitmapFromDib(const DibHeader& h, std::span<const uint8_t> colorTable,
                     std::span<const uint8_t> bits, const uint32_t* masks)
{
    // INT32_MIN has no positive counterpart, so std::abs on it would overflow.
    if (h.width < 0 || h.height == INT32_MIN)
        ByteReader::fail("bad bitmap size");
    const int height = std::abs(h.height);
    const bool bitFields = h.compression == kBiBitFields;
    if (h.compression != kBiRgb && !(bitFields && (h.bitCount == 16 || h.bitCount == 32)))
        ByteReader::fail("unsupported compression");
    BitmapFormat format;
    switch (h.bitCount) {
    case 1:
        format = BitmapFormat::Bits1;
        break;
    case 4:
        format = BitmapFormat::Bits4;
        break;
    case 8:
        format = BitmapFormat::Bits8;
        break;
    case 16:
        // With compression 0, 16 bits maps to Bits15; with bit fields it maps to Bits16. Counts
        // outside the listed cases, such as 2, fail.
        format = bitFields ? BitmapFormat::Bits16 : BitmapFormat::Bits15;
        break;
    case 24:
        format = BitmapFormat::Bits24;
        break;
    case 32:
        format = BitmapFormat::Bits32;
        break;
    default:
        ByteReader::fail("unsupported bit count");
    }
    Bitmap bitmap(h.width, height, format);
    // Stride is the row length the bitmap uses, so the check counts each row's padding too.
    const size_t needed = bitmap.Stride() * size_t(height);
    if (bits.size() < needed)
        ByteReader::fail("pixel rows run past the end");
    if (IsIndexed(format)) {
        ByteReader r(colorTable);
        bitmap.SetPalette(ReadColorTable(r, colorTable.size() / 4));
    }
    if (bitFields && h.bitCount == 16 && masks)
        bitmap.SetColorMasks(masks[0], masks[1], masks[2]);
    // A bitmap without pixels has no buffer to copy into.
    if (needed != 0 && h.height > 0) {
        std::memcpy(bitmap.Bits().data(), bits.data(), needed);
    } else if (needed != 0) {
        for (int y = 0; y < height; ++y)
            std::memcpy(bitmap.Row(y), bits.data() + size_t(y) * bitmap.Stride(), bitmap.Stride());
    }
    // 32-bit bit fields in another order than blue, green, red: reorder.
    if (format == BitmapFormat::Bits32 && bitFields && masks &&
        !(masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF)) {
        for (int y = 0; y < height; ++y) {
            uint8_t* row = bitmap.Row(y);
            for (int x = 0; x < h.width; ++x) {
                uint32_t v;
                std::memcpy(&v, row + 4 * x, 4);
                // q is blue, green, red, alpha. For c = 0 the blue mask masks[2] is read; a zero
                // mask leaves its channel 0, while alpha is always 255.
                uint8_t q[4] = {0, 0, 0, 255};
                for (int c = 0; c < 3; ++c) {
                    const uint32_t m = masks[2 - c];
                    if (m == 0)
                        continue;
                    int shift = 0;
                    // m is non-zero here, so the loop stops at its lowest set bit.
                    while (((m >> shift) & 1) == 0)
                        ++shift;
                    uint32_t value = (v & m) >> shift;
                    uint32_t max = m >> shift;
                    // Rescales the field to 0..255 with rounding. For the 10-bit mask 0x3FF00000,
                    // shift is 20 and max is 1023, and value 512 gives (512 x 255 + 511) / 1023 =
                    // 128.
                    q[c] = static_cast<uint8_t>(max == 0 ? 0
                                                         : (uint64_t(value) * 255 + max / 2) / max);
                }
                std::memcpy(row + 4 * x, q, 4);
            }
        }
    }
    return bitmap;
}

DibHeader DibHeaderFor(const Bitmap& bitmap)
{
    DibHeader h;
    h.width = bitmap.Width();
    h.height = bitmap.Height();
    h.bitCount = static_cast<uint16_t>(bitmap.BitCount());
    h.compression = bitmap.Format() == BitmapFormat::Bits16 ? kBiBitFields : kBiRgb;
    h.sizeImage = static_cast<uint32_t>(bitmap.Bits().size());
    if (IsIndexed(bitmap.Format()))
        h.clrUsed = static_cast<uint32_t>(bitmap.GetPalette().size());
    h.clrImportant = 0;
    return h;
}

} // namespace ludexa
