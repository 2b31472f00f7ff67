#include "ui/controls/QtBitmap.h"

namespace ludexa {

QImage ToQImage(const Bitmap& bitmap)
{
    if (bitmap.Empty())
        return {};
    const bool alpha = bitmap.Format() == BitmapFormat::Bits32 && bitmap.HasAlpha();
    QImage image(bitmap.Width(), bitmap.Height(),
                 alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Blue, green, red, alpha quads are Qt's 32-bit ARGB words in memory.
    for (int y = 0; y < bitmap.Height(); ++y)
        bitmap.ReadRow(y, 0, bitmap.Width(), image.scanLine(y));
    return image;
}

} // namespace ludexa
