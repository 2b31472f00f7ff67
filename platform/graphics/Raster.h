#pragma once

#include "platform/graphics/Graphic.h"

namespace ludexa {

// A graphic that holds its picture as decoded pixels (bitmap, PNG, JPEG, GIF).
// Drawing blends pixels that carry alpha and copies the others.
class RasterGraphic : public Graphic {
  public:
    bool Empty() const override { return bitmap_.Empty(); }
    int Width() const override { return bitmap_.Width(); }
    int Height() const override { return bitmap_.Height(); }
    bool HasAlpha() const override { return bitmap_.HasAlpha(); }
    std::optional<Palette> GetPalette() const override;
    void Draw(Canvas& canvas, const Rect& rect) const override;
    Bitmap ToBitmap() const override { return bitmap_; }
    // Takes the pixels of any graphic (its ToBitmap); none empties it.
    void Assign(const Graphic* source) override;

    const Bitmap& GetBitmap() const { return bitmap_; }
    void SetBitmap(Bitmap bitmap);

  protected:
    RasterGraphic() = default;
    explicit RasterGraphic(Bitmap bitmap) : bitmap_(std::move(bitmap)) {}
    Bitmap bitmap_;
};

// A picture of a format that is read but not written (JPEG, GIF): it keeps
// the file it was loaded from, SaveToStream writes that file back, and pixels
// that came from elsewhere cannot be saved in this format.
class ReadOnlyRasterGraphic : public RasterGraphic {
  public:
    void LoadFromStream(std::span<const uint8_t> stream) override;
    void SaveToStream(std::vector<uint8_t>& stream) const override;
    // From a picture of the same class: its file too; otherwise its pixels only.
    void Assign(const Graphic* source) override;

  protected:
    using Decoder = Bitmap (*)(std::span<const uint8_t>);
    ReadOnlyRasterGraphic(Decoder decode, const char* formatName)
        : decode_(decode), formatName_(formatName)
    {
    }

  private:
    Decoder decode_;
    const char* formatName_;
    std::vector<uint8_t> file_;
};

} // namespace ludexa
