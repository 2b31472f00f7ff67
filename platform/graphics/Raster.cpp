/*
 * RasterGraphic holds its picture as a Bitmap, and every method that replaces the bitmap then
 * calls Changed(). ReadOnlyRasterGraphic adds the bytes of the file it was loaded from, so
 * SaveToStream can only write those bytes back.
 */
#include "platform/graphics/Raster.h"

#include "platform/errors/Errors.h"

#include <typeinfo>

namespace ludexa {

std::optional<Palette> RasterGraphic::GetPalette() const
{
    if (!IsIndexed(bitmap_.Format()))
        return std::nullopt;
    return bitmap_.GetPalette();
}

void RasterGraphic::Draw(Canvas& canvas, const Rect& rect) const
{
    if (!bitmap_.Empty())
        canvas.AlphaBlend(rect, bitmap_);
}

void RasterGraphic::Assign(const Graphic* source)
{
    bitmap_ = source ? source->ToBitmap() : Bitmap();
    Changed();
}

void RasterGraphic::SetBitmap(Bitmap bitmap)
{
    bitmap_ = std::move(bitmap);
    Changed();
}

void ReadOnlyRasterGraphic::LoadFromStream(std::span<const uint8_t> stream)
{
    // Decoding comes first, so a decoder that throws leaves both file_ and bitmap_ as they were.
    Bitmap decoded = decode_(stream);
    file_.assign(stream.begin(), stream.end());
    bitmap_ = std::move(decoded);
    Changed();
}

void ReadOnlyRasterGraphic::SaveToStream(std::vector<uint8_t>& stream) const
{
    // An empty picture with no file writes nothing; pixels without a file raise instead.
    if (file_.empty() && !bitmap_.Empty())
        throw EInvalidGraphic(std::string(formatName_) +
                              " images can only be written as they were read");
    stream.insert(stream.end(), file_.begin(), file_.end());
}

void ReadOnlyRasterGraphic::Assign(const Graphic* source)
{
    // typeid compares dynamic types, so only the exact same class hands over its file.
    if (source && typeid(*source) == typeid(*this)) {
        const auto* other = static_cast<const ReadOnlyRasterGraphic*>(source);
        file_ = other->file_;
        bitmap_ = other->bitmap_;
        Changed();
        return;
    }
    // Cleared so pixels taken from another graphic are never saved as a stale file.
    file_.clear();
    RasterGraphic::Assign(source);
}

} // namespace ludexa
