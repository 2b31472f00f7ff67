#pragma once

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Color.h"

#include <QColor>
#include <QImage>

namespace ludexa {

// A drawn bitmap as a Qt image, only to put it on screen: 32-bit bitmaps with
// alpha keep it, everything else is opaque.
QImage ToQImage(const Bitmap& bitmap);

inline Color ToColor(const QColor& color)
{
    return MakeColor(uint8_t(color.red()), uint8_t(color.green()), uint8_t(color.blue()));
}

inline QColor ToQColor(Color color)
{
    return QColor(RedOf(color), GreenOf(color), BlueOf(color));
}

} // namespace ludexa
