/*
 * Implements the DIB-layout bitmap: format helpers, size caps, per-pixel access and whole-row
 * conversion to and from blue-green-red-alpha quads. GetPixel, SetPixel, Fill and ConvertTo all go
 * through ReadRow and WriteRow, so any conversion decodes to quads and then encodes. Bit-field
 * formats decode each channel through its mask. Indexed formats look colours up in the palette on
 * read and search it for the nearest entry on write. Row(y) maps the top-down y onto the bottom-up
 * storage.
 */
#include "platform/graphics/Bitmap.h"

#include "platform/errors/Errors.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ludexa {
namespace {

// One colour channel of a 16-bit (or other bit-field) pixel.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    // shift is the mask's lowest set bit and bits the count of set bits above it: 0x07E0 gives
    // shift 5 and 6 bits. A zero mask yields a channel that reads and writes 0.
    explicit Channel(uint32_t m) : mask(m)
    {
        if (m == 0)
            return;
        shift = std::countr_zero(m);
        bits = std::popcount(m >> shift);
    }
    uint8_t Decode(uint32_t value) const
    {
        if (bits == 0)
            return 0;
        const uint32_t v = (value & mask) >> shift;
        // Wide channels keep their top 8 bits. Narrow ones scale with rounding: at 5 bits, 31
        // gives (31*255+15)/31 = 255 and 16 gives 4095/31 = 132.
        if (bits >= 8)
            return static_cast<uint8_t>(v >> (bits - 8));
        const uint32_t max = (1u << bits) - 1;
        return static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
    uint32_t Encode(uint8_t value) const
    {
        if (bits == 0)
            return 0;
        // Encoding truncates instead of rounding, so at 5 bits 130 encodes to 16, which decodes
        // back as 132.
        const uint32_t v =
            bits >= 8 ? uint32_t(value) << (bits - 8) : uint32_t(value) >> (8 - bits);
        return (v << shift) & mask;
    }
};

// Red, green and blue masks of a 5-5-5 word; the constructor installs them for Bits15.
constexpr std::array<uint32_t, 3> kMasks555{0x7C00, 0x03E0, 0x001F};

// Remembers the last colour mapped to a palette index: runs of equal colours
// are the common case when writing into indexed bitmaps.
struct NearestCache {
    const Palette& palette;
    // No 24-bit key can equal this value, so the first lookup always searches the palette.
    uint32_t lastColor = 0xFFFFFFFF;
    int lastIndex = 0;
    int Index(uint8_t b, uint8_t g, uint8_t r)
    {
        const uint32_t key = uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16;
        if (key != lastColor) {
            lastColor = key;
            // NearestIndex takes red first, the reverse of the quad order.
            lastIndex = palette.NearestIndex(r, g, b);
        }
        return lastIndex;
    }
};

} // namespace

int StorageBits(BitmapFormat format)
{
    switch (format) {
    case BitmapFormat::Bits1:
        return 1;
    case BitmapFormat::Bits4:
        return 4;
    case BitmapFormat::Bits8:
        return 8;
    case BitmapFormat::Bits15:
    case BitmapFormat::Bits16:
        return 16;
    case BitmapFormat::Bits24:
        return 24;
    case BitmapFormat::Bits32:
        return 32;
    }
    // Reached only by a value outside the enum, which is treated as 32 bits.
    return 32;
}

bool IsIndexed(BitmapFormat format)
{
    return format == BitmapFormat::Bits1 || format == BitmapFormat::Bits4 ||
           format == BitmapFormat::Bits8;
}

BitmapFormat FormatFromBitCount(int bitCount)
{
    switch (bitCount) {
    case 1:
        return BitmapFormat::Bits1;
    case 4:
        return BitmapFormat::Bits4;
    case 8:
        return BitmapFormat::Bits8;
    case 15:
    case 16:
        // Both 15 and 16 map to Bits15, the 5-5-5 layout; nothing here picks Bits16.
        return BitmapFormat::Bits15;
    case 24:
        return BitmapFormat::Bits24;
    case 32:
        return BitmapFormat::Bits32;
    default:
        // Any other count, such as 0, 2 or 48, throws.
        throw EInvalidGraphic("Unsupported bitmap bit count " + std::to_string(bitCount));
    }
}

bool AlphaUsed(const Bitmap& bitmap)
{
    // Only 32-bit bitmaps can carry alpha; the scan stops at the first nonzero alpha byte.
    if (bitmap.Format() != BitmapFormat::Bits32)
        return false;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            if (bitmap.Row(y)[4 * x + 3] != 0)
                return true;
    return false;
}

bool BitmapSizeAllowed(int64_t width, int64_t height)
{
    // The product is taken in 64 bits. 32768 x 32768 (1 Gi pixels) stays within each side cap but
    // fails the pixel cap, while 8192 x 8192 is exactly 64 Mi and passes.
    return width >= 0 && height >= 0 && width <= kMaxBitmapSide && height <= kMaxBitmapSide &&
           uint64_t(width) * uint64_t(height) <= kMaxBitmapPixels;
}

size_t Bitmap::StrideFor(int width, int bitCount)
{
    // Rounds each row up to whole 32-bit words: width 3 at 24 bits is 72 bits, (72+31)/32 = 3
    // words, 12 bytes.
    return ((size_t(width) * size_t(bitCount) + 31) / 32) * 4;
}

Bitmap::Bitmap(int width, int height, BitmapFormat format)
    : Bitmap(width, height, format, Uninitialized{})
{
    // The explicit zeroing is needed because the allocator leaves new bytes undefined.
    std::fill(bits_.begin(), bits_.end(), uint8_t(0));
}

Bitmap::Bitmap(int width, int height, BitmapFormat format, Uninitialized) : format_(format)
{
    // Checked before the resize, so a forged size never allocates.
    if (!BitmapSizeAllowed(width, height))
        throw EInvalidGraphic("Bitmap size " + std::to_string(width) + " x " +
                              std::to_string(height) + " is too large");
    width_ = width;
    height_ = height;
    stride_ = StrideFor(width, StorageBits(format));
    bits_.resize(stride_ * size_t(height));
    // Bits15 replaces the default 5-6-5 masks with 5-5-5; Bits16 keeps 5-6-5 until SetColorMasks.
    if (format == BitmapFormat::Bits15)
        masks_ = kMasks555;
}

void Bitmap::SetPalette(Palette palette)
{
    // Entries past 256 are dropped, since no indexed format can address them.
    if (palette.entries.size() > 256)
        palette.entries.resize(256);
    palette_ = std::move(palette);
}

void Bitmap::SetColorMasks(uint32_t red, uint32_t green, uint32_t blue)
{
    masks_ = {red, green, blue};
}

uint32_t Bitmap::RawPixel(int x, int y) const
{
    const uint8_t* row = Row(y);
    switch (format_) {
    case BitmapFormat::Bits1:
        // Bit 7 of each byte is the leftmost pixel: x = 10 reads bit 5 of byte 1.
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case BitmapFormat::Bits4:
        // An even x is the high nibble, an odd x the low one.
        return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    case BitmapFormat::Bits8:
        return row[x];
    case BitmapFormat::Bits15:
    case BitmapFormat::Bits16:
        // The 16-bit word is assembled little-endian, low byte first.
        return uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
    case BitmapFormat::Bits24:
        return uint32_t(row[3 * x]) | uint32_t(row[3 * x + 1]) << 8 |
               uint32_t(row[3 * x + 2]) << 16;
    case BitmapFormat::Bits32: {
        uint32_t v;
        // memcpy reads the word without alignment and in host byte order, unlike the byte-by-byte
        // assembly of the other cases.
        std::memcpy(&v, row + 4 * x, 4);
        return v;
    }
    }
    return 0;
}

void Bitmap::SetRawPixel(int x, int y, uint32_t value)
{
    uint8_t* row = Row(y);
    switch (format_) {
    case BitmapFormat::Bits1: {
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        // Read-modify-write keeps the other seven pixels of the byte.
        row[x >> 3] = (value & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
        return;
    }
    case BitmapFormat::Bits4:
        // Only the low 4 bits of value are stored; the neighbouring nibble is kept.
        row[x >> 1] = (x & 1) ? static_cast<uint8_t>((row[x >> 1] & 0xF0) | (value & 0x0F))
                              : static_cast<uint8_t>((row[x >> 1] & 0x0F) | (value & 0x0F) << 4);
        return;
    case BitmapFormat::Bits8:
        row[x] = static_cast<uint8_t>(value);
        return;
    case BitmapFormat::Bits15:
    case BitmapFormat::Bits16:
        row[2 * x] = static_cast<uint8_t>(value);
        row[2 * x + 1] = static_cast<uint8_t>(value >> 8);
        return;
    case BitmapFormat::Bits24:
        row[3 * x] = static_cast<uint8_t>(value);
        row[3 * x + 1] = static_cast<uint8_t>(value >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(value >> 16);
        return;
    case BitmapFormat::Bits32:
        std::memcpy(row + 4 * x, &value, 4);
        return;
    }
}

void Bitmap::ReadRow(int y, int x, int count, uint8_t* out) const
{
    const uint8_t* row = Row(y);
    switch (format_) {
    case BitmapFormat::Bits24:
        for (int i = 0; i < count; ++i, out += 4) {
            const uint8_t* p = row + 3 * (x + i);
            // 24-bit pixels always read as opaque.
            out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = 255;
        }
        return;
    case BitmapFormat::Bits32:
        std::memcpy(out, row + 4 * x, size_t(count) * 4);
        // Without HasAlpha the fourth byte is reported as 255, so stored alpha bytes never reach
        // callers.
        if (!hasAlpha_)
            for (int i = 0; i < count; ++i)
                out[4 * i + 3] = 255;
        return;
    case BitmapFormat::Bits15:
    case BitmapFormat::Bits16: {
        const Channel r(masks_[0]), g(masks_[1]), b(masks_[2]);
        for (int i = 0; i < count; ++i, out += 4) {
            const uint32_t v = RawPixel(x + i, y);
            // Alpha is always 255 for bit-field pixels.
            out[0] = b.Decode(v), out[1] = g.Decode(v), out[2] = r.Decode(v), out[3] = 255;
        }
        return;
    }
    default:
        for (int i = 0; i < count; ++i, out += 4) {
            const uint32_t index = RawPixel(x + i, y);
            // An index past the palette reads as black, for example index 5 with a two-entry
            // palette.
            if (index < palette_.entries.size()) {
                const PaletteEntry& e = palette_.entries[index];
                out[0] = e.blue, out[1] = e.green, out[2] = e.red;
            } else {
                out[0] = out[1] = out[2] = 0;
            }
            out[3] = 255;
        }
        return;
    }
}

void Bitmap::WriteRow(int y, int x, int count, const uint8_t* in)
{
    uint8_t* row = Row(y);
    switch (format_) {
    case BitmapFormat::Bits24:
        for (int i = 0; i < count; ++i, in += 4) {
            uint8_t* p = row + 3 * (x + i);
            p[0] = in[0], p[1] = in[1], p[2] = in[2];
        }
        return;
    case BitmapFormat::Bits32:
        // The quads are copied whole, alpha included, whether or not HasAlpha is set.
        std::memcpy(row + 4 * x, in, size_t(count) * 4);
        return;
    case BitmapFormat::Bits15:
    case BitmapFormat::Bits16: {
        const Channel r(masks_[0]), g(masks_[1]), b(masks_[2]);
        for (int i = 0; i < count; ++i, in += 4)
            SetRawPixel(x + i, y, b.Encode(in[0]) | g.Encode(in[1]) | r.Encode(in[2]));
        return;
    }
    default: {
        // The cache lives only for this call, so indices never outlast a palette change.
        NearestCache cache{palette_};
        for (int i = 0; i < count; ++i, in += 4)
            SetRawPixel(x + i, y, static_cast<uint32_t>(cache.Index(in[0], in[1], in[2])));
        return;
    }
    }
}

Color Bitmap::GetPixel(int x, int y) const
{
    uint8_t q[4];
    // The one-quad ReadRow keeps every format's decoding in one place; alpha is dropped.
    ReadRow(y, x, 1, q);
    return MakeColor(q[2], q[1], q[0]);
}

void Bitmap::SetPixel(int x, int y, Color color)
{
    // Alpha is 255, so on a 32-bit bitmap with alpha SetPixel makes the pixel opaque.
    const uint8_t q[4] = {BlueOf(color), GreenOf(color), RedOf(color), 255};
    WriteRow(y, x, 1, q);
}

void Bitmap::Fill(Color color)
{
    if (Empty())
        return;
    // One row of quads is encoded once and then copied byte for byte, padding included, to every
    // other row; this works because all rows share one layout.
    std::vector<uint8_t> quads(size_t(width_) * 4);
    for (int i = 0; i < width_; ++i) {
        quads[4 * i] = BlueOf(color);
        quads[4 * i + 1] = GreenOf(color);
        quads[4 * i + 2] = RedOf(color);
        quads[4 * i + 3] = 255;
    }
    WriteRow(0, 0, width_, quads.data());
    for (int y = 1; y < height_; ++y)
        std::memcpy(Row(y), Row(0), stride_);
}

Bitmap Bitmap::ConvertTo(BitmapFormat format, const Palette* palette) const
{
    // The target starts zeroed, and its palette is set before any WriteRow so the nearest-colour
    // search has entries to pick from.
    Bitmap out(width_, height_, format);
    if (IsIndexed(format)) {
        if (palette) {
            out.SetPalette(*palette);
        } else if (IsIndexed(format_)) {
            out.SetPalette(palette_);
        } else if (format == BitmapFormat::Bits1) {
            // The same black-then-white palette that MakeMonochromeBitmap uses.
            out.SetPalette(Palette{0x300, {{0, 0, 0, 0}, {255, 255, 255, 0}}});
        } else if (format == BitmapFormat::Bits4) {
            out.SetPalette(StandardPalette16());
        } else {
            out.SetPalette(Palette256());
        }
    }
    // Masks carry over only from Bits16 to Bits16; any other Bits16 target keeps the default
    // 5-6-5.
    if (format == BitmapFormat::Bits16 && format_ == BitmapFormat::Bits16)
        out.masks_ = masks_;
    // Alpha survives only into Bits32 from a bitmap that has it; ReadRow gives 255 otherwise.
    out.hasAlpha_ = format == BitmapFormat::Bits32 && hasAlpha_;
    std::vector<uint8_t> quads(size_t(width_) * 4);
    for (int y = 0; y < height_; ++y) {
        ReadRow(y, 0, width_, quads.data());
        // Converts row by row through one reused buffer of width * 4 bytes.
        out.WriteRow(y, 0, width_, quads.data());
    }
    return out;
}

Bitmap MakeMonochromeBitmap(int width, int height)
{
    Bitmap mask(width, height, BitmapFormat::Bits1);
    mask.SetPalette(Palette{0x300, {{0, 0, 0, 0}, {255, 255, 255, 0}}});
    return mask;
}

} // namespace ludexa
