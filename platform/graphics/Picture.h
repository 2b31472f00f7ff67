#pragma once

#include "platform/graphics/Bmp.h"
#include "platform/graphics/Graphic.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ludexa {

// A graphic class the picture holder can create by name or file extension.
struct GraphicClass {
    std::string name; // as Graphic::ClassName answers
    std::function<std::unique_ptr<Graphic>()> create;
};

// The registry entry of a graphic class with a default constructor.
template <class T> GraphicClass MakeGraphicClass()
{
    return GraphicClass{T().ClassName(), [] { return std::make_unique<T>(); }};
}

// The graphic classes by file extension. Registrations stack: looking up an
// extension finds the class registered for it last, and unregistering a class
// removes all of its extensions, so an earlier registration for the same
// extension shows again. This is how a module takes an extension over for the
// time it is loaded (for instance "ico" and "cur": the multi-image icon
// classes register them, then the display-icon class takes them over).
//
// Built in, registered when the registry is first used: "bmp" (Bitmap),
// "png" (PngImage), "jpg" and "jpeg" (JpegImage), "gif" (GifImage).
// Extensions are compared ignoring case, without the leading period.
class GraphicClassRegistry {
  public:
    struct Format {
        std::string extension;
        std::string description;
        GraphicClass graphicClass;
    };

    static GraphicClassRegistry& Instance();

    void Register(const std::string& extension, const std::string& description,
                  GraphicClass graphicClass);
    // Removes every extension registered for the class of that name.
    void UnregisterClass(const std::string& className);

    // The class for an extension ("png", ".PNG"), or none.
    std::optional<GraphicClass> FindByExtension(const std::string& extension) const;
    // The class of that name among the registered ones, or none.
    std::optional<GraphicClass> FindByName(const std::string& className) const;
    // Every registration, most recent first.
    std::vector<Format> Formats() const;

  private:
    GraphicClassRegistry();
    mutable std::mutex mutex_;
    std::vector<Format> formats_; // oldest first
};

// The picture holder: owns one graphic (or none), loads files by extension
// through the registry, copies graphics assigned to it and hands out a bitmap
// view of whatever it holds.
class Picture {
  public:
    Picture() = default;
    Picture(const Picture& other);
    Picture& operator=(const Picture& other);

    Graphic* GetGraphic() const { return graphic_.get(); }
    // Holds a copy of `graphic` (none empties the holder).
    void Assign(const Graphic* graphic);
    void Assign(const Picture& picture) { Assign(picture.GetGraphic()); }
    void SetGraphic(std::unique_ptr<Graphic> graphic);

    bool Empty() const { return !graphic_ || graphic_->Empty(); }
    int Width() const { return graphic_ ? graphic_->Width() : 0; }
    int Height() const { return graphic_ ? graphic_->Height() : 0; }

    // Creates the graphic class registered for the file's extension and loads
    // the file into it. Raises EInvalidGraphic "Unknown picture file extension
    // (.xyz)" for an extension no class has, the class's error for a file that
    // does not decode, EOSError for a file that cannot be read; in every case
    // the holder keeps what it held.
    void LoadFromFile(const std::filesystem::path& path);
    void SaveToFile(const std::filesystem::path& path) const;

    // The bitmap picture: when the holder holds another kind of graphic, that
    // graphic is first converted (ToBitmap) and replaced by a bitmap graphic.
    BitmapGraphic& GetBitmap();

    void SetOnChange(std::function<void(Picture&)> handler) { onChange_ = std::move(handler); }

  private:
    void Changed();
    std::unique_ptr<Graphic> graphic_;
    std::function<void(Picture&)> onChange_;
};

} // namespace ludexa
