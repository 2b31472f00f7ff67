#pragma once

#include "platform/graphics/Raster.h"

namespace ludexa {

// Decodes the first frame of a GIF file (through giflib) onto its logical
// screen: a 32-bit bitmap with alpha when the frame has a transparent colour
// or leaves part of the screen uncovered, a 24-bit one otherwise. Raises
// EInvalidGraphic "GIF image is not valid: <reason>" or the size-cap error.
Bitmap DecodeGif(std::span<const uint8_t> file);

// The GIF picture (read only: SaveToStream writes back the file it was loaded
// from, and fails for pixels that did not come from a GIF file).
class GifGraphic : public RasterGraphic {
  public:
    std::string ClassName() const override { return "GifImage"; }
    std::unique_ptr<Graphic> Clone() const override { return std::make_unique<GifGraphic>(*this); }
    void LoadFromStream(std::span<const uint8_t> stream) override;
    void SaveToStream(std::vector<uint8_t>& stream) const override;
    void Assign(const Graphic* source) override;

  private:
    std::vector<uint8_t> file_;
};

} // namespace ludexa
