#include "platform/graphics/Raster.h"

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

} // namespace ludexa
