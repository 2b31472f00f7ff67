#pragma once

#include "platform/graphics/Raster.h"

namespace ludexa {

// Decodes a PNG file (through libpng) into a 24-bit bitmap, or a 32-bit one
// with alpha when the file has alpha or a transparency chunk. Raises
// EInvalidGraphic "PNG image is not valid: <reason>" or the size-cap error.
Bitmap DecodePng(std::span<const uint8_t> file);
// Encodes a bitmap as a PNG file: indexed bitmaps as palette images, 32-bit
// bitmaps with alpha as RGBA, everything else as RGB.
std::vector<uint8_t> EncodePng(const Bitmap& bitmap);

// The PNG picture. When decoding fails part way, LoadFromStream raises and the
// picture stays as it was.
class PngGraphic : public RasterGraphic {
  public:
    PngGraphic() = default;
    explicit PngGraphic(Bitmap bitmap) : RasterGraphic(std::move(bitmap)) {}
    std::string ClassName() const override { return "PngImage"; }
    std::unique_ptr<Graphic> Clone() const override { return std::make_unique<PngGraphic>(*this); }
    void LoadFromStream(std::span<const uint8_t> stream) override;
    void SaveToStream(std::vector<uint8_t>& stream) const override;
};

} // namespace ludexa
