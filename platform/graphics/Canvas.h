#pragma once

#include "platform/graphics/Bitmap.h"

namespace ludexa {

// A rectangle: left and top inside, right and bottom outside.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    static Rect FromSize(int x, int y, int width, int height)
    {
        return {x, y, x + width, y + height};
    }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// How a stretch picks its pixels: ColorOnColor takes the nearest source pixel;
// Halftone averages every source pixel a destination pixel covers, weighted by
// the covered area (smooth shrinking, soft enlarging).
enum class StretchMode { ColorOnColor, Halftone };

// Draws onto a bitmap, clipped to it. Colours written into an indexed bitmap
// take the nearest palette entry; a 32-bit target keeps the alpha written.
class Canvas {
  public:
    explicit Canvas(Bitmap& target) : target_(target) {}

    Bitmap& Target() { return target_; }
    const Bitmap& Target() const { return target_; }
    int BitsPerPixel() const { return target_.BitCount(); }
    Rect ClipRect() const { return {0, 0, target_.Width(), target_.Height()}; }

    StretchMode GetStretchMode() const { return mode_; }
    void SetStretchMode(StretchMode mode) { mode_ = mode; }

    Color Pixel(int x, int y) const; // black outside the bitmap
    void SetPixel(int x, int y, Color color);
    void FillRect(const Rect& rect, Color color);

    // Copies `source` at its own size with its top-left corner at (x, y).
    void Draw(int x, int y, const Bitmap& source);
    // Copies `source` (or `sourceRect` of it) stretched onto `dest` in the
    // current stretch mode. Alpha is copied, not blended.
    void StretchDraw(const Rect& dest, const Bitmap& source);
    void StretchDraw(const Rect& dest, const Bitmap& source, const Rect& sourceRect);
    // Like StretchDraw, but where `mask` (same size as `source`, 1 bit) has a
    // set bit the canvas keeps its pixel.
    void StretchDrawMasked(const Rect& dest, const Bitmap& source, const Bitmap& mask);
    // Like StretchDraw, but pixels of `transparent` colour keep the canvas.
    void StretchDrawTransparent(const Rect& dest, const Bitmap& source, Color transparent);
    // Blends `source` stretched onto `dest` with its own per-pixel alpha
    // (straight alpha, source over canvas). A source without alpha is copied.
    void AlphaBlend(const Rect& dest, const Bitmap& source);

    // A vertical two-colour gradient: `top` on the first row, `bottom` on the last.
    void FillGradientVertical(const Rect& rect, Color top, Color bottom);
    // A one-pixel line from (x0, y0) towards (x1, y1), the end point left out.
    void Line(int x0, int y0, int x1, int y1, Color color);

    // A 32-bit copy of an area (pixels outside the bitmap read as black and,
    // when the canvas has alpha, transparent).
    Bitmap CopyArea(const Rect& rect) const;

  private:
    enum class Blend { Copy, Mask, Key, Alpha };
    void Compose(const Rect& dest, const Bitmap& source, const Rect& sourceRect, Blend blend,
                 const Bitmap* mask, Color key);

    Bitmap& target_;
    StretchMode mode_ = StretchMode::ColorOnColor;
};

// The whole of `source` resampled to width x height as a 32-bit bitmap
// (alpha kept when the source has it).
Bitmap StretchBitmap(const Bitmap& source, int width, int height, StretchMode mode);
// Nearest-pixel resize that keeps the source's format, palette and masks.
Bitmap ResizeNearest(const Bitmap& source, int width, int height);

} // namespace ludexa
