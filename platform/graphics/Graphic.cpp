/*
 * Holds the default behaviour of the Graphic base. Size and palette setters ignore their
 * arguments, file input and output go through the stream methods, and Assign always refuses.
 * ToBitmap renders the picture through Draw, and Changed passes each change to the handler when
 * one is set.
 */
#include "platform/graphics/Graphic.h"

#include "platform/errors/Errors.h"
#include "platform/io/File.h"

namespace ludexa {

void Graphic::SetWidth(int) {}
void Graphic::SetHeight(int) {}
void Graphic::SetPalette(const std::optional<Palette>&) {}

void Graphic::SetTransparent(bool value)
{
    // Setting the same value again does not notify the handler.
    if (transparent_ == value)
        return;
    transparent_ = value;
    Changed();
}

void Graphic::LoadFromFile(const std::filesystem::path& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    LoadFromStream(bytes);
}

void Graphic::SaveToFile(const std::filesystem::path& path) const
{
    std::vector<uint8_t> bytes;
    // The whole file is built in memory first, so a SaveToStream that throws leaves nothing
    // written.
    SaveToStream(bytes);
    WriteFileAtomic(path, bytes);
}

void Graphic::Assign(const Graphic* source)
{
    RefuseAssign(source);
}

void Graphic::RefuseAssign(const Graphic* source) const
{
    const std::string from = source ? source->ClassName() : std::string("nil");
    throw EConvertError("Cannot assign a " + from + " to a " + ClassName() + ".");
}

Bitmap Graphic::ToBitmap() const
{
    Bitmap bitmap(Width(), Height(), BitmapFormat::Bits32);
    bitmap.SetHasAlpha(true);
    // An empty bitmap is returned undrawn, without creating a canvas.
    if (bitmap.Empty())
        return bitmap;
    Canvas canvas(bitmap);
    Draw(canvas, canvas.ClipRect());
    return bitmap;
}

void Graphic::Changed()
{
    if (onChange_)
        onChange_(*this);
}

} // namespace ludexa
