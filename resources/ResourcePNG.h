#pragma once

// PNG picture items: resources of type "PNG" or whose bytes look like a PNG file.

#include "resources/ResourceGraphics.h"

namespace ludexa {

class TPngResourceDetails : public TGraphicsResourceDetails {
  public:
    static constexpr const char* kClassName = "TPngResourceDetails";
    using TGraphicsResourceDetails::TGraphicsResourceDetails;
    const char* ClassName() const override { return kClassName; }
    static std::string BaseTypeName() { return "PNG"; }
    // "PNG" in any letter case at offsets 1 to 3; the first byte is not examined.
    static bool AcceptsData(size_t size, std::span<const uint8_t> bytes);

    // What the PNG file's header says; 0 when the data hold no PNG header.
    int ImageWidth() const override;
    int ImageHeight() const override;
    TPixelFormat PixelFormat() const override;
    // The picture receives the decoded PNG, or an empty one when the data do
    // not decode; no error is raised.
    void ToPicture(Picture& picture) override;
};

// The PNG item the program registers: the held graphic writes itself into the
// data in its own file format.
class TPngResourceDetailsEx : public TPngResourceDetails {
  public:
    static constexpr const char* kClassName = "TPngResourceDetailsEx";
    using TPngResourceDetails::TPngResourceDetails;
    const char* ClassName() const override { return kClassName; }
    void FromPicture(Picture& picture) override { TGraphicsResourceDetails::FromPicture(picture); }
};

void InitializeResourcePNG();
void FinalizeResourcePNG();

} // namespace ludexa
