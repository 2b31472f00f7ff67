#pragma once

#include "platform/graphics/Color.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace ludexa {

// Leaves new elements uninitialised (resize without a zero pass): decoders
// overwrite every byte anyway, and zeroing a large picture costs as much as
// decoding it.
template <class T> struct DefaultInitAllocator : std::allocator<T> {
    template <class U> struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <class U> DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Pixel layouts of a device-independent bitmap.
enum class BitmapFormat : uint8_t {
    Bits1,  // palette indices
    Bits4,  // palette indices
    Bits8,  // palette indices
    Bits15, // 16-bit storage, 5-5-5
    Bits16, // 16-bit storage with colour masks (5-6-5 unless set)
    Bits24, // blue, green, red
    Bits32, // blue, green, red, alpha (alpha meaningful only with HasAlpha)
};

// Storage bits per pixel of a format (15 gives 16).
int StorageBits(BitmapFormat format);
bool IsIndexed(BitmapFormat format);
// The format with this many storage bits (16 gives Bits15); throws
// EInvalidGraphic for a bit count no bitmap has.
BitmapFormat FormatFromBitCount(int bitCount);

// Caps that keep a forged header from asking for a huge bitmap: each side at
// most 32768 pixels and at most 64 Mi pixels in all (256 MiB at 32 bits).
inline constexpr int kMaxBitmapSide = 32768;
inline constexpr uint64_t kMaxBitmapPixels = 64ull * 1024 * 1024;
// Whether a bitmap of that size may be made.
bool BitmapSizeAllowed(int64_t width, int64_t height);

// A device-independent bitmap. Pixels are stored as the DIB format lays them
// out: rows bottom-up, each row padded to a multiple of 4 bytes, so `Bits()`
// is exactly what a BMP file or an icon image holds. Coordinates in the
// accessors are top-down, (0, 0) being the top-left pixel.
class Bitmap {
  public:
    Bitmap() = default;
    // A bitmap of zero bits; throws EInvalidGraphic beyond the caps above.
    Bitmap(int width, int height, BitmapFormat format);
    // The same with undefined bits, for callers that write every row.
    struct Uninitialized {};
    Bitmap(int width, int height, BitmapFormat format, Uninitialized);

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    BitmapFormat Format() const { return format_; }
    int BitCount() const { return StorageBits(format_); }
    size_t Stride() const { return stride_; }
    static size_t StrideFor(int width, int bitCount);

    std::span<uint8_t> Bits() { return bits_; }
    std::span<const uint8_t> Bits() const { return bits_; }
    uint8_t* Row(int y) { return bits_.data() + size_t(height_ - 1 - y) * stride_; }
    const uint8_t* Row(int y) const { return bits_.data() + size_t(height_ - 1 - y) * stride_; }

    // Indexed formats: the colour table (at most 2^bits entries are used;
    // indices past its end read as black).
    const Palette& GetPalette() const { return palette_; }
    void SetPalette(Palette palette);

    // Bits16: red, green and blue masks of the 16-bit value.
    const std::array<uint32_t, 3>& ColorMasks() const { return masks_; }
    void SetColorMasks(uint32_t red, uint32_t green, uint32_t blue);

    // Bits32: whether the fourth byte is a (straight, not premultiplied) alpha.
    bool HasAlpha() const { return hasAlpha_; }
    void SetHasAlpha(bool value) { hasAlpha_ = value; }

    // `count` pixels of row y from column x as blue, green, red, alpha quads
    // (alpha 255 unless the bitmap has alpha). The range must lie inside.
    void ReadRow(int y, int x, int count, uint8_t* bgra) const;
    // Stores quads; indexed formats take the nearest palette entry, alpha is
    // kept only by 32-bit bitmaps.
    void WriteRow(int y, int x, int count, const uint8_t* bgra);

    Color GetPixel(int x, int y) const;
    void SetPixel(int x, int y, Color color);
    // The stored value of a pixel (index, 16-bit word, packed BGR(A)).
    uint32_t RawPixel(int x, int y) const;
    void SetRawPixel(int x, int y, uint32_t value);

    void Fill(Color color);
    // The same picture in another format; an indexed target uses `palette`
    // (or this bitmap's palette when null and this one is indexed too, or
    // the standard 16 colours / a colour cube otherwise).
    Bitmap ConvertTo(BitmapFormat format, const Palette* palette = nullptr) const;

    friend bool operator==(const Bitmap&, const Bitmap&) = default;

  private:
    int width_ = 0;
    int height_ = 0;
    BitmapFormat format_ = BitmapFormat::Bits24;
    size_t stride_ = 0;
    std::vector<uint8_t, DefaultInitAllocator<uint8_t>> bits_;
    Palette palette_;
    std::array<uint32_t, 3> masks_{0xF800, 0x07E0, 0x001F};
    bool hasAlpha_ = false;
};

// A 1-bit bitmap whose palette is black then white.
Bitmap MakeMonochromeBitmap(int width, int height);

// True for a 32-bit bitmap with any alpha byte other than 0: older 32-bit
// images leave them all 0 and are drawn through their mask instead.
bool AlphaUsed(const Bitmap& bitmap);

} // namespace ludexa
