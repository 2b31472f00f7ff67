#pragma once

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Picture.h"

#include <QWidget>

namespace ludexa {

struct PreviewOptions {
    bool center = true;
    bool stretch = true;
    bool proportional = true;
};

// Where a picture of width x height is drawn in a client area of
// clientWidth x clientHeight.
Rect PreviewDestRect(int width, int height, int clientWidth, int clientHeight,
                     const PreviewOptions& options);

// The box-art preview: the picture scaled (area-averaged) into the control on
// every paint; the scaled image is never kept.
class TPreview : public QWidget {
  public:
    explicit TPreview(QWidget* owner = nullptr);

    Picture& GetPicture() { return picture_; }
    const Picture& GetPicture() const { return picture_; }
    // Holds a copy of the given picture.
    void SetPicture(const Picture& picture);

    bool Center() const { return options_.center; }
    void SetCenter(bool value);
    bool Stretch() const { return options_.stretch; }
    void SetStretch(bool value);
    bool Proportional() const { return options_.proportional; }
    void SetProportional(bool value);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value) { autoSize_ = value; }

    Rect DestRect() const;
    void PictureChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void SetOption(bool& option, bool value);

    Picture picture_;
    PreviewOptions options_;
    bool transparent_ = false;
    bool autoSize_ = false;
    bool drawing_ = false;
};

} // namespace ludexa
