#pragma once

#include "platform/graphics/Color.h"

#include <QWidget>

namespace ludexa {

// Adds `delta` to each of red, green and blue, clamped to 0..255.
Color ShiftColor(Color color, int delta);

// The coloured title bar: a vertical gradient from the colour lightened by 25
// to the colour darkened by 20, with a top line darkened by 10. Its labels
// draw themselves over it.
class TInfoBar : public QWidget {
  public:
    explicit TInfoBar(QWidget* owner = nullptr);

    // The bar's colour; the system highlight colour until one is set.
    QColor Color() const;
    void SetColor(const QColor& color);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor color_;
};

} // namespace ludexa
