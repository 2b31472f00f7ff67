/*
 * Reads the IHDR chunk of a resource's bytes to report width, height and a pixel format, decodes
 * the bytes into a picture, and registers the PNG item class. Every query parses the data afresh,
 * so nothing is cached between calls. Data without a readable header report 0 for both sizes and
 * Device as the format.
 */
#include "resources/ResourcePNG.h"

#include "platform/graphics/Png.h"
#include "platform/io/ByteReader.h"

namespace ludexa {

namespace {

// The IHDR chunk right after the 8-byte signature: width, height (big-endian),
// bit depth, colour type.
struct PngHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t bitDepth = 0;
    uint8_t colorType = 0;
};

// Needs 26 bytes: the 8-byte signature, a 4-byte chunk length, the 4-byte chunk type, then 4+4+1+1
// bytes of fields. Only the type name IHDR at offset 12 is checked, not the signature bytes.
std::optional<PngHeader> ReadPngHeader(std::span<const uint8_t> b)
{
    if (b.size() < 26 || b[12] != 'I' || b[13] != 'H' || b[14] != 'D' || b[15] != 'R')
        return std::nullopt;
    ByteReader r(b);
    r.seek(16);
    PngHeader header;
    header.width = r.u32be();
    header.height = r.u32be();
    header.bitDepth = r.u8();
    header.colorType = r.u8();
    return header;
}

char Upper(uint8_t c)
{
    // ASCII-only upper-casing; 32 is the distance from 'a' to 'A', and every other byte passes
    // through unchanged.
    return static_cast<char>((c >= 'a' && c <= 'z') ? c - 32 : c);
}

} // namespace

bool TPngResourceDetails::AcceptsData(size_t, std::span<const uint8_t> b)
{
    return b.size() >= 4 && Upper(b[1]) == 'P' && Upper(b[2]) == 'N' && Upper(b[3]) == 'G';
}

int TPngResourceDetails::ImageWidth() const
{
    const auto h = ReadPngHeader(Data.Span());
    // Clamped so that a stored width above the int range, such as 0x80000000, becomes 0x7FFFFFFF
    // instead of a negative int.
    return h ? static_cast<int>(std::min<uint32_t>(h->width, 0x7FFFFFFF)) : 0;
}

int TPngResourceDetails::ImageHeight() const
{
    const auto h = ReadPngHeader(Data.Span());
    return h ? static_cast<int>(std::min<uint32_t>(h->height, 0x7FFFFFFF)) : 0;
}

TPixelFormat TPngResourceDetails::PixelFormat() const
{
    const auto h = ReadPngHeader(Data.Span());
    if (!h)
        return TPixelFormat::Device;
    // The colour type picks the family and the bit depth picks the size: grey at depth 16 falls to
    // Bits24, and a palette at depth 2 gives Bits4.
    const uint8_t depth = h->bitDepth;
    switch (h->colorType) {
    case 3: // palette
        return depth == 1   ? TPixelFormat::Bits1
               : depth <= 4 ? TPixelFormat::Bits4
                            : TPixelFormat::Bits8;
    case 0: // grey
        return depth == 1   ? TPixelFormat::Bits1
               : depth <= 4 ? TPixelFormat::Bits4
               : depth == 8 ? TPixelFormat::Bits8
                            : TPixelFormat::Bits24;
    case 4: // grey with alpha
    case 6: // colour with alpha
        return TPixelFormat::Bits32;
    // Covers colour type 2 and also any type value not listed above.
    default: // colour
        return TPixelFormat::Bits24;
    }
}

void TPngResourceDetails::ToPicture(Picture& picture)
{
    PngGraphic png;
    try {
        png.LoadFromStream(Data.Span());
    } catch (...) {
        // Undecodable data give an empty picture, never an error.
    }
    // Runs even when loading threw, so the picture is replaced whether or not decoding succeeded.
    picture.Assign(&png);
}

void InitializeResourcePNG()
{
    RegisterDetailsClass(DetailsClass<TPngResourceDetails>());
}

void FinalizeResourcePNG()
{
    UnregisterDetailsClass(DetailsClass<TPngResourceDetails>());
}

} // namespace ludexa
