// Drawing, checked on pixels: stretching (plain and halftone), masked and
// alpha drawing, gradients, lines, format conversion.
#include "platform/graphics/Canvas.h"
#include "platform/errors/Errors.h"

#include <gtest/gtest.h>

using namespace ludexa;

namespace {

// Makes a bitmap of one colour, 24-bit unless another format is given.
Bitmap Solid(int w, int h, Color c, BitmapFormat f = BitmapFormat::Bits24)
{
    Bitmap b(w, h, f);
    b.Fill(c);
    return b;
}

// A checkerboard of black and white single pixels.
Bitmap Checker(int w, int h)
{
    Bitmap b(w, h, BitmapFormat::Bits24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, (x + y) % 2 ? kWhite : kBlack);
    return b;
}

TEST(Bitmap, PixelsRoundTripThroughEveryFormat)
{
    struct Case {
        BitmapFormat format;
        Color written;
        Color read;
    };
    // The palette is set only for indexed formats. There, writing a colour stores the nearest
    // entry, which then reads back exactly.
    Palette palette{0x300, {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 255, 0}}};
    const Case cases[] = {
        {BitmapFormat::Bits1, MakeColor(250, 10, 10), MakeColor(255, 0, 0)}, // nearest entry
        {BitmapFormat::Bits4, MakeColor(10, 10, 240), MakeColor(0, 0, 255)},
        {BitmapFormat::Bits8, MakeColor(0, 0, 0), MakeColor(0, 0, 0)},
        {BitmapFormat::Bits15, MakeColor(255, 128, 8),
         MakeColor(255, 132, 8)}, // 5 bits per channel
        {BitmapFormat::Bits16, MakeColor(255, 128, 8), MakeColor(255, 130, 8)}, // 5-6-5
        {BitmapFormat::Bits24, MakeColor(1, 2, 3), MakeColor(1, 2, 3)},
        {BitmapFormat::Bits32, MakeColor(1, 2, 3), MakeColor(1, 2, 3)},
    };
    for (const Case& c : cases) {
        Bitmap b(3, 2, c.format);
        if (IsIndexed(c.format))
            b.SetPalette(palette);
        // Writes the last pixel of a 3-wide row, which for the 1- and 4-bit formats sits in a
        // partly used byte.
        b.SetPixel(2, 1, c.written);
        EXPECT_EQ(b.GetPixel(2, 1), c.read) << StorageBits(c.format);
    }
}

TEST(Bitmap, RowsAreStoredBottomUp)
{
    Bitmap b(2, 2, BitmapFormat::Bits24);
    b.SetPixel(0, 0, MakeColor(9, 8, 7));
    // Two 3-byte pixels take 6 bytes, padded to a multiple of 4, which gives a stride of 8.
    EXPECT_EQ(b.Stride(), 8u);
    EXPECT_EQ(b.Bits()[8], 7); // top row is the second stored row (blue first)
    // Offset 10 is the red byte of that same pixel.
    EXPECT_EQ(b.Bits()[10], 9);
}

TEST(Bitmap, RefusesSizesBeyondTheCaps)
{
    EXPECT_THROW(Bitmap(kMaxBitmapSide + 1, 1, BitmapFormat::Bits1), EInvalidGraphic);
    EXPECT_THROW(Bitmap(20000, 20000, BitmapFormat::Bits1), EInvalidGraphic);
    // A side exactly at the cap is allowed, even in the widest pixel format.
    EXPECT_NO_THROW(Bitmap(kMaxBitmapSide, 1, BitmapFormat::Bits32));
}

TEST(Canvas, HalftoneAveragesEveryCoveredPixel)
{
    // 4 x 4 checkerboard to 2 x 2: each target pixel covers two black and two
    // white pixels.
    Bitmap target(2, 2, BitmapFormat::Bits24);
    Canvas canvas(target);
    canvas.SetStretchMode(StretchMode::Halftone);
    canvas.StretchDraw({0, 0, 2, 2}, Checker(4, 4));
    // Two black and two white pixels average to 127.5 in each channel, which rounds to 128.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(target.GetPixel(x, y), MakeColor(128, 128, 128));
}

TEST(Canvas, HalftoneWeighsPartlyCoveredPixelsByArea)
{
    // Three columns 0, 90, 180 to two: the first covers 0 fully and 90 half
    // (weights 2/3, 1/3): 30; the second 90 half and 180 fully: 150.
    Bitmap source(3, 1, BitmapFormat::Bits24);
    source.SetPixel(0, 0, MakeColor(0, 0, 0));
    source.SetPixel(1, 0, MakeColor(90, 90, 90));
    source.SetPixel(2, 0, MakeColor(180, 180, 180));
    // StretchBitmap returns a new bitmap of the given size instead of drawing onto a canvas.
    const Bitmap out = StretchBitmap(source, 2, 1, StretchMode::Halftone);
    EXPECT_EQ(out.GetPixel(0, 0), MakeColor(30, 30, 30));
    EXPECT_EQ(out.GetPixel(1, 0), MakeColor(150, 150, 150));
}

TEST(Canvas, HalftoneWeighsColoursByAlpha)
{
    // Opaque red beside fully transparent green: the average is red at half
    // alpha, not a red-green mix.
    Bitmap source(2, 1, BitmapFormat::Bits32);
    source.SetHasAlpha(true);
    // The bytes are blue, green, red and alpha: an opaque red pixel, then pure green with alpha 0.
    const uint8_t quads[8] = {0, 0, 255, 255, 0, 255, 0, 0};
    source.WriteRow(0, 0, 2, quads);
    const Bitmap out = StretchBitmap(source, 1, 1, StretchMode::Halftone);
    EXPECT_EQ(out.GetPixel(0, 0), MakeColor(255, 0, 0));
    // Alpha is the plain average, so 255 and 0 give 128.
    EXPECT_EQ(out.Row(0)[3], 128);
}

TEST(Canvas, ColorOnColorPicksNearestPixels)
{
    // Enlarging 2 x 2 to 4 x 4 turns each source pixel into a 2 x 2 block. So (2,0) comes from
    // source (1,0), which is white, and (3,3) from (1,1), which is black.
    const Bitmap out = StretchBitmap(Checker(2, 2), 4, 4, StretchMode::ColorOnColor);
    EXPECT_EQ(out.GetPixel(0, 0), kBlack);
    EXPECT_EQ(out.GetPixel(1, 1), kBlack);
    EXPECT_EQ(out.GetPixel(2, 0), kWhite);
    EXPECT_EQ(out.GetPixel(3, 3), kBlack);
}

TEST(Canvas, DrawingIsClippedToTheBitmap)
{
    Bitmap target = Solid(4, 4, kBlack);
    Canvas canvas(target);
    // The white 5 x 3 bitmap covers x 2..6 and y -1..1. Only x 2..3 and y 0..1 fall inside the 4 x
    // 4 target.
    canvas.Draw(2, -1, Solid(5, 3, kWhite));
    EXPECT_EQ(target.GetPixel(1, 0), kBlack);
    EXPECT_EQ(target.GetPixel(2, 0), kWhite);
    EXPECT_EQ(target.GetPixel(3, 1), kWhite);
    EXPECT_EQ(target.GetPixel(3, 2), kBlack);
}

TEST(Canvas, MaskedDrawKeepsTheCanvasWhereTheMaskIsSet)
{
    Bitmap target = Solid(2, 1, MakeColor(0, 0, 255));
    Bitmap mask = MakeMonochromeBitmap(2, 1);
    // The mask is 1 only at the second pixel, so there the blue canvas stays, while the first
    // pixel takes the red source.
    mask.SetRawPixel(1, 0, 1);
    Canvas(target).StretchDrawMasked({0, 0, 2, 1}, Solid(2, 1, MakeColor(255, 0, 0)), mask);
    EXPECT_EQ(target.GetPixel(0, 0), MakeColor(255, 0, 0));
    EXPECT_EQ(target.GetPixel(1, 0), MakeColor(0, 0, 255));
}

TEST(Canvas, AlphaBlendIsSourceOver)
{
    struct Case {
        uint8_t alpha;
        Color expected; // red over blue
    };
    const Case cases[] = {
        {255, MakeColor(255, 0, 0)}, {0, MakeColor(0, 0, 255)}, {128, MakeColor(128, 0, 127)}};
    for (const Case& c : cases) {
        Bitmap target = Solid(1, 1, MakeColor(0, 0, 255));
        Bitmap source(1, 1, BitmapFormat::Bits32);
        source.SetHasAlpha(true);
        const uint8_t q[4] = {0, 0, 255, c.alpha};
        source.WriteRow(0, 0, 1, q);
        Canvas(target).AlphaBlend({0, 0, 1, 1}, source);
        EXPECT_EQ(target.GetPixel(0, 0), c.expected) << int(c.alpha);
    }
}

TEST(Canvas, AlphaBlendOntoTransparentTargetKeepsTheSource)
{
    // This new 32-bit target is expected to be fully transparent, so source-over leaves the source
    // colour and alpha unchanged.
    Bitmap target(1, 1, BitmapFormat::Bits32);
    target.SetHasAlpha(true);
    Bitmap source(1, 1, BitmapFormat::Bits32);
    source.SetHasAlpha(true);
    // The bytes are blue, green, red and alpha, hence MakeColor(30, 20, 10) when read back.
    const uint8_t q[4] = {10, 20, 30, 77};
    source.WriteRow(0, 0, 1, q);
    Canvas(target).AlphaBlend({0, 0, 1, 1}, source);
    EXPECT_EQ(target.GetPixel(0, 0), MakeColor(30, 20, 10));
    EXPECT_EQ(target.Row(0)[3], 77);
}

TEST(Canvas, TransparentColourIsLeftOut)
{
    Bitmap target = Solid(2, 1, kWhite);
    Bitmap source = Solid(2, 1, MakeColor(1, 2, 3));
    source.SetPixel(1, 0, MakeColor(9, 9, 9));
    // Source pixels equal to the key colour (1,2,3) are skipped and all others are copied.
    Canvas(target).StretchDrawTransparent({0, 0, 2, 1}, source, MakeColor(1, 2, 3));
    EXPECT_EQ(target.GetPixel(0, 0), kWhite);
    EXPECT_EQ(target.GetPixel(1, 0), MakeColor(9, 9, 9));
}

TEST(Canvas, VerticalGradientRunsFromTopToBottomColour)
{
    Bitmap target(3, 26, BitmapFormat::Bits24);
    // Fills 26 rows from the top colour to the bottom colour, with row 0 and row 25 taking the two
    // end colours exactly.
    Canvas(target).FillGradientVertical({0, 0, 3, 26}, MakeColor(25, 145, 240),
                                        MakeColor(0, 100, 195));
    EXPECT_EQ(target.GetPixel(0, 0), MakeColor(25, 145, 240));
    EXPECT_EQ(target.GetPixel(2, 25), MakeColor(0, 100, 195));
    // Halfway (row 12.5 of 25): the middle of the two colours, each channel
    // rounded.
    EXPECT_EQ(target.GetPixel(1, 12), MakeColor(13, 123, 218));
}

TEST(Canvas, LineLeavesOutItsEndPoint)
{
    Bitmap target = Solid(5, 3, kBlack);
    Canvas canvas(target);
    // The line runs from x 0 to x 5 on a 5-wide bitmap, so its end point lies just outside and
    // pixels 0..4 are drawn.
    canvas.Line(0, 0, 5, 0, kWhite);
    // A line from 0 to 2 draws x 0 and x 1 only.
    canvas.Line(0, 2, 2, 2, kWhite);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(target.GetPixel(x, 0), kWhite);
    EXPECT_EQ(target.GetPixel(1, 2), kWhite);
    EXPECT_EQ(target.GetPixel(2, 2), kBlack);
    EXPECT_EQ(target.GetPixel(0, 1), kBlack);
}

TEST(Canvas, DrawingIntoAnIndexedBitmapTakesNearestEntries)
{
    Bitmap target(2, 1, BitmapFormat::Bits4);
    target.SetPalette(StandardPalette16());
    // The colour is mapped to its nearest palette entry, and that entry's index is what gets
    // stored.
    Canvas(target).FillRect({0, 0, 2, 1}, MakeColor(250, 5, 5));
    EXPECT_EQ(target.RawPixel(0, 0), 9u); // the standard red
}

} // namespace
