#pragma once

#include "platform/graphics/Raster.h"

namespace ludexa {

// Decodes a JPEG file (through libjpeg-turbo) into a 24-bit bitmap; greyscale,
// YCbCr, RGB, CMYK and YCCK files are read. Raises EInvalidGraphic
// "JPEG image is not valid: <reason>" or the size-cap error. Progressive files
// with more than 1000 scans are refused (a known way to make decoding crawl).
Bitmap DecodeJpeg(std::span<const uint8_t> file);

// The JPEG picture (read only: SaveToStream writes back the file it was
// loaded from, and fails for pixels that did not come from a JPEG file).
class JpegGraphic : public ReadOnlyRasterGraphic {
  public:
    JpegGraphic() : ReadOnlyRasterGraphic(&DecodeJpeg, "JPEG") {}
    std::string ClassName() const override { return "JpegImage"; }
    std::unique_ptr<Graphic> Clone() const override { return std::make_unique<JpegGraphic>(*this); }
};

} // namespace ludexa
