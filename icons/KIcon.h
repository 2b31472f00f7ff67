#pragma once

// The display icon: all images of an icon or cursor file, or of a module's
// icon group, each kept as a colour and a mask bitmap ready for drawing, with
// the choice of the image that best fits a requested size.

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ludexa {

// One image. A placeholder (an entry for a 256-pixel or PNG-compressed image)
// has Width and Height 0 and no Header or bitmaps.
struct TKIconData {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BitCount = 0;
    int32_t BytesInRes = 0;
    int32_t HotspotX = 0;
    int32_t HotspotY = 0;
    // The 40-byte info header (real height, image size as loaded) and the
    // colour table of 2^BitCount entries (none above 8 bits).
    std::vector<uint8_t> Header;
    std::optional<ludexa::Bitmap> ColorBitmap; // its Bits() are the colour bits
    std::optional<ludexa::Bitmap> MaskBitmap;  // 1 bit, black and white

    size_t HeaderSize() const { return Header.size(); }
    size_t ColorBitsSize() const { return ColorBitmap ? ColorBitmap->Bits().size() : 0; }
    size_t MaskBitsSize() const { return MaskBitmap ? MaskBitmap->Bits().size() : 0; }
};

// How TKIcon draws an image's colours.
enum class TKIconDrawStyle : uint8_t {
    Masked = 0,     // through the mask: masked pixels show what lies below
    Unmasked = 1,   // every pixel, blended by its alpha where it has one
    ColorsOnly = 2, // the colour bits as they are
};

// Failures raise ludexa::Exception with one of: "Invalid module or no icon
// resources", "Invalid icon resource index", "Invalid icon resource",
// "Invalid icon format", "Error while allocating icon data", "Error while
// resizing icon", "GDI object could not be created". A failed load leaves the
// icon as it was.
class TKIcon : public ludexa::MaskedGraphic {
  public:
    TKIcon();

    std::string ClassName() const override { return "TKIcon"; }
    std::unique_ptr<ludexa::Graphic> Clone() const override
    {
        return std::make_unique<TKIcon>(*this);
    }

    // Settings (see the members below for their meaning and defaults).
    uint8_t ResizeAlign() const { return resizeAlign_; }
    void SetResizeAlign(uint8_t value) { resizeAlign_ = value; }
    bool IsCursor() const { return isCursor_; }
    void SetIsCursor(bool value) { isCursor_ = value; }
    bool DisplayAll() const { return displayAll_; }
    void SetDisplayAll(bool value) { ChangeSetting(displayAll_, value); }
    bool DisplayHorz() const { return displayHorz_; }
    void SetDisplayHorz(bool value) { ChangeSetting(displayHorz_, value); }
    TKIconDrawStyle DrawStyle() const { return drawStyle_; }
    void SetDrawStyle(TKIconDrawStyle value) { drawStyle_ = value; }
    bool OptimalIcon() const { return optimalIcon_; }
    void SetOptimalIcon(bool value) { ChangeSetting(optimalIcon_, value); }
    float SizePenalty() const { return sizePenalty_; }
    void SetSizePenalty(float value) { ChangeSetting(sizePenalty_, value); }
    int32_t RequestedWidth() const { return requestedWidth_; }
    int32_t RequestedHeight() const { return requestedHeight_; }
    void SetRequestedSize(int32_t width, int32_t height);
    int32_t Spacing() const { return spacing_; }
    void SetSpacing(int32_t value) { ChangeSetting(spacing_, value); }
    bool Stretch() const { return stretch_; }
    void SetStretch(bool value) { stretch_ = value; }

    // The first (Index 0) or a later icon group of a PE module, read without
    // running it; the group's images by their identifiers, each image once
    // however often the group names it.
    void LoadFromModule(const std::filesystem::path& fileName, int32_t index);
    // Icon or cursor file form, read strictly in sequence.
    void LoadFromStream(std::span<const uint8_t> stream) override;
    // Icon (or cursor) file form of every image but placeholders; nothing
    // without images.
    void SaveToStream(std::vector<uint8_t>& stream) const override;

    int32_t IconCount() const { return static_cast<int32_t>(iconData_ ? iconData_->size() : 0); }
    const TKIconData& IconData(int32_t index) const { return iconData_->at(size_t(index)); }
    // 0 and 0 outside the list.
    void GetIconDimensions(int32_t index, int32_t& width, int32_t& height) const;
    int32_t IconWidth(int32_t index) const;
    int32_t IconHeight(int32_t index) const;
    int32_t CurrentIndex() const { return currentIndex_; }
    void SetCurrentIndex(int32_t index);
    int32_t DisplayBits() const { return displayBits_; }
    int32_t TotalWidth() const { return totalWidth_; }
    int32_t TotalHeight() const { return totalHeight_; }

    bool Empty() const override { return !iconData_.has_value(); }
    int Width() const override;
    int Height() const override;
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    bool HasAlpha() const override { return true; }

    // Resizes image Index to the new size (both at least 1), keeping the old
    // picture centred (ResizeAlign 1) or at the top-left corner.
    void SetIconDimensions(int32_t index, int32_t newWidth, int32_t newHeight);

    // From another TKIcon (its settings and a copy of its images) or none;
    // other graphics are refused.
    void Assign(const ludexa::Graphic* source) override;
    void Draw(ludexa::Canvas& canvas, const ludexa::Rect& rect) const override;

    // Recomputes the totals and, with OptimalIcon, the current image.
    void Update() const;
    void Clear();

  protected:
    void Changed() override;

  private:
    // A setting that changes what is drawn: a new value redraws.
    template <typename T> void ChangeSetting(T& setting, T value)
    {
        if (setting == value)
            return;
        setting = value;
        Changed();
    }
    void CopySettings(const TKIcon& other);
    void DrawImage(ludexa::Canvas& canvas, int32_t index, int x, int y, int width,
                   int height) const;

    uint8_t resizeAlign_ = 1;
    bool isCursor_ = false;
    bool displayAll_ = false;
    bool displayHorz_ = false;
    TKIconDrawStyle drawStyle_ = TKIconDrawStyle::Masked;
    bool optimalIcon_ = true;
    float sizePenalty_ = 1000.0f; // weight of each pixel above the requested size
    int32_t requestedWidth_ = 32;
    int32_t requestedHeight_ = 32;
    int32_t spacing_ = 2;
    bool stretch_ = true;

    std::optional<std::vector<TKIconData>> iconData_;
    // Derived by Update, which also runs while drawing.
    mutable int32_t currentIndex_ = -1;
    mutable int32_t displayBits_ = 0;
    mutable int32_t totalWidth_ = 0;
    mutable int32_t totalHeight_ = 0;
};

// The class that takes over the "ico" and "cur" picture extensions.
class TIcon : public TKIcon {
  public:
    std::string ClassName() const override { return "TIcon"; }
    std::unique_ptr<ludexa::Graphic> Clone() const override
    {
        return std::make_unique<TIcon>(*this);
    }
};

// Module start-up and shut-down: registers TIcon for "ico" ("Icons") and
// "cur" ("Cursors") in the picture registry, above whatever was registered
// for them before (the multi-image icon classes), and withdraws it again.
// The program calls these after the resource-graphics registrations.
void RegisterKIconPictureFormats();
void UnregisterKIconPictureFormats();

} // namespace ludexa
