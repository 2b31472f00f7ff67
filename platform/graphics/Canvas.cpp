/*
 * Draws onto a target bitmap: fills, gradients, lines, area copies and stretched blits. Every blit
 * goes through Compose. Compose clips the destination to the bitmap and gets each visible row as
 * blue, green, red, alpha quads from ScaledRows. It then writes that row directly, or merges it
 * with the row read back from the target by mask, colour key or alpha. ScaledRows either samples
 * the nearest source pixel or, in halftone mode, averages by covered area using one AreaWeights
 * table for columns and one for rows. It caches the last source row it read. StretchBitmap draws
 * through a Canvas; ResizeNearest samples pixel centres the same way ScaledRows does.
 */
#include "platform/graphics/Canvas.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace ludexa {
namespace {

// A disjoint pair yields the all-zero rect, which callers test with Empty().
Rect Intersect(const Rect& a, const Rect& b)
{
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.Empty())
        return {};
    return r;
}

// Source columns (or rows) that a run of destination pixels covers, with the
// covered length of each: destination pixel i spans [i*s, (i+1)*s) and source
// pixel j spans [j*d, (j+1)*d) on a common scale, so the weights of one
// destination pixel add up to s.
struct AreaWeights {
    std::vector<int> first; // per destination pixel: first source pixel
    std::vector<int> count; // per destination pixel: number of source pixels
    std::vector<uint32_t> weight;
    std::vector<size_t> offset; // per destination pixel: start in `weight`

    // s and d are the source and destination lengths; from and to are destination pixels relative
    // to the destination start. Example s = 3, d = 2: pixel 0 spans [0,3) and takes source 0 with
    // weight 2 and source 1 with weight 1. Pixel 1 spans [3,6) and takes source 1 with weight 1
    // and source 2 with weight 2.
    AreaWeights(int sourceStart, int s, int d, int from, int to)
    {
        for (int i = from; i < to; ++i) {
            const int64_t lo = int64_t(i) * s, hi = int64_t(i + 1) * s;
            const int j0 = static_cast<int>(lo / d);
            // hi - 1 keeps a source pixel that starts exactly at hi out of the list, since its
            // weight would be 0.
            const int j1 = static_cast<int>((hi - 1) / d);
            first.push_back(sourceStart + j0);
            count.push_back(j1 - j0 + 1);
            offset.push_back(weight.size());
            for (int j = j0; j <= j1; ++j) {
                const int64_t a = std::max<int64_t>(lo, int64_t(j) * d);
                const int64_t b = std::min<int64_t>(hi, int64_t(j + 1) * d);
                weight.push_back(static_cast<uint32_t>(b - a));
            }
        }
    }
};

// Produces the destination rows of a stretch as blue, green, red, alpha quads.
class ScaledRows {
  public:
    ScaledRows(const Bitmap& source, const Rect& sourceRect, const Rect& dest, const Rect& visible,
               StretchMode mode)
        : source_(source), src_(sourceRect), dest_(dest), vis_(visible),
          halftone_(mode == StretchMode::Halftone &&
                    (sourceRect.Width() != dest.Width() || sourceRect.Height() != dest.Height())),
          out_(size_t(visible.Width()) * 4)
    {
        const int sw = src_.Width(), dw = dest_.Width();
        if (!halftone_) {
            // Samples the source pixel under each destination pixel centre: floor((2i+1)*sw /
            // (2*dw)). For sw = 3 and dw = 2 this gives columns 0 and 2.
            for (int x = vis_.left; x < vis_.right; ++x)
                xmap_.push_back(
                    src_.left +
                    static_cast<int>(((2 * int64_t(x - dest_.left) + 1) * sw) / (2 * int64_t(dw))));
            line_.resize(size_t(sw) * 4);
            return;
        }
        columns_ = std::make_unique<AreaWeights>(src_.left, sw, dw, vis_.left - dest_.left,
                                                 vis_.right - dest_.left);
        rows_ = std::make_unique<AreaWeights>(src_.top, src_.Height(), dest_.Height(),
                                              vis_.top - dest_.top, vis_.bottom - dest_.top);
        // Only the source columns under visible destination columns are read per row. Compose
        // never builds this with an empty vis, so front() and back() exist.
        spanLeft_ = columns_->first.front();
        spanRight_ = columns_->first.back() + columns_->count.back();
        line_.resize(size_t(spanRight_ - spanLeft_) * 4);
        horizontal_.resize(size_t(vis_.Width()) * 4);
        acc_.resize(size_t(vis_.Width()) * 4);
    }

    const uint8_t* Row(int y) { return halftone_ ? HalftoneRow(y) : NearestRow(y); }

  private:
    const uint8_t* NearestRow(int y)
    {
        const int sh = src_.Height(), dh = dest_.Height();
        const int sy = src_.top + static_cast<int>(((2 * int64_t(y - dest_.top) + 1) * sh) /
                                                   (2 * int64_t(dh)));
        // When enlarging, consecutive destination rows that map to the same source row reuse
        // line_.
        if (sy != lastRow_) {
            source_.ReadRow(sy, src_.left, src_.Width(), line_.data());
            lastRow_ = sy;
        }
        for (size_t i = 0; i < xmap_.size(); ++i)
            std::copy_n(&line_[size_t(xmap_[i] - src_.left) * 4], 4, &out_[i * 4]);
        return out_.data();
    }

    // Per visible column, the weighted sums of one source row (colours
    // premultiplied by alpha when the source has alpha).
    void Horizontal(int sy)
    {
        source_.ReadRow(sy, spanLeft_, spanRight_ - spanLeft_, line_.data());
        const bool alpha = source_.HasAlpha();
        for (size_t i = 0; i < columns_->first.size(); ++i) {
            uint32_t b = 0, g = 0, r = 0, a = 0;
            const uint8_t* p = &line_[size_t(columns_->first[i] - spanLeft_) * 4];
            const uint32_t* w = &columns_->weight[columns_->offset[i]];
            for (int k = 0; k < columns_->count[i]; ++k, p += 4) {
                // With alpha, wa = weight times alpha, so colours are summed premultiplied.
                // Without alpha, wa = weight times 255, so each colour adds colour times weight.
                const uint32_t wa = alpha ? w[k] * p[3] : w[k] * 255;
                b += p[0] * wa / 255;
                g += p[1] * wa / 255;
                r += p[2] * wa / 255;
                a += p[3] * w[k];
            }
            horizontal_[4 * i] = b, horizontal_[4 * i + 1] = g, horizontal_[4 * i + 2] = r;
            horizontal_[4 * i + 3] = a;
        }
    }

    const uint8_t* HalftoneRow(int y)
    {
        const size_t r = size_t(y - vis_.top);
        std::fill(acc_.begin(), acc_.end(), 0);
        const uint32_t* wy = &rows_->weight[rows_->offset[r]];
        for (int k = 0; k < rows_->count[r]; ++k) {
            const int sy = rows_->first[r] + k;
            // Neighbouring destination rows share boundary source rows, so the horizontal pass of
            // the last row is reused.
            if (sy != lastRow_) {
                Horizontal(sy);
                lastRow_ = sy;
            }
            for (size_t i = 0; i < acc_.size(); ++i)
                acc_[i] += uint64_t(horizontal_[i]) * wy[k];
        }
        // Column weights add up to sw and row weights to sh, so each destination pixel's weights
        // total sw*sh; a 3x3 to 2x2 shrink gives 9.
        const uint64_t total = uint64_t(src_.Width()) * uint64_t(src_.Height());
        for (size_t i = 0; i < acc_.size(); i += 4) {
            const uint64_t a = acc_[i + 3];
            // Colours were weighted by alpha: divide by the alpha sum instead.
            const uint64_t d = source_.HasAlpha() ? a / 255 : total;
            // An area that is fully transparent gets black colour channels. The + d/2 rounds to
            // nearest, and the result is clamped to 255.
            for (int c = 0; c < 3; ++c)
                out_[i + c] =
                    d == 0
                        ? 0
                        : static_cast<uint8_t>(std::min<uint64_t>(255, (acc_[i + c] + d / 2) / d));
            // Alpha is the area-weighted mean of the fourth bytes, rounded to nearest, whether or
            // not the source has alpha.
            out_[i + 3] = static_cast<uint8_t>((a + total / 2) / total);
        }
        return out_.data();
    }

    const Bitmap& source_;
    Rect src_, dest_, vis_;
    bool halftone_;
    std::vector<uint8_t> out_;
    std::vector<uint8_t> line_;
    std::vector<int> xmap_;
    int lastRow_ = -1;
    std::unique_ptr<AreaWeights> columns_, rows_;
    int spanLeft_ = 0, spanRight_ = 0;
    std::vector<uint32_t> horizontal_;
    std::vector<uint64_t> acc_;
};

// Straight-alpha "source over destination" of one quad.
void BlendQuad(const uint8_t* s, uint8_t* d, bool destHasAlpha)
{
    const uint32_t a = s[3];
    // An opaque source replaces the quad, alpha included.
    if (a == 255) {
        std::copy_n(s, 4, d);
        return;
    }
    // Over an opaque target, colours are mixed and the target's alpha byte is left as it is.
    // Example: a = 128, s = 255, d = 0 gives 128.
    if (!destHasAlpha) {
        for (int c = 0; c < 3; ++c)
            d[c] = static_cast<uint8_t>((s[c] * a + d[c] * (255 - a) + 127) / 255);
        return;
    }
    const uint32_t da = d[3];
    // den is 255 times the result alpha. Example: a = 128 over da = 255 gives 255*255, so the
    // result alpha is 255.
    const uint32_t den = a * 255 + da * (255 - a);
    // Both alphas are zero: the result is fully transparent black.
    if (den == 0) {
        d[0] = d[1] = d[2] = d[3] = 0;
        return;
    }
    for (int c = 0; c < 3; ++c)
        d[c] = static_cast<uint8_t>((s[c] * a * 255 + d[c] * da * (255 - a) + den / 2) / den);
    d[3] = static_cast<uint8_t>((den + 127) / 255);
}

} // namespace

Color Canvas::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= target_.Width() || y >= target_.Height())
        return kBlack;
    return target_.GetPixel(x, y);
}

void Canvas::SetPixel(int x, int y, Color color)
{
    if (x < 0 || y < 0 || x >= target_.Width() || y >= target_.Height())
        return;
    target_.SetPixel(x, y, color);
}

void Canvas::FillRect(const Rect& rect, Color color)
{
    const Rect r = Intersect(rect, ClipRect());
    if (r.Empty())
        return;
    // One row of opaque quads is built once and written to every row of the clipped area.
    std::vector<uint8_t> quads(size_t(r.Width()) * 4);
    for (int i = 0; i < r.Width(); ++i) {
        quads[4 * i] = BlueOf(color), quads[4 * i + 1] = GreenOf(color);
        quads[4 * i + 2] = RedOf(color), quads[4 * i + 3] = 255;
    }
    for (int y = r.top; y < r.bottom; ++y)
        target_.WriteRow(y, r.left, r.Width(), quads.data());
}

void Canvas::Draw(int x, int y, const Bitmap& source)
{
    StretchDraw(Rect::FromSize(x, y, source.Width(), source.Height()), source);
}

void Canvas::StretchDraw(const Rect& dest, const Bitmap& source)
{
    Compose(dest, source, {0, 0, source.Width(), source.Height()}, Blend::Copy, nullptr, 0);
}

void Canvas::StretchDraw(const Rect& dest, const Bitmap& source, const Rect& sourceRect)
{
    Compose(dest, source, sourceRect, Blend::Copy, nullptr, 0);
}

void Canvas::StretchDrawMasked(const Rect& dest, const Bitmap& source, const Bitmap& mask)
{
    Compose(dest, source, {0, 0, source.Width(), source.Height()}, Blend::Mask, &mask, 0);
}

void Canvas::StretchDrawTransparent(const Rect& dest, const Bitmap& source, Color transparent)
{
    Compose(dest, source, {0, 0, source.Width(), source.Height()}, Blend::Key, nullptr,
            transparent);
}

void Canvas::AlphaBlend(const Rect& dest, const Bitmap& source)
{
    // A source without alpha takes the plain copy path.
    Compose(dest, source, {0, 0, source.Width(), source.Height()},
            source.HasAlpha() ? Blend::Alpha : Blend::Copy, nullptr, 0);
}

void Canvas::Compose(const Rect& dest, const Bitmap& source, const Rect& sourceRect, Blend blend,
                     const Bitmap* mask, Color key)
{
    const Rect src = Intersect(sourceRect, {0, 0, source.Width(), source.Height()});
    // A sourceRect reaching outside the source is rejected whole, not clipped: {-1, 0, w, h} draws
    // nothing.
    if (src.Empty() || src != sourceRect || dest.Empty())
        return;
    if (mask && (mask->Width() != source.Width() || mask->Height() != source.Height()))
        return;
    const Rect vis = Intersect(dest, ClipRect());
    if (vis.Empty())
        return;
    const int n = vis.Width();
    ScaledRows rows(source, src, dest, vis, mode_);
    std::unique_ptr<ScaledRows> maskRows;
    // Mask rows always use nearest sampling, whatever mode_ is, so each mask value is one of the
    // mask's own pixels.
    if (mask)
        maskRows = std::make_unique<ScaledRows>(*mask, src, dest, vis, StretchMode::ColorOnColor);
    std::vector<uint8_t> under(size_t(n) * 4);
    const bool keepAlpha = target_.HasAlpha();
    for (int y = vis.top; y < vis.bottom; ++y) {
        const uint8_t* row = rows.Row(y);
        // Copy writes the scaled quads, alpha included, without reading the target.
        if (blend == Blend::Copy) {
            target_.WriteRow(y, vis.left, n, row);
            continue;
        }
        // The other blends read back the target row, change it quad by quad, and write it back.
        target_.ReadRow(y, vis.left, n, under.data());
        const uint8_t* m = maskRows ? maskRows->Row(y) : nullptr;
        for (int i = 0; i < n; ++i) {
            const uint8_t* s = row + 4 * i;
            uint8_t* d = &under[4 * size_t(i)];
            switch (blend) {
            case Blend::Mask:
                // The mask reads white (set bit) where the canvas shows through.
                if (m[4 * i] == 0 && m[4 * i + 1] == 0 && m[4 * i + 2] == 0)
                    std::copy_n(s, 4, d);
                break;
            case Blend::Key:
                // The key is compared with the quad's colour only; its alpha byte plays no part.
                if (MakeColor(s[2], s[1], s[0]) != key)
                    std::copy_n(s, 4, d);
                break;
            case Blend::Alpha:
                BlendQuad(s, d, keepAlpha);
                break;
            case Blend::Copy:
                break;
            }
        }
        target_.WriteRow(y, vis.left, n, under.data());
    }
}

void Canvas::FillGradientVertical(const Rect& rect, Color top, Color bottom)
{
    const Rect r = Intersect(rect, ClipRect());
    if (r.Empty())
        return;
    // Uses the unclipped rect, so a clipped gradient keeps its colours at the same rows.
    const int span = rect.Height() - 1;
    std::vector<uint8_t> quads(size_t(r.Width()) * 4);
    for (int y = r.top; y < r.bottom; ++y) {
        const int t = y - rect.top;
        auto mix = [&](uint8_t a, uint8_t b) {
            // A one-row rect gets the top colour.
            if (span <= 0)
                return a;
            // Example: top 0, bottom 255, height 5 gives span 4. Row t = 2 gives v = 510 and (510
            // + 2) / 4 = 128.
            const int v = int(a) * span + (int(b) - int(a)) * t;
            return static_cast<uint8_t>((v + span / 2) / span);
        };
        const uint8_t q[4] = {mix(BlueOf(top), BlueOf(bottom)), mix(GreenOf(top), GreenOf(bottom)),
                              mix(RedOf(top), RedOf(bottom)), 255};
        for (int i = 0; i < r.Width(); ++i)
            std::copy_n(q, 4, &quads[4 * size_t(i)]);
        target_.WriteRow(y, r.left, r.Width(), quads.data());
    }
}

void Canvas::Line(int x0, int y0, int x1, int y1, Color color)
{
    // Integer error-term line stepping; dy is kept negative so that one err covers both axes.
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    // The end point is never drawn, and equal end points draw nothing. SetPixel clips each point.
    while (x0 != x1 || y0 != y1) {
        SetPixel(x0, y0, color);
        const int e2 = 2 * err;
        if (e2 >= dy)
            err += dy, x0 += sx;
        if (e2 <= dx)
            err += dx, y0 += sy;
    }
}

Bitmap Canvas::CopyArea(const Rect& rect) const
{
    // Negative sizes become zero. Pixels outside the clip stay as the Bitmap constructor leaves
    // them.
    Bitmap out(std::max(0, rect.Width()), std::max(0, rect.Height()), BitmapFormat::Bits32);
    out.SetHasAlpha(target_.HasAlpha());
    const Rect vis = Intersect(rect, ClipRect());
    if (vis.Empty())
        return out;
    std::vector<uint8_t> quads(size_t(vis.Width()) * 4);
    for (int y = vis.top; y < vis.bottom; ++y) {
        target_.ReadRow(y, vis.left, vis.Width(), quads.data());
        // Offsets turn target coordinates into positions in out.
        out.WriteRow(y - rect.top, vis.left - rect.left, vis.Width(), quads.data());
    }
    return out;
}

Bitmap StretchBitmap(const Bitmap& source, int width, int height, StretchMode mode)
{
    Bitmap out(width, height, BitmapFormat::Bits32);
    out.SetHasAlpha(source.HasAlpha());
    Canvas canvas(out);
    canvas.SetStretchMode(mode);
    // StretchDraw copies alpha, so out keeps the source's alpha when it has any.
    canvas.StretchDraw({0, 0, width, height}, source);
    return out;
}

Bitmap ResizeNearest(const Bitmap& source, int width, int height)
{
    Bitmap out(width, height, source.Format());
    out.SetPalette(source.GetPalette());
    out.SetColorMasks(source.ColorMasks()[0], source.ColorMasks()[1], source.ColorMasks()[2]);
    out.SetHasAlpha(source.HasAlpha());
    // An empty source has nothing to sample, so out is returned as constructed.
    if (source.Empty())
        return out;
    for (int y = 0; y < height; ++y) {
        // The same pixel-centre sampling as ScaledRows. For height 0 the loop does not run, so
        // there is no division by zero.
        const int sy =
            static_cast<int>(((2 * int64_t(y) + 1) * source.Height()) / (2 * int64_t(height)));
        for (int x = 0; x < width; ++x) {
            const int sx =
                static_cast<int>(((2 * int64_t(x) + 1) * source.Width()) / (2 * int64_t(width)));
            out.SetRawPixel(x, y, source.RawPixel(sx, sy));
        }
    }
    return out;
}

} // namespace ludexa
