#pragma once

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ludexa {

// A picture of some kind (bitmap, PNG, JPEG, GIF, icon): the base of every
// graphic class a picture holder can hold. Streams are byte spans to read and
// byte vectors that writes append to.
class Graphic {
  public:
    virtual ~Graphic() = default;

    // The class name the registry knows this graphic by ("Bitmap", "TExIcon").
    virtual std::string ClassName() const = 0;
    // A new graphic of the same class holding the same picture.
    virtual std::unique_ptr<Graphic> Clone() const = 0;

    virtual bool Empty() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int width);
    virtual void SetHeight(int height);

    virtual bool Transparent() const { return transparent_; }
    virtual void SetTransparent(bool value);
    // Whether the picture carries per-pixel alpha.
    virtual bool HasAlpha() const { return false; }
    // The palette, when the picture has one.
    virtual std::optional<Palette> GetPalette() const { return std::nullopt; }
    virtual void SetPalette(const std::optional<Palette>& palette);

    // Draws the picture into `rect` of the canvas (stretched to it).
    virtual void Draw(Canvas& canvas, const Rect& rect) const = 0;

    // Reads the picture from its file form. A failure raises EInvalidGraphic
    // (or the class's documented error) and leaves the graphic as it was.
    virtual void LoadFromStream(std::span<const uint8_t> stream) = 0;
    virtual void SaveToStream(std::vector<uint8_t>& stream) const = 0;
    // The file form; this base reads and writes it through the streams.
    virtual void LoadFromFile(const std::filesystem::path& path);
    virtual void SaveToFile(const std::filesystem::path& path) const;

    // Takes over another graphic's picture. This base refuses with
    // EConvertError "Cannot assign a <source> to a <this>.".
    virtual void Assign(const Graphic* source);

    // The picture as a bitmap of Width x Height. This base draws the graphic
    // onto a 32-bit bitmap with alpha that starts fully transparent; raster
    // classes return their pixels as they are.
    virtual Bitmap ToBitmap() const;

    // Called after every change of the picture.
    void SetOnChange(std::function<void(Graphic&)> handler) { onChange_ = std::move(handler); }

  protected:
    Graphic() = default;
    // Copies share the picture settings, not the change handler.
    Graphic(const Graphic& other) : transparent_(other.transparent_) {}
    Graphic& operator=(const Graphic& other)
    {
        transparent_ = other.transparent_;
        return *this;
    }
    virtual void Changed();
    [[noreturn]] void RefuseAssign(const Graphic* source) const;

  private:
    bool transparent_ = false;
    std::function<void(Graphic&)> onChange_;
};

// A graphic drawn through its own mask or alpha (icons, cursors): always
// transparent, whatever is asked.
class MaskedGraphic : public Graphic {
  public:
    bool Transparent() const override { return true; }
    void SetTransparent(bool) override {}
};

} // namespace ludexa
