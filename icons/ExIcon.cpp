/*
 * Parses and writes icon and cursor directories, keeps each image as its raw bytes (a DIB whose
 * stored height covers colour and mask rows, or a PNG kept byte for byte), and decodes those bytes
 * into colour and mask bitmaps for drawing. TExIconCursor holds shared image records and the index
 * of the current one; edits do not change a record in place but copy it (UnshareCurrent) or swap
 * in a new one (ReplaceCurrent), so objects that share records through Assign keep theirs.
 * Changing size or palette re-renders the current image from itself through AssignFromGraphic,
 * which rebuilds its DIB bytes. A cursor image's bytes start with four hotspot bytes, which cursor
 * files keep in the directory entry instead.
 */
#include "icons/ExIcon.h"

#include "icons/IconDirectory.h"
#include "platform/errors/Errors.h"
#include "platform/graphics/Png.h"
#include "platform/io/ByteReader.h"
#include "platform/io/File.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ludexa {

namespace {

constexpr char kInvalidIconOrCursor[] = "Invalid Icon or Cursor";
constexpr char kInvalidCursor[] = "Invalid cursor";
constexpr char kInvalidPixelFormat[] = "Pixel Format Not Valid for Icons or Cursors";
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

[[noreturn]] void InvalidIconOrCursor()
{
    throw EInvalidGraphic(kInvalidIconOrCursor);
}

// Cursor images begin with four hotspot bytes, so their DIB or PNG data starts at offset 4; icon
// data starts at 0.
size_t HeaderOffset(const TExIconImage& image)
{
    return image.IsIcon ? 0 : 4;
}

// The DIB depth that shows a PNG image of this bit depth and colour type
// (0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGB with alpha).
TPixelFormat PngPixelFormat(uint8_t depth, uint8_t colorType)
{
    // E.g. an 8-bit palette PNG gives Bits8, 2-bit grey Bits4, 16-bit grey Bits24; grey with
    // alpha, RGB with alpha and any unknown colour type give Bits32.
    if (colorType == 2)
        return TPixelFormat::Bits24;
    if (colorType == 0 || colorType == 3) {
        if (depth == 1)
            return TPixelFormat::Bits1;
        if (depth == 2 || depth == 4)
            return TPixelFormat::Bits4;
        if (depth == 8)
            return TPixelFormat::Bits8;
        return TPixelFormat::Bits24; // 16-bit grey
    }
    return TPixelFormat::Bits32;
}

uint64_t MaskRowBytes(int64_t width)
{
    // Mask rows hold one bit per pixel padded to 32 bits: width 32 needs 4 bytes a row, width 48
    // needs 8.
    return ((uint64_t(std::llabs(width)) + 31) / 32) * 4;
}

// Where the parts of an image's bytes lie; every part checked to be there.
struct ImageLayout {
    // The header as stored, its height covering both colour and mask rows.
    DibHeader header;
    size_t headerOffset = 0;
    size_t tableOffset = 0; // colour table or masks
    size_t bitsOffset = 0;  // colour rows
    size_t maskOffset = 0;  // mask rows
    size_t maskSize = 0;
    int width = 0;
    int height = 0; // the real height
};

ImageLayout LayoutOf(const TExIconImage& image)
{
    if (!image.MemoryImage)
        InvalidIconOrCursor();
    const std::vector<uint8_t>& bytes = *image.MemoryImage;
    ImageLayout l;
    l.headerOffset = HeaderOffset(image);
    if (bytes.size() < l.headerOffset + DibHeader::kSize)
        InvalidIconOrCursor();
    l.header = DibHeader::Read(std::span(bytes).subspan(l.headerOffset));
    // Called only to refuse a bit count and compression it does not know.
    DIBPixelFormat(l.header);
    // The stored height must be at least 2, since it covers colour and mask rows; a stored height
    // of 1 halves to 0 and is refused.
    if (l.header.width <= 0 || l.header.height <= 0 || l.header.height / 2 == 0)
        InvalidIconOrCursor();
    const TDIBSizes sizes = DIBSizes(l.header, true);
    l.width = l.header.width;
    l.height = l.header.height / 2;
    // E.g. a 32x32 4-bit icon (stored height 64) needs kSize + 64 bytes of header and table, 16 x
    // 32 = 512 of colour rows and 4 x 32 = 128 of mask rows; the sums are 64-bit so huge header
    // values cannot wrap past the size check.
    const uint64_t mask = MaskRowBytes(l.width) * uint64_t(l.height);
    const uint64_t total = l.headerOffset + sizes.InfoSize + sizes.BitsSize + mask;
    if (sizes.InfoSize < DibHeader::kSize || total > bytes.size())
        InvalidIconOrCursor();
    // The table starts right after the fixed header; the colour rows start after InfoSize, which
    // also covers the colour table or the three masks.
    l.tableOffset = l.headerOffset + DibHeader::kSize;
    l.bitsOffset = static_cast<size_t>(l.headerOffset + sizes.InfoSize);
    l.maskOffset = static_cast<size_t>(l.bitsOffset + sizes.BitsSize);
    l.maskSize = static_cast<size_t>(mask);
    return l;
}

// The colour and mask bitmaps of an image, at its real size.
struct ImageBitmaps {
    Bitmap color;
    Bitmap mask;
};

// A PNG image decoded by the graphics layer; its mask marks the pixels whose
// alpha is 0.
ImageBitmaps PngBitmapsOf(const TExIconImage& image)
{
    ImageBitmaps out;
    out.color = DecodePng(std::span(*image.MemoryImage).subspan(HeaderOffset(image)));
    // Alpha is read below as the fourth byte of each 4-byte pixel, so an alpha image in another
    // format is converted to 32 bits first.
    if (out.color.HasAlpha() && out.color.Format() != BitmapFormat::Bits32) {
        out.color = out.color.ConvertTo(BitmapFormat::Bits32);
        out.color.SetHasAlpha(true);
    }
    out.mask = MakeMonochromeBitmap(out.color.Width(), out.color.Height());
    if (out.color.HasAlpha())
        for (int y = 0; y < out.color.Height(); ++y)
            for (int x = 0; x < out.color.Width(); ++x)
                if (out.color.Row(y)[4 * x + 3] == 0)
                    out.mask.SetRawPixel(x, y, 1);
    return out;
}

ImageBitmaps BitmapsOf(const TExIconImage& image)
{
    if (ImageIsPng(image))
        return PngBitmapsOf(image);
    // DIB bytes are checked by LayoutOf, then decoded at the real height, half the stored one.
    const ImageLayout l = LayoutOf(image);
    const std::vector<uint8_t>& bytes = *image.MemoryImage;
    DibHeader h = l.header;
    h.height = l.height;
    const std::span<const uint8_t> all(bytes);
    const auto table = all.subspan(l.tableOffset, l.bitsOffset - l.tableOffset);
    // Defaults, replaced when the header carries masks of its own.
    uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
    // Masks are read from the table when a header without a colour table has a compression whose
    // low two bits are not both clear.
    const bool bitFields = DIBColorCount(h) == 0 && (h.compression & 3) != 0;
    if (bitFields) {
        ByteReader r(table);
        for (uint32_t& m : masks)
            m = r.u32le();
    }
    ImageBitmaps out;
    try {
        DibHeader colorHeader = h;
        // Only 16-bit images keep bitfields; every other depth is decoded as uncompressed RGB,
        // with the colour table passed only when no masks were read.
        if (h.bitCount == 16)
            colorHeader.compression = bitFields ? kBiBitFields : kBiRgb;
        else
            colorHeader.compression = kBiRgb;
        out.color = BitmapFromDib(colorHeader, bitFields ? std::span<const uint8_t>() : table,
                                  all.subspan(l.bitsOffset, l.maskOffset - l.bitsOffset), masks);
    } catch (const FormatError&) {
        InvalidIconOrCursor();
    }
    out.mask = MakeMonochromeBitmap(l.width, l.height);
    // The stored mask rows are copied byte for byte into the monochrome bitmap's bits.
    std::memcpy(out.mask.Bits().data(), bytes.data() + l.maskOffset, l.maskSize);
    return out;
}

// 256 colours do not fit the entry's byte and are written as 0.
uint8_t DirectoryColorCount(TPixelFormat pixelFormat)
{
    return static_cast<uint8_t>(PixelFormatColors(pixelFormat));
}

// The entry of a PNG image holds its depth, as Windows writes it; a DIB entry
// keeps the bit count of the file form (0 for 1 and 4 bits).
uint16_t DirectoryBitCount(TPixelFormat pixelFormat)
{
    if (pixelFormat == TPixelFormat::Bits1 || pixelFormat == TPixelFormat::Bits4)
        return 0;
    return static_cast<uint16_t>(PixelFormatBits(pixelFormat));
}

} // namespace

bool IsPngImage(std::span<const uint8_t> bytes)
{
    // Only the fixed 8-byte signature at the start is checked.
    return bytes.size() >= sizeof kPngSignature &&
           std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes.begin());
}

// After the signature, the header chunk: length 13, "IHDR", width and height
// (32 bits, big-endian), bit depth, colour type, then three method bytes.
TPngImageInfo PngImageInfo(std::span<const uint8_t> bytes)
{
    if (!IsPngImage(bytes))
        InvalidIconOrCursor();
    TPngImageInfo info;
    try {
        ByteReader r(bytes);
        r.skip(sizeof kPngSignature);
        const uint32_t length = r.u32be();
        const auto type = r.bytes(4);
        const uint32_t width = r.u32be();
        const uint32_t height = r.u32be();
        const uint8_t depth = r.u8();
        const uint8_t colorType = r.u8();
        const uint8_t ihdr[4] = {'I', 'H', 'D', 'R'};
        // Sides above the int range are refused so the casts below stay positive; a FormatError
        // from the reader becomes the invalid-icon error.
        if (length != 13 || !std::equal(type.begin(), type.end(), std::begin(ihdr)) || width == 0 ||
            height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
            InvalidIconOrCursor();
        info.Width = static_cast<int>(width);
        info.Height = static_cast<int>(height);
        // Only the depth and colour type bytes are read; the three method bytes are not checked.
        info.PixelFormat = PngPixelFormat(depth, colorType);
    } catch (const FormatError&) {
        InvalidIconOrCursor();
    }
    return info;
}

uint8_t DirectorySide(int side)
{
    // E.g. 32 stays 32; 256 or more is written as 0, which readers take from the image's own
    // header.
    return side >= 256 ? 0 : static_cast<uint8_t>(side);
}

int DIBColorCount(const DibHeader& header)
{
    // Above 8 bits there is no colour table; a set clrUsed counts, capped to the int range; else 1
    // << bitCount, e.g. 256 for 8 bits.
    if (header.bitCount > 8)
        return 0;
    if (header.clrUsed != 0)
        return static_cast<int>(std::min<uint32_t>(header.clrUsed, 0x7FFFFFFF));
    return 1 << header.bitCount;
}

TPixelFormat DIBPixelFormat(const DibHeader& header)
{
    switch (header.bitCount) {
    case 1:
        return TPixelFormat::Bits1;
    case 4:
        return TPixelFormat::Bits4;
    case 8:
        return TPixelFormat::Bits8;
    case 24:
        return TPixelFormat::Bits24;
    case 32:
        return TPixelFormat::Bits32;
    case 16:
        // For 16 bits, uncompressed means Bits15 and bitfields Bits16; any other compression, or
        // any other depth, is refused.
        if (header.compression == kBiRgb)
            return TPixelFormat::Bits15;
        if (header.compression == kBiBitFields)
            return TPixelFormat::Bits16;
        break;
    default:
        break;
    }
    throw EInvalidGraphic(kInvalidPixelFormat);
}

TDIBSizes DIBSizes(const DibHeader& header, bool halfHeight)
{
    TDIBSizes s;
    const int colors = DIBColorCount(header);
    // Each table entry is 4 bytes; a header with no colours whose compression has either low bit
    // set carries three 4-byte masks instead.
    s.InfoSize = DibHeader::kSize + 4 * uint64_t(colors);
    if (colors == 0 && (header.compression & 3) != 0)
        s.InfoSize = DibHeader::kSize + 12;
    // Rows are padded to 32 bits: a 32-pixel 4-bit row is 16 bytes, so a stored 32x64 icon halved
    // to 32 rows gives 512 bytes.
    const uint64_t rowBytes =
        ((uint64_t(std::llabs(header.width)) * header.bitCount + 31) / 32) * 4;
    uint64_t height = uint64_t(std::llabs(int64_t(header.height)));
    if (halfHeight)
        height /= 2;
    s.BitsSize = rowBytes * height;
    return s;
}

std::optional<Palette> DIBPalette(std::span<const uint8_t> info)
{
    const DibHeader header = DibHeader::Read(info);
    const int colors = DIBColorCount(header);
    if (colors == 0)
        return std::nullopt;
    // A count of 1 (clrUsed 1, or a bit count of 0) gives the fixed black-and-white palette.
    if (colors == 1)
        return Palette2();
    // A colour table cut short gives the colours that are there.
    ByteReader table(info);
    table.skip(DibHeader::kSize);
    // At most 256 entries, and never more than the bytes after the header hold.
    return ReadColorTable(table, std::min<size_t>({size_t(colors), 256, table.remaining() / 4}));
}

const Palette& Palette2()
{
    // Black then white; built once and shared by every caller.
    static const Palette palette{0x300, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
    return palette;
}

void TExIconImage::ReleaseHandles()
{
    // Drops the cached palette so the next GetPalette reads it from the bytes again.
    Palette.reset();
    PaletteMade = false;
}

DibHeader ImageHeader(const TExIconImage& image)
{
    const size_t at = HeaderOffset(image);
    if (!image.MemoryImage || image.MemoryImage->size() < at + DibHeader::kSize)
        InvalidIconOrCursor();
    return DibHeader::Read(std::span(*image.MemoryImage).subspan(at));
}

bool ImageIsPng(const TExIconImage& image)
{
    const size_t at = HeaderOffset(image);
    // A cursor's bytes must reach past the hotspot before the signature is checked.
    return image.MemoryImage && image.MemoryImage->size() > at &&
           IsPngImage(std::span(*image.MemoryImage).subspan(at));
}

TExIconCursor::TExIconCursor(bool isIcon, int width, int height, TPixelFormat pixelFormat)
    : isIcon_(isIcon)
{
    // The first image has a size and format but no bytes, so the object counts as empty until
    // something is loaded or assigned.
    auto image = std::make_shared<TExIconImage>();
    image->IsIcon = isIcon;
    image->Width = width;
    image->Height = height;
    image->PixelFormat = pixelFormat;
    images_.push_back(std::move(image));
}

std::shared_ptr<TExIconImage> TExIconCursor::Image(int index) const
{
    if (index < 0 || index >= ImageCount())
        throw ERangeError();
    return images_[size_t(index)];
}

void TExIconCursor::SetCurrentImage(int index)
{
    if (index < 0 || index >= ImageCount())
        throw ERangeError();
    // Selecting the current image again raises no change notification.
    if (index == currentImage_)
        return;
    currentImage_ = index;
    Changed();
}

TExIconImage& TExIconCursor::Current() const
{
    if (currentImage_ < 0 || currentImage_ >= ImageCount())
        InvalidIconOrCursor();
    return *images_[size_t(currentImage_)];
}

TExIconImage& TExIconCursor::UnshareCurrent()
{
    TExIconImage& current = Current();
    // Always copies, even when nothing else shares the record, so a change never reaches an image
    // another object holds.
    auto copy = std::make_shared<TExIconImage>(current);
    images_[size_t(currentImage_)] = copy;
    return *copy;
}

void TExIconCursor::ReplaceCurrent(std::shared_ptr<TExIconImage> image)
{
    // Called for its check only: it raises when there is no current image.
    Current();
    images_[size_t(currentImage_)] = std::move(image);
}

std::vector<std::shared_ptr<TExIconImage>>
TExIconCursor::ReadDirectory(std::span<const uint8_t> stream, bool cursorFile) const
{
    ByteReader r(stream);
    TIconDirHeader header;
    try {
        header = TIconDirHeader::Read(r);
    } catch (const FormatError&) {
        InvalidIconOrCursor();
    }
    // Cursor files need type 2; other streams must carry type 1 exactly when this object is an
    // icon.
    if (cursorFile && header.Type != 2)
        throw EInvalidGraphic(kInvalidCursor);
    if (!cursorFile && (header.Type == 1) != isIcon_)
        InvalidIconOrCursor();

    // The colour count and reserved byte are not read: the header says it better.
    std::vector<std::shared_ptr<TExIconImage>> images;
    std::vector<TIconFileEntry> entries;
    try {
        // All entries are read before any image, since images may lie at any offset in the stream.
        for (uint16_t i = 0; i < header.Count; ++i) {
            const TIconFileEntry& e = entries.emplace_back(TIconFileEntry::Read(r));
            auto image = std::make_shared<TExIconImage>();
            image->IsIcon = isIcon_;
            image->Width = e.Width;
            image->Height = e.Height;
            images.push_back(std::move(image));
        }
    } catch (const FormatError&) {
        InvalidIconOrCursor();
    }
    for (size_t i = 0; i < images.size(); ++i) {
        const TIconFileEntry& e = entries[i];
        // Offsets from 2^31 up are refused as out of range; fits then checks that offset and size
        // lie inside the stream.
        if (e.ImageOffset >= 0x80000000u)
            throw ERangeError();
        if (!r.fits(e.ImageOffset, e.BytesInRes))
            InvalidIconOrCursor();
        std::vector<uint8_t> bytes;
        if (cursorFile) {
            // A cursor file's entry holds the hotspot the image's bytes begin with.
            ByteWriter hotspot;
            // The entry's planes and bit-count fields hold the hotspot's X and Y, which become the
            // image's first four bytes.
            hotspot.u16le(e.Planes);
            hotspot.u16le(e.BitCount);
            bytes = hotspot.take();
        }
        const auto data = stream.subspan(e.ImageOffset, e.BytesInRes);
        bytes.insert(bytes.end(), data.begin(), data.end());
        TExIconImage& image = *images[i];
        image.MemoryImage = std::move(bytes);
        const size_t at = HeaderOffset(image);
        if (ImageIsPng(image)) {
            // Kept byte for byte; its own header gives the size, also for
            // the 256-pixel images whose entry says 0.
            const TPngImageInfo info = PngImageInfo(std::span(*image.MemoryImage).subspan(at));
            image.Width = info.Width;
            image.Height = info.Height;
            image.PixelFormat = info.PixelFormat;
            continue;
        }
        if (image.MemoryImage->size() < at + DibHeader::kSize)
            InvalidIconOrCursor();
        // The image-size field is recomputed by whoever needs it.
        std::memset(image.MemoryImage->data() + at + 20, 0, 4);
        // The DIB's pixel format comes from its header, not the entry; LayoutOf then refuses an
        // image whose parts run past its bytes.
        image.PixelFormat = DIBPixelFormat(ImageHeader(image));
        LayoutOf(image); // every part of the image is there
    }
    return images;
}

void TExIconCursor::LoadFromStream(std::span<const uint8_t> stream)
{
    // ReadDirectory returns the images rather than storing them, so a stream that fails to read
    // leaves the current images untouched.
    images_ = ReadDirectory(stream, false);
    currentImage_ = 0;
    Changed();
}

std::vector<uint8_t> TExIconCursor::WriteDirectory(bool cursorFile) const
{
    // The directory's count field is 16 bits.
    if (images_.size() > 65535)
        throw ERangeError();
    const size_t count = images_.size();
    ByteWriter w;
    TIconDirHeader header;
    header.Type = isIcon_ ? 1 : 2;
    header.Count = static_cast<uint16_t>(count);
    header.Write(w);
    // Image data follows the header and every entry, in image order; offset tracks where each
    // image's bytes will start.
    uint64_t offset = TIconDirHeader::kSize + TIconFileEntry::kSize * count;
    for (const auto& image : images_) {
        if (!image->MemoryImage)
            InvalidIconOrCursor();
        const TPixelFormat pf = image->PixelFormat;
        if (pf == TPixelFormat::Device || pf == TPixelFormat::Bits15 || pf == TPixelFormat::Custom)
            InvalidIconOrCursor();
        const std::vector<uint8_t>& bytes = *image->MemoryImage;
        uint64_t size = bytes.size();
        // Cursor files drop the four hotspot bytes from the data and store them in the entry
        // instead.
        if (cursorFile) {
            if (bytes.size() < 4)
                InvalidIconOrCursor();
            size -= 4;
        } else if (!ImageIsPng(*image) && (image->Width > 255 || image->Height > 255 ||
                                           image->Width < 0 || image->Height < 0)) {
            // A DIB icon over 255 pixels a side cannot be described by its entry; PNG images may
            // be larger and get a side of 0.
            throw ERangeError();
        }
        // Every offset must fit the 32-bit entry field, so data ending past 0xFFFFFFFF is refused.
        if (offset + size > 0xFFFFFFFFu)
            throw ERangeError();
        TIconFileEntry e;
        e.Width = DirectorySide(image->Width);
        e.Height = DirectorySide(image->Height);
        e.ColorCount = DirectoryColorCount(pf);
        if (cursorFile) {
            ByteReader hotspot(bytes); // X, Y
            e.Planes = hotspot.u16le();
            e.BitCount = hotspot.u16le();
        } else {
            e.Planes = 1;
            e.BitCount = DirectoryBitCount(pf);
        }
        e.BytesInRes = static_cast<uint32_t>(size);
        e.ImageOffset = static_cast<uint32_t>(offset);
        e.Write(w);
        offset += size;
    }
    // Data is written in the same order as the entries, so each image lands at the offset computed
    // above.
    for (const auto& image : images_)
        w.bytes(std::span(*image->MemoryImage).subspan(cursorFile ? 4 : 0));
    return w.take();
}

void TExIconCursor::SaveToStream(std::vector<uint8_t>& stream) const
{
    // Appends the icon form of the directory, each image's bytes written whole.
    const std::vector<uint8_t> bytes = WriteDirectory(false);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
}

void TExIconCursor::Assign(const Graphic* source)
{
    // Another icon or cursor's records are shared, not copied; later edits copy them first through
    // UnshareCurrent or ReplaceCurrent.
    if (auto* other = dynamic_cast<const TExIconCursor*>(source)) {
        transparentColor_ = other->transparentColor_;
        images_ = other->images_;
        currentImage_ = other->currentImage_;
        Changed();
        return;
    }
    // A null source empties the current image: same size and format, no bytes.
    if (!source) {
        const TExIconImage& current = Current();
        auto image = std::make_shared<TExIconImage>();
        image->IsIcon = current.IsIcon;
        image->Width = current.Width;
        image->Height = current.Height;
        image->PixelFormat = current.PixelFormat;
        ReplaceCurrent(std::move(image));
        Changed();
        return;
    }
    AssignFromGraphic(*source);
}

void TExIconCursor::AssignTo(BitmapGraphic& dest) const
{
    dest.SetBitmap(ToBitmap());
    dest.SetTransparentColor(transparentColor_);
    dest.SetTransparent(true);
}

Bitmap TExIconCursor::ToBitmap() const
{
    // Filled with the transparent colour first, so wherever Draw leaves pixels untouched they read
    // as that colour.
    Bitmap bitmap(std::max(0, Width()), std::max(0, Height()), BitmapFormat::Bits24);
    bitmap.Fill(transparentColor_);
    Canvas canvas(bitmap);
    Draw(canvas, canvas.ClipRect());
    return bitmap;
}

void TExIconCursor::AssignFromGraphic(const Graphic& source)
{
    const TExIconImage& current = Current();
    const int width = current.Width, height = current.Height;

    // The rendered colours: in the format the image's palette asks for, else
    // in its pixel format.
    const std::optional<Palette>& palette = current.Palette;
    // E.g. a 16-colour palette gives Bits4 and a 200-colour one Bits8; without a usable palette
    // the image's own pixel format decides.
    BitmapFormat format = BitmapFormatOf(current.PixelFormat);
    if (palette && palette->size() > 0 && palette->size() <= 256)
        format = palette->size() <= 2    ? BitmapFormat::Bits1
                 : palette->size() <= 16 ? BitmapFormat::Bits4
                                         : BitmapFormat::Bits8;
    Bitmap render(width, height, format);
    if (IsIndexed(format)) {
        // An indexed render without a palette of its own gets a default one for its depth.
        if (palette && !palette->entries.empty())
            render.SetPalette(*palette);
        else
            render.SetPalette(format == BitmapFormat::Bits1   ? Palette2()
                              : format == BitmapFormat::Bits4 ? StandardPalette16()
                                                              : Palette256());
    }
    render.SetHasAlpha(format == BitmapFormat::Bits32);
    {
        Canvas canvas(render);
        source.Draw(canvas, {0, 0, width, height});
    }

    // The mask: pixels of the source's transparent colour (its alpha, when it
    // has alpha) become set bits, fitted to the image's size.
    Bitmap maskSource = source.ToBitmap();
    // A source of another size is resized to fit, and an empty one becomes a blank 32-bit bitmap
    // of the image's size.
    if (maskSource.Width() != width || maskSource.Height() != height)
        maskSource = maskSource.Empty() ? Bitmap(width, height, BitmapFormat::Bits32)
                                        : ResizeNearest(maskSource, width, height);
    // Black unless the source is a bitmap or icon graphic that names its own transparent colour.
    Color transparent = kBlack;
    if (auto* bitmap = dynamic_cast<const BitmapGraphic*>(&source))
        transparent = bitmap->TransparentColor();
    else if (auto* icon = dynamic_cast<const TExIconCursor*>(&source))
        transparent = icon->TransparentColor();
    const bool alphaMask = maskSource.HasAlpha();
    // A 32-bit image keeps partial alpha, so only alpha 0 is masked; lower depths mask everything
    // below half, e.g. alpha 100 is masked for an 8-bit image but kept for a 32-bit one.
    const uint8_t alphaLimit = format == BitmapFormat::Bits32 ? 1 : 128;
    Bitmap mask = MakeMonochromeBitmap(width, height);
    std::vector<uint8_t> quads(size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        maskSource.ReadRow(y, 0, width, quads.data());
        for (int x = 0; x < width; ++x) {
            const uint8_t* q = &quads[size_t(x) * 4];
            const bool set =
                alphaMask ? q[3] < alphaLimit : MakeColor(q[2], q[1], q[0]) == transparent;
            if (set)
                mask.SetRawPixel(x, y, 1);
        }
    }

    // Blacken what the mask hides, so the icon's colour (XOR) part adds
    // nothing there.
    const uint32_t black =
        IsIndexed(format) ? uint32_t(render.GetPalette().NearestIndex(0, 0, 0)) : 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (mask.RawPixel(x, y))
                render.SetRawPixel(x, y, black);

    DibHeader h;
    h.width = width;
    h.height = height;
    h.bitCount = static_cast<uint16_t>(render.BitCount());
    h.compression = format == BitmapFormat::Bits16 ? kBiBitFields : kBiRgb;
    // E.g. an 8-bit render records 256 colours and a 1-bit one 2; other depths record none.
    h.clrUsed = IsIndexed(format) ? uint32_t(1) << render.BitCount() : 0;
    ByteWriter w;
    // A cursor keeps its previous four hotspot bytes, or four zeros when there were none.
    if (!isIcon_) {
        const auto& old = current.MemoryImage;
        if (old && old->size() >= 4)
            w.bytes(std::span(*old).first(4));
        else
            w.zeros(4);
    }
    DibHeader stored = h;
    // The stored height covers colour and mask rows, e.g. 64 for a 32-pixel-high image.
    stored.height = height * 2;
    stored.Write(w);
    // Above 8 bits DIBColorCount gives 0, so only 16-bit images write anything here, their three
    // masks.
    if (format == BitmapFormat::Bits16)
        for (uint32_t m : render.ColorMasks())
            w.u32le(m);
    else
        WriteColorTable(w, render.GetPalette(), size_t(DIBColorCount(h)));
    w.bytes(render.Bits());
    w.bytes(mask.Bits());

    auto image = std::make_shared<TExIconImage>();
    image->IsIcon = isIcon_;
    image->MemoryImage = w.take();
    image->Width = width;
    image->Height = height;
    image->PixelFormat = PixelFormatOf(format);
    // PaletteMade false makes GetPalette read the palette again from the new bytes.
    image->PaletteMade = false;
    ReplaceCurrent(std::move(image));
    Changed();
}

void TExIconCursor::ReleaseImages()
{
    images_.clear();
}

bool TExIconCursor::Empty() const
{
    return currentImage_ < 0 || currentImage_ >= ImageCount() || !Current().MemoryImage;
}

int TExIconCursor::Width() const
{
    // Without a current image the size reads 0.
    return currentImage_ >= 0 && currentImage_ < ImageCount() ? Current().Width : 0;
}

int TExIconCursor::Height() const
{
    return currentImage_ >= 0 && currentImage_ < ImageCount() ? Current().Height : 0;
}

void TExIconCursor::RerenderCurrent(std::shared_ptr<TExIconImage> previous)
{
    try {
        // The current record is already the copy with the new size or palette but still the old
        // bytes, so the old picture is drawn into the new size.
        AssignFromGraphic(*this);
    } catch (...) {
        // On failure the record from before the change goes back, so the object is as it was.
        images_[size_t(currentImage_)] = std::move(previous);
        throw;
    }
}

void TExIconCursor::SetWidth(int width)
{
    // With no current image, a width of 0 returns here and any other width raises from images_.at.
    if (width == Width())
        return;
    // Kept so RerenderCurrent can put it back.
    const auto previous = images_.at(size_t(currentImage_));
    UnshareCurrent().Width = width;
    RerenderCurrent(previous);
}

void TExIconCursor::SetHeight(int height)
{
    if (height == Height())
        return;
    const auto previous = images_.at(size_t(currentImage_));
    UnshareCurrent().Height = height;
    RerenderCurrent(previous);
}

bool TExIconCursor::HasAlpha() const
{
    return !Empty() && Current().PixelFormat == TPixelFormat::Bits32;
}

std::optional<Palette> TExIconCursor::GetPalette() const
{
    if (currentImage_ < 0 || currentImage_ >= ImageCount())
        return std::nullopt;
    TExIconImage& image = Current();
    // Read once from the bytes and cached in the record, which other objects may share; PNG images
    // and formats without colours are not read.
    if (!image.PaletteMade && image.MemoryImage) {
        if (PixelFormatColors(image.PixelFormat) != 0 && !ImageIsPng(image))
            image.Palette = DIBPalette(std::span(*image.MemoryImage).subspan(HeaderOffset(image)));
        image.PaletteMade = true;
    }
    return image.Palette;
}

void TExIconCursor::SetPalette(const std::optional<Palette>& palette)
{
    const size_t n = palette ? palette->size() : 0;
    // E.g. 2 colours give Bits1, 16 Bits4, 200 Bits8; none, or more than 256, give Device, which
    // only clears the palette.
    const TPixelFormat format = n == 0     ? TPixelFormat::Device
                                : n <= 2   ? TPixelFormat::Bits1
                                : n <= 16  ? TPixelFormat::Bits4
                                : n <= 256 ? TPixelFormat::Bits8
                                           : TPixelFormat::Device;
    const auto previous = images_.at(size_t(currentImage_));
    TExIconImage& image = UnshareCurrent();
    image.Palette.reset();
    if (format == TPixelFormat::Device) {
        // The palette is dropped without re-rendering, and the pixel format stays as it was.
        image.PaletteMade = true;
        return;
    }
    image.PixelFormat = format;
    image.Palette = *palette;
    image.PaletteMade = true;
    RerenderCurrent(previous);
}

void TExIconCursor::Draw(Canvas& canvas, const Rect& rect) const
{
    if (Empty())
        return;
    // The image is decoded anew from its bytes on every draw.
    const ImageBitmaps bitmaps = BitmapsOf(Current());
    // A 32-bit image whose alpha bytes are used is blended with them; older
    // 32-bit images (all alpha 0) are drawn through their mask.
    if (AlphaUsed(bitmaps.color)) {
        Bitmap color = bitmaps.color;
        color.SetHasAlpha(true);
        canvas.AlphaBlend(rect, color);
        return;
    }
    canvas.StretchDrawMasked(rect, bitmaps.color, bitmaps.mask);
}

std::vector<uint8_t> TExIconCursor::SaveToClipboardFormat() const
{
    const TExIconImage& image = Current();
    if (ImageIsPng(image)) {
        // The decoded image as a 32-bit DIB with its mask.
        const ImageBitmaps bitmaps = PngBitmapsOf(image);
        const Bitmap color = bitmaps.color.ConvertTo(BitmapFormat::Bits32);
        DibHeader h;
        h.width = color.Width();
        // The clipboard DIB states the real height, not the doubled stored one, and holds colour
        // rows then mask rows.
        h.height = color.Height();
        h.bitCount = 32;
        ByteWriter w;
        h.Write(w);
        w.bytes(color.Bits());
        w.bytes(bitmaps.mask.Bits());
        return w.take();
    }
    const ImageLayout l = LayoutOf(image);
    // Copies from the header to the end of the mask rows, leaving out a cursor's hotspot bytes,
    // then writes back the real height, e.g. 32 for a stored 64.
    std::vector<uint8_t> out(image.MemoryImage->begin() + static_cast<ptrdiff_t>(l.headerOffset),
                             image.MemoryImage->begin() +
                                 static_cast<ptrdiff_t>(l.maskOffset + l.maskSize));
    DibHeader h = l.header;
    h.height = l.height;
    h.WriteAt(out);
    return out;
}

void TExIconCursor::LoadFromClipboardFormat(std::span<const uint8_t> data)
{
    // No data leaves the image as it is.
    if (data.empty())
        return;
    if (data.size() < DibHeader::kSize)
        InvalidIconOrCursor();
    DibHeader h = DibHeader::Read(data);
    const TPixelFormat pixelFormat = DIBPixelFormat(h);
    if (h.width <= 0 || h.height <= 0)
        InvalidIconOrCursor();
    // Here the header's height is the real one, so nothing is halved.
    const TDIBSizes sizes = DIBSizes(h, false);
    const uint64_t base = sizes.InfoSize + sizes.BitsSize;
    // Mask rows are padded to 32 bits like every DIB row.
    const uint64_t mask = MaskRowBytes(h.width) * uint64_t(h.height);
    // E.g. a 32x32 1-bit image needs kSize + 8 bytes of header and two table entries plus 128
    // bytes of rows; a mask that is not all there is written as zeros instead.
    if (base > data.size())
        InvalidIconOrCursor();
    ByteWriter w;
    // A cursor's bytes get four zero bytes for the hotspot before the header.
    if (!Current().IsIcon)
        w.zeros(4);
    const size_t at = w.size();
    w.bytes(data.first(static_cast<size_t>(base)));
    if (data.size() >= base + mask)
        w.bytes(data.subspan(static_cast<size_t>(base), static_cast<size_t>(mask)));
    else
        w.zeros(static_cast<size_t>(mask));
    auto image = std::make_shared<TExIconImage>();
    image->IsIcon = Current().IsIcon;
    image->Width = h.width;
    image->Height = h.height;
    image->PixelFormat = pixelFormat;
    image->MemoryImage = w.take();
    // The stored header doubles the height to cover the mask rows and is written at the header's
    // place, after any hotspot.
    h.height *= 2;
    h.WriteAt(std::span(*image->MemoryImage).subspan(at));
    ReplaceCurrent(std::move(image));
    Changed();
}

// A new icon is an empty 32x32 16-colour image.
TExIcon::TExIcon() : TExIconCursor(true, 32, 32, TPixelFormat::Bits4) {}

// A new cursor is an empty 32x32 two-colour image.
TExCursor::TExCursor() : TExIconCursor(false, 32, 32, TPixelFormat::Bits1) {}

void TExCursor::LoadFromCursorFile(std::span<const uint8_t> file)
{
    // Entries are read as cursor-file entries, their hotspot moved into each image's first four
    // bytes; a failed read leaves the current images untouched.
    images_ = ReadDirectory(file, true);
    currentImage_ = 0;
    Changed();
}

std::vector<uint8_t> TExCursor::SaveToCursorFile() const
{
    return WriteDirectory(true);
}

void TExCursor::LoadFromFile(const std::filesystem::path& path)
{
    LoadFromCursorFile(ReadFileBytes(path));
}

void TExCursor::SaveToFile(const std::filesystem::path& path) const
{
    WriteFileAtomic(path, SaveToCursorFile());
}

uint32_t TExCursor::Hotspot() const
{
    // The hotspot is 0 when there is no image or its bytes are shorter than four.
    if (Empty() || Current().MemoryImage->size() < 4)
        return 0;
    ByteReader hotspot(*Current().MemoryImage);
    // Read as one little-endian 32-bit value, X in the low 16 bits and Y in the high: X 5, Y 10
    // give 0x000A0005.
    return hotspot.u32le();
}

} // namespace ludexa
