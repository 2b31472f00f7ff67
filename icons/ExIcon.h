#pragma once

// Multi-image icons and cursors kept as the exact bytes of their images (the
// form icon and cursor resources hold), with the image functions the resource
// items use.

#include "icons/PixelFormat.h"
#include "platform/graphics/Bmp.h"
#include "platform/graphics/Dib.h"
#include "platform/graphics/Graphic.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace ludexa {

int DIBColorCount(const ludexa::DibHeader& header);
// Raises EInvalidGraphic "Pixel Format Not Valid for Icons or Cursors".
TPixelFormat DIBPixelFormat(const ludexa::DibHeader& header);
struct TDIBSizes {
    uint64_t InfoSize = 0; // header, colour table or bit-field masks
    uint64_t BitsSize = 0; // colour rows
};
TDIBSizes DIBSizes(const ludexa::DibHeader& header, bool halfHeight);
// The palette of a DIB from its header and the colour table that follows it
// (`info` starts at the header): none without colours.
std::optional<ludexa::Palette> DIBPalette(std::span<const uint8_t> info);

// A PNG-compressed image, as icon files and icon resources hold the large
// (256-pixel) images: its size from the header chunk and the pixel format code
// of the DIB depth that shows it.
struct TPngImageInfo {
    int Width = 0;
    int Height = 0;
    TPixelFormat PixelFormat = TPixelFormat::Device;
};
// True when the bytes begin with the PNG signature.
bool IsPngImage(std::span<const uint8_t> bytes);
// Raises EInvalidGraphic "Invalid Icon or Cursor" when the signature or the
// header chunk is missing or names an empty image.
TPngImageInfo PngImageInfo(std::span<const uint8_t> bytes);
// A side as an icon directory entry holds it: 256 and more as 0.
uint8_t DirectorySide(int side);

// Black and white, made once for the life of the program.
const ludexa::Palette& Palette2();

// Raised for an index outside a list and for values a file form cannot hold.
class ERangeError : public std::out_of_range {
  public:
    ERangeError() : std::out_of_range("Range check error") {}
};

// One image: the bytes an icon (or cursor: hotspot X and Y first, 16 bits
// each) resource holds: info header with doubled height, colour table or
// bit-field masks, colour rows, mask rows. Shared between icons; a change
// replaces the image instead of altering a shared one.
class TExIconImage {
  public:
    bool IsIcon = true;
    std::optional<ludexa::Palette> Palette; // made on demand
    bool PaletteMade = false;
    std::optional<std::vector<uint8_t>> MemoryImage; // none: the image is empty
    int32_t Width = 0;
    int32_t Height = 0;
    TPixelFormat PixelFormat = TPixelFormat::Device;

    void ReleaseHandles();
};

// The info header of an image (after the hotspot for cursors). Raises
// EInvalidGraphic "Invalid Icon or Cursor" when the image has none.
ludexa::DibHeader ImageHeader(const TExIconImage& image);
// True when the image's bytes (after the hotspot) are a PNG file rather than
// a DIB. Such an image is kept byte for byte and decoded only to be drawn.
bool ImageIsPng(const TExIconImage& image);

// The base of TExIcon and TExCursor: an ordered list of shared images and the
// current one, which width, height, palette, emptiness and drawing act on.
class TExIconCursor : public ludexa::MaskedGraphic {
  public:
    int ImageCount() const { return static_cast<int>(images_.size()); }
    // Raises ERangeError outside the list.
    std::shared_ptr<TExIconImage> Image(int index) const;
    int CurrentImage() const { return currentImage_; }
    void SetCurrentImage(int index);

    ludexa::Color TransparentColor() const { return transparentColor_; }
    void SetTransparentColor(ludexa::Color color) { transparentColor_ = color; }

    // The icon-file form: 6-byte header (reserved, type 1 icon or 2 cursor,
    // count), 16-byte entries (width, height, colour count, reserved, planes,
    // bit count, bytes in resource, offset), then each image's bytes.
    // A PNG-compressed image takes its size and pixel format from its header
    // chunk; its entry then holds each side of 256 or more as 0.
    // Loading raises EInvalidGraphic "Invalid Icon or Cursor" for a type that
    // does not fit the class or image data that are missing or cut short,
    // "Pixel Format Not Valid for Icons or Cursors" for data that are neither
    // a PNG file nor a DIB of a supported format, and ERangeError for an
    // offset of 2 GiB or more. A failed load leaves the object as it was.
    void LoadFromStream(std::span<const uint8_t> stream) override;
    // Raises "Invalid Icon or Cursor" for an empty image or pixel format 0, 4
    // or 8, ERangeError for more than 65535 images or a DIB side above 255.
    void SaveToStream(std::vector<uint8_t>& stream) const override;

    // From another TExIconCursor: share its images. None: the current image
    // becomes empty. Any other graphic: AssignFromGraphic.
    void Assign(const ludexa::Graphic* source) override;
    // Onto a bitmap: 24 bits, the image's size, filled with and transparent
    // in TransparentColor, the icon drawn at 0,0.
    void AssignTo(ludexa::BitmapGraphic& dest) const;
    // Renders a graphic into the current image at the image's size and pixel
    // format, with a mask of its transparent pixels (which are blackened).
    void AssignFromGraphic(const ludexa::Graphic& source);
    void ReleaseImages();

    bool Empty() const override;
    int Width() const override;
    int Height() const override;
    // A new size re-renders the current image at that size.
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    bool HasAlpha() const override;
    std::optional<ludexa::Palette> GetPalette() const override;
    // 1-2 entries choose 1 bit, 3-16 4 bits, 17-256 8 bits, and the image is
    // re-rendered in that format; other counts only drop the palette.
    void SetPalette(const std::optional<ludexa::Palette>& palette) override;
    void Draw(ludexa::Canvas& canvas, const ludexa::Rect& rect) const override;
    ludexa::Bitmap ToBitmap() const override;

    // Clipboard data (a packed DIB): header with the real height, colour
    // table, colour rows and the mask rows.
    std::vector<uint8_t> SaveToClipboardFormat() const;
    void LoadFromClipboardFormat(std::span<const uint8_t> data);

  protected:
    explicit TExIconCursor(bool isIcon, int width, int height, TPixelFormat pixelFormat);
    bool IsIconClass() const { return isIcon_; }
    TExIconImage& Current() const;
    // Gives the current image its own copy before it changes.
    TExIconImage& UnshareCurrent();
    void ReplaceCurrent(std::shared_ptr<TExIconImage> image);
    // Renders the changed current image anew; on failure `previous` is put back.
    void RerenderCurrent(std::shared_ptr<TExIconImage> previous);
    // The cursor-file variant of the directory for TExCursor.
    std::vector<std::shared_ptr<TExIconImage>> ReadDirectory(std::span<const uint8_t> stream,
                                                             bool cursorFile) const;
    std::vector<uint8_t> WriteDirectory(bool cursorFile) const;

    std::vector<std::shared_ptr<TExIconImage>> images_;
    int currentImage_ = 0;
    ludexa::Color transparentColor_ = ludexa::MakeColor(254, 230, 248);

  private:
    bool isIcon_;
};

class TExIcon : public TExIconCursor {
  public:
    TExIcon();
    std::string ClassName() const override { return "TExIcon"; }
    std::unique_ptr<ludexa::Graphic> Clone() const override
    {
        return std::make_unique<TExIcon>(*this);
    }
};

class TExCursor : public TExIconCursor {
  public:
    TExCursor();
    std::string ClassName() const override { return "TExCursor"; }
    std::unique_ptr<ludexa::Graphic> Clone() const override
    {
        return std::make_unique<TExCursor>(*this);
    }

    // The cursor-file form: as the icon-file form with type 2, but entries
    // hold the hotspot X and Y in bytes 4-7 and count image bytes without the
    // hotspot. Loading raises "Invalid cursor" for another type.
    void LoadFromFile(const std::filesystem::path& path) override;
    void SaveToFile(const std::filesystem::path& path) const override;
    void LoadFromCursorFile(std::span<const uint8_t> file);
    std::vector<uint8_t> SaveToCursorFile() const;

    // X in the low 16 bits, Y in the high 16 bits; 0 for an empty image.
    uint32_t Hotspot() const;
};

} // namespace ludexa
