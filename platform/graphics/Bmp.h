#pragma once

#include "platform/graphics/Raster.h"

#include <optional>

namespace ludexa {

// Reads a BMP file: the 14-byte file header ("BM", file size, two reserved
// words, offset of the pixel bits) and a core (12-byte) or information header
// of 40 to 124 bytes; 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed,
// bit fields, RLE8 and RLE4. Raises EInvalidGraphic "Bitmap image is not
// valid" for a file it cannot read, or the size-cap error of Bitmap.
Bitmap DecodeBmp(std::span<const uint8_t> file);
// Writes a BMP file with a 40-byte information header (bit fields for 16-bit
// bitmaps with masks), the colour table of indexed bitmaps, and the rows.
std::vector<uint8_t> EncodeBmp(const Bitmap& bitmap);

// The bitmap picture: a DIB with an optional transparent colour.
class BitmapGraphic : public RasterGraphic {
  public:
    BitmapGraphic() = default;
    explicit BitmapGraphic(Bitmap bitmap) : RasterGraphic(std::move(bitmap)) {}

    std::string ClassName() const override { return "Bitmap"; }
    std::unique_ptr<Graphic> Clone() const override;
    // Resizing keeps the pixels that still fit, at the top-left corner.
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    void SetSize(int width, int height);
    void SetPalette(const std::optional<Palette>& palette) override;

    // Pixels of a 32-bit bitmap with alpha are blended; otherwise, when the
    // graphic is transparent, pixels of the transparent colour are left out.
    void Draw(Canvas& canvas, const Rect& rect) const override;
    void LoadFromStream(std::span<const uint8_t> stream) override;
    void SaveToStream(std::vector<uint8_t>& stream) const override;
    // Takes a copy of another graphic's pixels (ToBitmap); none empties it.
    void Assign(const Graphic* source) override;

    BitmapFormat Format() const { return bitmap_.Format(); }
    void SetFormat(BitmapFormat format);

    // The colour left out when drawing transparently: the one set, otherwise
    // the bottom-left pixel's colour.
    Color TransparentColor() const;
    void SetTransparentColor(Color color);

  private:
    std::optional<Color> transparentColor_;
};

} // namespace ludexa
