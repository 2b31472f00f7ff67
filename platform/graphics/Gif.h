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
class GifGraphic : public ReadOnlyRasterGraphic {
  public:
    GifGraphic() : ReadOnlyRasterGraphic(&DecodeGif, "GIF") {}
    std::string ClassName() const override { return "GifImage"; }
    std::unique_ptr<Graphic> Clone() const override { return std::make_unique<GifGraphic>(*this); }
};

} // namespace ludexa
