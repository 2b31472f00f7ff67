/*
 * Draws a picture scaled into a widget. PreviewDestRect computes the target rectangle from the
 * picture size, the client size and the centre, stretch and proportional options. TPreview keeps
 * those options and a Picture whose change callback runs PictureChanged, which applies auto size,
 * decides whether the widget is opaque and schedules a repaint. paintEvent lays the picture over
 * the window colour and scales it with halftone into that rectangle.
 */
#include "ui/controls/Preview.h"

#include "ui/controls/QtBitmap.h"

#include <QPainter>

namespace ludexa {

Rect PreviewDestRect(int width, int height, int clientWidth, int clientHeight,
                     const PreviewOptions& options)
{
    // Without stretch, a picture that fits keeps its own size; proportional alone shrinks only
    // pictures larger than the client.
    int w = width, h = height;
    const bool larger = clientWidth < w || clientHeight < h;
    if (options.stretch || (options.proportional && larger)) {
        // A zero side would divide by zero, so such a picture fills the client instead.
        if (options.proportional && w > 0 && h > 0) {
            // Example: 200 x 100 in 105 x 105 gives aspect 2.0, width 105 and height int(52.5) =
            // 52, which fits; centring gives dx 0 and dy 26, so the rectangle is (0, 26) to (105,
            // 78).
            const double aspect = double(w) / double(h);
            if (w > h) {
                w = clientWidth;
                h = int(clientWidth / aspect);
                if (h > clientHeight) {
                    h = clientHeight;
                    w = int(clientHeight * aspect);
                }
            } else {
                h = clientHeight;
                w = int(clientHeight * aspect);
                if (w > clientWidth) {
                    w = clientWidth;
                    h = int(clientWidth / aspect);
                }
            }
        } else {
            w = clientWidth;
            h = clientHeight;
        }
    }
    Rect r{0, 0, w, h};
    if (options.center) {
        // The halves are integers; a picture larger than the client gets negative offsets and
        // overhangs evenly on both sides.
        const int dx = (clientWidth - w) / 2, dy = (clientHeight - h) / 2;
        r = {dx, dy, dx + w, dy + h};
    }
    return r;
}

TPreview::TPreview(QWidget* owner) : QWidget(owner)
{
    resize(105, 105);
    // Any change to the held picture, including Assign, runs PictureChanged.
    picture_.SetOnChange([this](Picture&) { PictureChanged(); });
}

void TPreview::SetPicture(const Picture& picture)
{
    picture_.Assign(picture);
}

void TPreview::SetOption(bool& option, bool value)
{
    // An unchanged value causes no relayout or repaint.
    if (option == value)
        return;
    option = value;
    PictureChanged();
}

void TPreview::SetCenter(bool value)
{
    SetOption(options_.center, value);
}

void TPreview::SetStretch(bool value)
{
    SetOption(options_.stretch, value);
}

void TPreview::SetProportional(bool value)
{
    SetOption(options_.proportional, value);
}

void TPreview::SetTransparent(bool value)
{
    SetOption(transparent_, value);
}

Rect TPreview::DestRect() const
{
    return PreviewDestRect(picture_.Width(), picture_.Height(), width(), height(), options_);
}

void TPreview::PictureChanged()
{
    if (autoSize_ && picture_.Width() > 0 && picture_.Height() > 0)
        resize(picture_.Width(), picture_.Height());
    Graphic* graphic = picture_.GetGraphic();
    bool opaque = false;
    if (graphic) {
        graphic->SetTransparent(transparent_);
        const Rect d = DestRect();
        // Opaque only when the graphic has no transparency and the rectangle covers the whole
        // client, so Qt may skip clearing the background.
        opaque = !graphic->Transparent() && d.left <= 0 && d.top <= 0 && d.right >= width() &&
                 d.bottom >= height();
    }
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    // drawing_ is true only inside paintEvent, so a change raised while painting queues no further
    // paint.
    if (!drawing_)
        update();
}

void TPreview::paintEvent(QPaintEvent*)
{
    const Graphic* graphic = picture_.GetGraphic();
    if (!graphic || graphic->Empty())
        return;
    drawing_ = true;
    // Clears drawing_ on every return, including the early one below.
    struct Restore {
        bool& flag;
        ~Restore() { flag = false; }
    } restore{drawing_};
    const Rect d = DestRect();
    if (d.Empty())
        return;
    // The picture at its own size on an opaque background (the parent's
    // colour behind transparent parts), then area-averaged to the target.
    Bitmap own = graphic->ToBitmap();
    Bitmap intermediate(own.Width(), own.Height(), BitmapFormat::Bits32);
    intermediate.Fill(ToColor(palette().color(QPalette::Window)));
    Canvas(intermediate).AlphaBlend(Rect{0, 0, own.Width(), own.Height()}, own);
    const Bitmap scaled = StretchBitmap(intermediate, d.Width(), d.Height(), StretchMode::Halftone);
    QPainter(this).drawImage(d.left, d.top, ToQImage(scaled));
}

} // namespace ludexa
