/*
 * Decodes BMP files into a Bitmap, encodes a Bitmap back into a BMP file, and wraps a Bitmap as a
 * picture graphic. Decode reads the file header, then either a core header or an information
 * header with any masks, then the colour table. It then runs its own run-length decoder or hands
 * the header, a rebuilt colour table and the pixel bits to BitmapFromDib. DecodeBmp turns the
 * reader's FormatError into EInvalidGraphic. BitmapGraphic keeps bitmap_ and an optional
 * transparent colour, and calls Changed() after every edit that takes effect.
 */
#include "platform/graphics/Bmp.h"

#include "platform/errors/Errors.h"
#include "platform/graphics/Dib.h"

#include <cstdlib>
#include <cstring>

namespace ludexa {
namespace {

constexpr char kInvalidBitmap[] = "Bitmap image is not valid";
// Compression value for bit fields with an alpha mask; once its four masks are read it is treated
// as kBiBitFields.
constexpr uint32_t kBiAlphaBitFields = 6;

// Run-length encoded rows, bottom-up: pairs (count, index) repeat an index
// (RLE4: two alternating nibbles); (0, 0) ends a row, (0, 1) ends the bitmap,
// (0, 2, dx, dy) moves the position, (0, n) is followed by n literal pixels
// padded to a 16-bit boundary. Pixels never reached stay index 0.
void DecodeRle(ByteReader r, Bitmap& bitmap, bool rle4)
{
    const int width = bitmap.Width(), height = bitmap.Height();
    int x = 0, y = 0; // y counts from the bottom row
    // Writes only inside the bitmap but always advances x, so pixels past the width are dropped
    // rather than wrapped. It flips y because rows are stored top-down.
    auto put = [&](uint32_t index) {
        if (x < width && y < height)
            bitmap.SetRawPixel(x, height - 1 - y, index);
        ++x;
    };
    // Each code takes at least two bytes; decoding also stops once every row has been passed.
    while (y < height && r.remaining() >= 2) {
        const uint8_t count = r.u8();
        const uint8_t value = r.u8();
        if (count > 0) {
            for (int i = 0; i < count; ++i)
                put(rle4 ? ((i & 1) ? value & 0x0F : value >> 4) : value);
            continue;
        }
        if (value == 0) {
            x = 0, ++y;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            // A delta moves right by dx and up by dy rows, because y counts from the bottom.
            x += r.u8();
            y += r.u8();
        } else {
            // Literal bytes: RLE4 packs two pixels per byte, so 5 pixels take 3 bytes. An odd byte
            // count is followed by one pad byte, e.g. RLE8 with 3 pixels reads 3 bytes and skips
            // 1.
            const size_t bytes = rle4 ? (size_t(value) + 1) / 2 : value;
            const auto literal = r.bytes(bytes);
            for (int i = 0; i < value; ++i)
                put(rle4 ? ((i & 1) ? literal[i / 2] & 0x0F : literal[i / 2] >> 4) : literal[i]);
            if (bytes & 1)
                r.skip(1);
        }
    }
    // A stream that stops without its end marker keeps what was decoded, as
    // the system's decoder does.
}

Bitmap Decode(std::span<const uint8_t> file)
{
    ByteReader r(file);
    if (r.u8() != 'B' || r.u8() != 'M')
        ByteReader::fail("not a bitmap");
    r.skip(8); // file size and reserved words: often wrong, never needed
    const uint32_t offBits = r.u32le();
    // Remembered so that DibHeader::Read can reread the whole header, and so that whatever follows
    // the header can be found at headerStart + headerSize.
    const size_t headerStart = r.position();
    const uint32_t headerSize = r.u32le();

    DibHeader h;
    uint32_t masks[4] = {0, 0, 0, 0};
    bool hasMasks = false;
    size_t entrySize = 4;
    if (headerSize == 12) {
        // BITMAPCOREHEADER: 16-bit width and height, planes, bit count.
        h.size = 12;
        h.width = r.u16le();
        h.height = r.i16le();
        h.planes = r.u16le();
        h.bitCount = r.u16le();
        // Core headers store colour table entries as 3 bytes instead of 4.
        entrySize = 3;
    } else {
        if (headerSize < 40 || headerSize > 1024)
            ByteReader::fail("unknown header size");
        r.seek(headerStart);
        h = DibHeader::Read(r);
        if (headerSize >= 52) {
            // Version 2 and later headers carry the masks themselves.
            for (int i = 0; i < (headerSize >= 56 ? 4 : 3); ++i)
                masks[i] = r.u32le();
            hasMasks = true;
        }
        // Skips any header fields not read here; for a 124-byte header the next read starts at
        // headerStart + 124.
        r.seek(headerStart + headerSize);
        // A 40-byte header with bit-fields compression stores its masks right after the header:
        // three masks, or four for the alpha variant.
        if (!hasMasks && (h.compression == kBiBitFields || h.compression == kBiAlphaBitFields)) {
            for (int i = 0; i < (h.compression == kBiAlphaBitFields ? 4 : 3); ++i)
                masks[i] = r.u32le();
            hasMasks = true;
        }
    }
    if (h.compression == kBiAlphaBitFields)
        h.compression = kBiBitFields;
    // Planes 0 is accepted as well as 1.
    if (h.planes != 1 && h.planes != 0)
        ByteReader::fail("bad planes");
    if (h.width == 0 || h.height == 0)
        ByteReader::fail("a bitmap without pixels");

    size_t colors = 0;
    if (h.bitCount <= 8) {
        const size_t full = size_t(1) << h.bitCount;
        // clrUsed counts only below the full size. An 8-bit file with clrUsed 16 reads 16 entries;
        // with 0 or 300 it reads 256. Above 8 bits no table is read.
        colors = h.clrUsed != 0 && h.clrUsed < full ? h.clrUsed : full;
    }
    const Palette palette = ReadColorTable(r, colors, entrySize);
    // The pixel bits start where the file header says, when that is a place
    // inside the file after the headers; otherwise right after the table.
    const size_t bitsStart =
        offBits >= r.position() && offBits < file.size() ? offBits : r.position();
    const auto bits = file.subspan(bitsStart);

    if (h.compression == kBiRle8 || h.compression == kBiRle4) {
        const bool rle4 = h.compression == kBiRle4;
        // Run-length bitmaps must be bottom-up (positive height), with 4 bits for RLE4 and 8 for
        // RLE8.
        if (h.bitCount != (rle4 ? 4 : 8) || h.height <= 0 || h.width < 0)
            ByteReader::fail("bad run-length bitmap");
        Bitmap bitmap(h.width, h.height, rle4 ? BitmapFormat::Bits4 : BitmapFormat::Bits8);
        bitmap.SetPalette(palette);
        DecodeRle(ByteReader(bits), bitmap, rle4);
        return bitmap;
    }
    // A negative height marks top-down rows, so the size cap uses its absolute value.
    if (!BitmapSizeAllowed(h.width, int64_t(std::abs(int64_t(h.height)))))
        throw EInvalidGraphic("Bitmap size " + std::to_string(h.width) + " x " +
                              std::to_string(h.height) + " is too large");
    // The palette is rewritten as a table for BitmapFromDib, so 3-byte core entries reach it in
    // the same form as 4-byte ones.
    ByteWriter table;
    WriteColorTable(table, palette, palette.size());
    Bitmap bitmap = BitmapFromDib(h, table.buffer(), bits, hasMasks ? masks : nullptr);
    if (bitmap.Format() == BitmapFormat::Bits32) {
        // An alpha mask says so; a plain 32-bit file has alpha when any of its
        // fourth bytes is set (writers that ignore alpha leave them 0).
        bool alpha = hasMasks && masks[3] != 0;
        // Masks from a 52-byte or larger header are read even for kBiRgb, so such files are still
        // scanned. The scan stops at the first nonzero fourth byte.
        if (!hasMasks || h.compression == kBiRgb) {
            for (int y = 0; y < bitmap.Height() && !alpha; ++y)
                for (int x = 0; x < bitmap.Width() && !alpha; ++x)
                    alpha = bitmap.Row(y)[4 * x + 3] != 0;
        }
        bitmap.SetHasAlpha(alpha);
    }
    return bitmap;
}

} // namespace

Bitmap DecodeBmp(std::span<const uint8_t> file)
{
    try {
        // The size-cap EInvalidGraphic is not a FormatError, so it passes through unchanged.
        return Decode(file);
    } catch (const FormatError&) {
        throw EInvalidGraphic(kInvalidBitmap);
    }
}

std::vector<uint8_t> EncodeBmp(const Bitmap& bitmap)
{
    const DibHeader h = DibHeaderFor(bitmap);
    // An indexed bitmap with an empty palette is written with a full table of 2^bits entries.
    const size_t colors = IsIndexed(bitmap.Format())
                              ? (bitmap.GetPalette().size() ? bitmap.GetPalette().size()
                                                            : size_t(1) << bitmap.BitCount())
                              : 0;
    const size_t masks = bitmap.Format() == BitmapFormat::Bits16 ? 12 : 0;
    // 14-byte file header, information header, 12 bytes of masks for 16-bit, and 4 bytes per
    // colour. For 8-bit with 256 colours and the 40-byte header this gives 14 + 40 + 1024 = 1078.
    const size_t offBits = 14 + DibHeader::kSize + masks + 4 * colors;
    ByteWriter w;
    w.u8('B');
    w.u8('M');
    w.u32le(static_cast<uint32_t>(offBits + bitmap.Bits().size()));
    w.u32le(0);
    w.u32le(static_cast<uint32_t>(offBits));
    h.Write(w);
    if (masks)
        for (uint32_t m : bitmap.ColorMasks())
            w.u32le(m);
    WriteColorTable(w, bitmap.GetPalette(), colors);
    w.bytes(bitmap.Bits());
    return w.take();
}

std::unique_ptr<Graphic> BitmapGraphic::Clone() const
{
    return std::make_unique<BitmapGraphic>(*this);
}

void BitmapGraphic::SetWidth(int width)
{
    SetSize(width, bitmap_.Height());
}

void BitmapGraphic::SetHeight(int height)
{
    SetSize(bitmap_.Width(), height);
}

void BitmapGraphic::SetSize(int width, int height)
{
    // Same size: nothing is rebuilt and Changed() is not raised.
    if (width == bitmap_.Width() && height == bitmap_.Height())
        return;
    Bitmap resized(width, height, bitmap_.Format());
    resized.SetPalette(bitmap_.GetPalette());
    resized.SetColorMasks(bitmap_.ColorMasks()[0], bitmap_.ColorMasks()[1],
                          bitmap_.ColorMasks()[2]);
    resized.SetHasAlpha(bitmap_.HasAlpha());
    // Copies raw values (palette indexes for indexed formats) of the overlap only; new area stays
    // as the Bitmap constructor leaves it.
    for (int y = 0; y < std::min(height, bitmap_.Height()); ++y)
        for (int x = 0; x < std::min(width, bitmap_.Width()); ++x)
            resized.SetRawPixel(x, y, bitmap_.RawPixel(x, y));
    bitmap_ = std::move(resized);
    Changed();
}

void BitmapGraphic::SetPalette(const std::optional<Palette>& palette)
{
    // Ignored for a missing palette or a non-indexed format.
    if (!palette || !IsIndexed(bitmap_.Format()))
        return;
    bitmap_.SetPalette(*palette);
    Changed();
}

void BitmapGraphic::Draw(Canvas& canvas, const Rect& rect) const
{
    if (bitmap_.Empty())
        return;
    // Alpha takes precedence over the transparent-colour key.
    if (bitmap_.HasAlpha())
        canvas.AlphaBlend(rect, bitmap_);
    else if (Transparent())
        canvas.StretchDrawTransparent(rect, bitmap_, TransparentColor());
    else
        canvas.StretchDraw(rect, bitmap_);
}

void BitmapGraphic::LoadFromStream(std::span<const uint8_t> stream)
{
    bitmap_ = DecodeBmp(stream);
    Changed();
}

void BitmapGraphic::SaveToStream(std::vector<uint8_t>& stream) const
{
    const auto bytes = EncodeBmp(bitmap_);
    // Appends to the stream rather than replacing it.
    stream.insert(stream.end(), bytes.begin(), bytes.end());
}

void BitmapGraphic::Assign(const Graphic* source)
{
    if (auto* other = dynamic_cast<const BitmapGraphic*>(source)) {
        bitmap_ = other->bitmap_;
        transparentColor_ = other->transparentColor_;
    } else {
        // Other graphic kinds go through ToBitmap and keep this graphic's own transparentColor_; a
        // null source leaves an empty bitmap.
        bitmap_ = source ? source->ToBitmap() : Bitmap();
    }
    Changed();
}

void BitmapGraphic::SetFormat(BitmapFormat format)
{
    if (format == bitmap_.Format())
        return;
    bitmap_ = bitmap_.ConvertTo(format);
    Changed();
}

Color BitmapGraphic::TransparentColor() const
{
    if (transparentColor_)
        return *transparentColor_;
    if (bitmap_.Empty())
        return kBlack;
    // Row Height() - 1 is the bottom row, since rows are addressed top-down.
    return bitmap_.GetPixel(0, bitmap_.Height() - 1);
}

void BitmapGraphic::SetTransparentColor(Color color)
{
    transparentColor_ = color;
    Changed();
}

} // namespace ludexa
