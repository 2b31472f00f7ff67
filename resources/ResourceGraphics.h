#pragma once

// Picture items: icon and cursor images and their groups, bitmaps and DIBs.

#include "resources/ResourceDetails.h"

#include "icons/IconDirectory.h"
#include "icons/PixelFormat.h"
#include "platform/graphics/Dib.h"
#include "platform/graphics/Picture.h"
#include "platform/pe/ResourceTypes.h"

#include <unordered_map>

namespace ludexa {

class TExIconCursor;
class TExIcon;
class TIconCursorGroupResourceDetails;

// The base of every picture item.
class TGraphicsResourceDetails : public TResourceDetails {
  public:
    using TResourceDetails::TResourceDetails;

    virtual int ImageHeight() const = 0;
    // The pixel format as the multi-image icons name it.
    virtual TPixelFormat PixelFormat() const = 0;
    virtual int ImageWidth() const = 0;
    // Fills the picture holder from the data.
    virtual void ToPicture(Picture& picture) = 0;
    // Empties the data; the held graphic then writes itself into it in its own
    // file format.
    virtual void FromPicture(Picture& picture);
};

// One icon or cursor image: a DIB with doubled height, colour table, colour
// bits and the 1-bit mask, or a PNG file (the large images of newer icons);
// a cursor image starts with its hot spot.
class TIconCursorResourceDetails : public TGraphicsResourceDetails {
  public:
    using TGraphicsResourceDetails::TGraphicsResourceDetails;

    // True when the image is a PNG file; size and pixel format then come from
    // its header chunk.
    bool IsPng() const;
    int ImageWidth() const override;
    int ImageHeight() const override;
    // Raises "Pixel Format Not Valid for Icons or Cursors".
    TPixelFormat PixelFormat() const override;
    void FillDefault() override;
    // Takes this image's entry out of the first group that refers to it.
    void PrepareRemoval() override;
    void ToPicture(Picture& picture) override;
    // The data become the bytes of the current image of the held icon.
    void FromPicture(Picture& picture) override;

    virtual bool IsCursor() const = 0;
    // The bitmap header, after the hot spot of a cursor image. Raises
    // "Invalid Icon or Cursor" when the data are too short for one.
    DibHeader Header() const;

  private:
    friend class TIconCursorGroupResourceDetails;
    // The image's bytes after the hot spot.
    std::span<const uint8_t> ImageBytes() const;
    // Set while a group that drops all its entries itself removes this image.
    bool removedByItsGroup_ = false;
};

class TIconResourceDetails : public TIconCursorResourceDetails {
  public:
    static constexpr const char* kClassName = "TIconResourceDetails";
    using TIconCursorResourceDetails::TIconCursorResourceDetails;
    const char* ClassName() const override { return kClassName; }
    static std::string BaseTypeName() { return pe::ResourceTypeText(pe::RT_ICON); }
    bool IsCursor() const override { return false; }
};

class TCursorResourceDetails : public TIconCursorResourceDetails {
  public:
    static constexpr const char* kClassName = "TCursorResourceDetails";
    using TIconCursorResourceDetails::TIconCursorResourceDetails;
    const char* ClassName() const override { return kClassName; }
    static std::string BaseTypeName() { return pe::ResourceTypeText(pe::RT_CURSOR); }
    bool IsCursor() const override { return true; }
};

// The icon and cursor images of a module by type and identifier (the first
// in module order for each), found in one pass. Valid while the module's items
// do not change.
class TIconImageIndex {
  public:
    explicit TIconImageIndex(const TResourceModule& module);
    TIconCursorResourceDetails* Find(int imageType, uint16_t identifier) const;

  private:
    std::unordered_map<uint32_t, TIconCursorResourceDetails*> images_;
};

// A group directory: reserved, kind (1 icon, 2 cursor), count, then 14-byte
// entries naming the image items by number.
class TIconCursorGroupResourceDetails : public TResourceDetails {
  public:
    using TResourceDetails::TResourceDetails;

    // True while the group removes its own images.
    bool Removing = false;

    int ImageCount() const;
    // The entry at that place; none when the data do not hold it.
    std::optional<TIconGroupEntry> Entry(int index) const;
    // The image item of that entry, or none.
    TIconCursorResourceDetails* ImageDetails(int index) const;
    // The image item of every entry, in entry order (none where the module
    // lacks it), found in one pass over the module.
    std::vector<TIconCursorResourceDetails*> Images() const;
    // The same through an index of the module (for listing many groups).
    std::vector<TIconCursorResourceDetails*> Images(const TIconImageIndex& index) const;
    bool ContainsImage(const TIconCursorResourceDetails* image) const;
    // Drops the image's entry; a group left without entries removes itself
    // unless it is removing its own images.
    void RemoveImageEntry(const TIconCursorResourceDetails* image);
    // Replaces the group's images with those of the icon.
    void SetImagesFrom(const TExIconCursor& icon);

    void FillDefault() override;
    // Removes every image the group refers to: an image that an earlier group
    // names too takes its entry out of that group, as removing the image alone
    // does. An entry naming a missing image stops the removal with "List
    // index out of bounds (-1)"; the images of the entries before it are gone.
    void PrepareRemoval() override;

    virtual bool IsCursorGroup() const = 0;

  private:
    int ImageType() const;
    // The identifiers of every entry, in entry order.
    std::vector<uint16_t> EntryIdentifiers() const;
    // Takes out the entries naming these identifiers.
    void DropEntries(const std::vector<uint16_t>& identifiers);
    void RemoveImages();
    std::optional<uint16_t> EntryIdentifier(int index) const;
    std::unique_ptr<TIconCursorResourceDetails>
    NewImage(const std::string& name, std::optional<std::span<const uint8_t>> bytes) const;
};

class TIconGroupResourceDetails : public TIconCursorGroupResourceDetails {
  public:
    static constexpr const char* kClassName = "TIconGroupResourceDetails";
    using TIconCursorGroupResourceDetails::TIconCursorGroupResourceDetails;
    const char* ClassName() const override { return kClassName; }
    static std::string BaseTypeName() { return pe::ResourceTypeText(pe::RT_GROUP_ICON); }
    bool IsCursorGroup() const override { return false; }
};

class TCursorGroupResourceDetails : public TIconCursorGroupResourceDetails {
  public:
    static constexpr const char* kClassName = "TCursorGroupResourceDetails";
    using TIconCursorGroupResourceDetails::TIconCursorGroupResourceDetails;
    const char* ClassName() const override { return kClassName; }
    static std::string BaseTypeName() { return pe::ResourceTypeText(pe::RT_GROUP_CURSOR); }
    bool IsCursorGroup() const override { return true; }
};

// A bitmap resource (type 2): a BMP file without its 14-byte file header.
class TBitmapResourceDetails : public TGraphicsResourceDetails {
  public:
    static constexpr const char* kClassName = "TBitmapResourceDetails";
    using TGraphicsResourceDetails::TGraphicsResourceDetails;
    const char* ClassName() const override { return kClassName; }
    static std::string BaseTypeName() { return pe::ResourceTypeText(pe::RT_BITMAP); }

    int ImageWidth() const override;
    int ImageHeight() const override;
    TPixelFormat PixelFormat() const override;
    void FillDefault() override;
    void ToPicture(Picture& picture) override;
    void FromPicture(Picture& picture) override;

  protected:
    // Where the bitmap information header starts in the data.
    virtual size_t HeaderOffset() const { return 0; }
    DibHeader Header() const;
    // Loads a whole BMP file into the picture, keeping the stored pixel format
    // of a run-length-encoded bitmap.
    void LoadBmpFile(Picture& picture, std::span<const uint8_t> file) const;
};

// A resource holding a whole BMP file (type "DIB", or any type whose bytes
// form one).
class TDIBResourceDetails : public TBitmapResourceDetails {
  public:
    static constexpr const char* kClassName = "TDIBResourceDetails";
    using TBitmapResourceDetails::TBitmapResourceDetails;
    const char* ClassName() const override { return kClassName; }
    static std::string BaseTypeName() { return "DIB"; }
    static bool AcceptsData(size_t size, std::span<const uint8_t> bytes);

    void FillDefault() override;
    void ToPicture(Picture& picture) override;
    void FromPicture(Picture& picture) override;

  protected:
    size_t HeaderOffset() const override { return 14; }
};

// The first icon group of a PE file as a multi-image icon whose images keep
// the bytes the module holds (PNG-compressed ones too). Raises
// Exception "Invalid module or no icon resources" when the file is
// no module or holds no icon group, "Invalid icon resource" when the group
// names an image the module lacks, and the icon's own load errors.
void LoadIconFromModule(const std::string& fileName, TExIcon& icon);

void InitializeResourceGraphics();
void FinalizeResourceGraphics();

} // namespace ludexa
