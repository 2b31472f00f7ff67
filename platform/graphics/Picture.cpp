/*
 * Implements the extension-keyed registry of graphic classes and the Picture holder that uses it.
 * The registry keeps registrations oldest first under a mutex and searches them newest first, so a
 * later registration hides an earlier one until its class is unregistered. Picture owns at most
 * one Graphic and copies by Clone. It loads a file into a fresh graphic before swapping it in, and
 * calls its change handler after every replacement.
 */
#include "platform/graphics/Picture.h"

#include "platform/errors/Errors.h"
#include "platform/graphics/Gif.h"
#include "platform/graphics/Jpeg.h"
#include "platform/graphics/Png.h"
#include "platform/text/Text.h"

namespace ludexa {
namespace {

std::string NormalizedExtension(const std::string& extension)
{
    std::string e = extension;
    // Strips one leading period and lowercases ASCII letters only, so ".PNG" becomes "png".
    if (!e.empty() && e.front() == '.')
        e.erase(0, 1);
    for (char& c : e)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return e;
}

} // namespace

GraphicClassRegistry::GraphicClassRegistry()
{
    // The built-in extensions are already normalized, so they are stored as they stand.
    formats_.push_back({"bmp", "Bitmaps", MakeGraphicClass<BitmapGraphic>()});
    formats_.push_back({"png", "Portable Network Graphics", MakeGraphicClass<PngGraphic>()});
    formats_.push_back({"jpg", "JPEG Image File", MakeGraphicClass<JpegGraphic>()});
    formats_.push_back({"jpeg", "JPEG Image File", MakeGraphicClass<JpegGraphic>()});
    formats_.push_back({"gif", "GIF Image", MakeGraphicClass<GifGraphic>()});
}

GraphicClassRegistry& GraphicClassRegistry::Instance()
{
    // Created on first use; the language makes that initialization thread-safe, so the
    // constructor's unlocked pushes cannot race.
    static GraphicClassRegistry registry;
    return registry;
}

void GraphicClassRegistry::Register(const std::string& extension, const std::string& description,
                                    GraphicClass graphicClass)
{
    std::lock_guard lock(mutex_);
    formats_.push_back({NormalizedExtension(extension), description, std::move(graphicClass)});
}

void GraphicClassRegistry::UnregisterClass(const std::string& className)
{
    std::lock_guard lock(mutex_);
    std::erase_if(formats_, [&](const Format& f) { return f.graphicClass.name == className; });
}

std::optional<GraphicClass>
GraphicClassRegistry::FindByExtension(const std::string& extension) const
{
    // The extension is normalized before the lock is taken.
    const std::string wanted = NormalizedExtension(extension);
    std::lock_guard lock(mutex_);
    for (auto it = formats_.rbegin(); it != formats_.rend(); ++it)
        if (it->extension == wanted)
            return it->graphicClass;
    return std::nullopt;
}

std::optional<GraphicClass> GraphicClassRegistry::FindByName(const std::string& className) const
{
    std::lock_guard lock(mutex_);
    for (auto it = formats_.rbegin(); it != formats_.rend(); ++it)
        if (it->graphicClass.name == className)
            return it->graphicClass;
    return std::nullopt;
}

std::vector<GraphicClassRegistry::Format> GraphicClassRegistry::Formats() const
{
    std::lock_guard lock(mutex_);
    return {formats_.rbegin(), formats_.rend()};
}

Picture::Picture(const Picture& other)
{
    if (other.graphic_)
        graphic_ = other.graphic_->Clone();
}

Picture& Picture::operator=(const Picture& other)
{
    if (this != &other)
        Assign(other.GetGraphic());
    return *this;
}

void Picture::Assign(const Graphic* graphic)
{
    // Clone runs before graphic_ is replaced, so a throwing Clone leaves the held graphic
    // untouched. A null source empties the holder and still notifies.
    graphic_ = graphic ? graphic->Clone() : nullptr;
    Changed();
}

void Picture::SetGraphic(std::unique_ptr<Graphic> graphic)
{
    graphic_ = std::move(graphic);
    Changed();
}

void Picture::LoadFromFile(const std::filesystem::path& path)
{
    const std::string extension = path.extension().string();
    const auto graphicClass = GraphicClassRegistry::Instance().FindByExtension(extension);
    // An empty extension is refused even when some class is registered under an empty one.
    if (!graphicClass || extension.empty())
        throw EInvalidGraphic("Unknown picture file extension (" + extension + ")");
    std::unique_ptr<Graphic> graphic = graphicClass->create();
    // Loading into a new graphic keeps the held one intact if reading or decoding throws.
    graphic->LoadFromFile(path);
    SetGraphic(std::move(graphic));
}

void Picture::SaveToFile(const std::filesystem::path& path) const
{
    // An empty holder writes no file.
    if (graphic_)
        graphic_->SaveToFile(path);
}

BitmapGraphic& Picture::GetBitmap()
{
    if (auto* bitmap = dynamic_cast<BitmapGraphic*>(graphic_.get()))
        return *bitmap;
    // An empty holder becomes a bitmap graphic over a default-constructed Bitmap.
    auto bitmap = std::make_unique<BitmapGraphic>(graphic_ ? graphic_->ToBitmap() : Bitmap());
    // The reference is taken before the pointer moves into graphic_, which then keeps the object
    // alive.
    BitmapGraphic& result = *bitmap;
    SetGraphic(std::move(bitmap));
    return result;
}

void Picture::Changed()
{
    if (onChange_)
        onChange_(*this);
}

} // namespace ludexa
