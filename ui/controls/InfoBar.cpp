/*
 * Paints a title bar as a vertical gradient derived from one colour. On each paint the gradient is
 * drawn through Canvas into an offscreen bitmap, which is then copied to the widget.
 */
#include "ui/controls/InfoBar.h"

#include "platform/graphics/Canvas.h"
#include "ui/controls/QtBitmap.h"

#include <QPainter>

#include <algorithm>

namespace ludexa {

Color ShiftColor(Color color, int delta)
{
    // Example: a channel of 240 shifted by 25 clamps to 255, and one of 10 shifted by -20 clamps
    // to 0.
    auto shift = [delta](uint8_t c) { return uint8_t(std::clamp(int(c) + delta, 0, 255)); };
    return MakeColor(shift(RedOf(color)), shift(GreenOf(color)), shift(BlueOf(color)));
}

TInfoBar::TInfoBar(QWidget* owner) : QWidget(owner)
{
    resize(width(), 26);
    // The paint covers the whole widget, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette p = palette();
    // Text on the bar uses the highlighted-text colour, the partner of the default highlight
    // background.
    p.setColor(QPalette::WindowText, p.color(QPalette::HighlightedText));
    setPalette(p);
}

QColor TInfoBar::Color() const
{
    return color_.isValid() ? color_ : palette().color(QPalette::Highlight);
}

void TInfoBar::SetColor(const QColor& color)
{
    color_ = color;
    update();
}

void TInfoBar::paintEvent(QPaintEvent*)
{
    // A zero-sized widget would need an empty bitmap, so nothing is drawn.
    if (width() <= 0 || height() <= 0)
        return;
    const ludexa::Color c = ToColor(Color());
    Bitmap bar(width(), height(), BitmapFormat::Bits32);
    Canvas canvas(bar);
    const Rect client{0, 0, width(), height()};
    canvas.FillGradientVertical(client, ShiftColor(c, 25), ShiftColor(c, -20));
    canvas.Line(0, 0, width(), 0, ShiftColor(c, -10));
    QPainter(this).drawImage(0, 0, ToQImage(bar));
}

} // namespace ludexa
