// Multi-image icons: the image functions, the icon and cursor file forms byte
// for byte, sharing, rendering from other pictures, drawing and clipboard data.
#include "icons/ExIcon.h"

#include "platform/errors/Errors.h"
#include "support/IconSamples.h"
#include "support/TestNames.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ludexa;
using namespace ludexa::test;

namespace {

// The default height of 64 is twice the width's 32 because the header height counts the colour
// rows and the mask rows; the half sizes below use 32 rows.
DibHeader Header(uint16_t bits, uint32_t compression = 0, uint32_t clrUsed = 0, int32_t width = 32,
                 int32_t height = 64)
{
    DibHeader h;
    h.bitCount = bits;
    h.compression = compression;
    h.clrUsed = clrUsed;
    h.width = width;
    h.height = height;
    return h;
}

TEST(ImageFunctions, PixelFormatTable)
{
    // Codes index both arrays: codes 4 and 5 are the 15-bit and 16-bit formats, both stored in 16
    // bits, and only the 1-, 4- and 8-bit formats have a colour table.
    const int bits[] = {0, 1, 4, 8, 16, 16, 24, 32, 0};
    const int colors[] = {0, 2, 16, 256, 0, 0, 0, 0, 0};
    for (uint8_t code = 0; code <= 8; ++code) {
        EXPECT_EQ(PixelFormatBits(TPixelFormat(code)), bits[code]) << int(code);
        EXPECT_EQ(PixelFormatColors(TPixelFormat(code)), colors[code]) << int(code);
    }
    // 0x87 keeps its low seven bits, giving code 7, the 32-bit format.
    EXPECT_EQ(PixelFormatBits(TPixelFormat(0x87)), 32); // only the low 7 bits count
}

TEST(ImageFunctions, HeaderQueries)
{
    // The info size counts the 40-byte header plus colour table or masks, and the half bits size
    // counts only the colour rows.
    struct Case {
        DibHeader header;
        int colors;
        std::optional<TPixelFormat> format; // none: not valid for icons
        uint64_t infoSize;
        uint64_t bitsSizeHalf;
    };
    // Worked sizes: 1-bit has 2 colours, 40 + 2 x 4 = 48, and 4 bytes x 32 rows = 128. 4-bit gives
    // 40 + 64 = 104 and 16 x 32 = 512. clrUsed 20 replaces 256, giving 40 + 80 = 120. Compression
    // 3 adds three 4-byte masks, making 52. At 5 x 10, 24-bit rows of 15 bytes pad to 16, and 16 x
    // 5 = 80. The 2-bit case gives 4 colours, 56 and 8 x 32 = 256, yet it has no valid icon
    // format.
    const Case cases[] = {
        {Header(1), 2, TPixelFormat::Bits1, 48, 128},
        {Header(4), 16, TPixelFormat::Bits4, 104, 512},
        {Header(8, 0, 20), 20, TPixelFormat::Bits8, 120, 1024},
        {Header(16), 0, TPixelFormat::Bits15, 40, 2048},
        {Header(16, 3), 0, TPixelFormat::Bits16, 52, 2048},
        {Header(24, 0, 0, 5, 10), 0, TPixelFormat::Bits24, 40, 80}, // rows of 15 bytes padded to 16
        {Header(32), 0, TPixelFormat::Bits32, 40, 4096},
        {Header(16, 1), 0, std::nullopt, 52, 2048},
        {Header(2), 4, std::nullopt, 56, 256},
        {Header(0x5244), 0, std::nullopt, 40, 0}, // PNG bytes read as a header
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header.bitCount);
        EXPECT_EQ(DIBColorCount(c.header), c.colors);
        if (!c.format) {
            try {
                DIBPixelFormat(c.header);
                ADD_FAILURE();
            } catch (const EInvalidGraphic& e) {
                EXPECT_STREQ(e.what(), "Pixel Format Not Valid for Icons or Cursors");
            }
        } else {
            EXPECT_EQ(DIBPixelFormat(c.header), *c.format);
        }
        const TDIBSizes half = DIBSizes(c.header, true);
        // The bit count 0x5244 comes from PNG signature bytes, so only its info size and the
        // doubling are checked, not its half bits size.
        if (c.header.bitCount != 0x5244) {
            EXPECT_EQ(half.BitsSize, c.bitsSizeHalf);
        }
        EXPECT_EQ(half.InfoSize, c.infoSize);
        // The full size counts the mask rows as well, which here is always twice the half size.
        EXPECT_EQ(DIBSizes(c.header, false).BitsSize, 2 * half.BitsSize);
    }
}

TEST(ImageFunctions, PaletteFromColourTable)
{
    // The 16 x 16 4-bit sample carries a 16-entry colour table, which becomes a palette of version
    // 0x300.
    const auto image = IconImage(16, 16, 4);
    const auto palette = DIBPalette(image);
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->version, 0x300);
    ASSERT_EQ(palette->size(), 16u);
    EXPECT_EQ(palette->entries[3], SampleEntry(3));
    // A 32-bit image has no colour table, so there is no palette.
    EXPECT_FALSE(DIBPalette(IconImage(16, 16, 32)));
    ByteWriter one;
    // An 8-bit header claiming one used colour, with no table bytes after it, yields the standard
    // two-colour palette.
    Header(8, 0, 1).Write(one);
    EXPECT_EQ(*DIBPalette(one.buffer()), Palette2());
}

TEST(ImageFunctions, StartUpPalettes)
{
    // Entries 0 to 215 step each channel through 0, 51 … 255; entry 36 = 1 x 36 is the first with
    // red 51. Entries 216 and 239 are grays 10 and 240, and 249 is pure red.
    const Palette& p = Palette256();
    ASSERT_EQ(p.size(), 256u);
    EXPECT_EQ(p.entries[0], (PaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ(p.entries[1], (PaletteEntry{0, 0, 51, 0}));  // blue varies fastest
    EXPECT_EQ(p.entries[36], (PaletteEntry{51, 0, 0, 0})); // red slowest
    EXPECT_EQ(p.entries[215], (PaletteEntry{255, 255, 255, 0}));
    EXPECT_EQ(p.entries[216], (PaletteEntry{10, 10, 10, 0}));
    EXPECT_EQ(p.entries[239], (PaletteEntry{240, 240, 240, 0}));
    EXPECT_EQ(p.entries[249], (PaletteEntry{255, 0, 0, 0}));
    EXPECT_EQ(Palette2().entries, (std::vector<PaletteEntry>{{0, 0, 0, 0}, {255, 255, 255, 0}}));
}

TEST(ExIcon, NewObjectsHoldOneEmptyImage)
{
    // A new icon and cursor each start with one image, 4-bit for the icon and 1-bit for the
    // cursor, but with no pixel data.
    TExIcon icon;
    TExCursor cursor;
    ASSERT_EQ(icon.ImageCount(), 1);
    EXPECT_TRUE(icon.Empty());
    EXPECT_EQ(icon.Image(0)->PixelFormat, TPixelFormat::Bits4);
    EXPECT_EQ(cursor.Image(0)->PixelFormat, TPixelFormat::Bits1);
    EXPECT_FALSE(cursor.Image(0)->IsIcon);
    EXPECT_EQ(icon.Width(), 32);
    // This colour is the default transparent colour, which a later test also sees used as a fill.
    EXPECT_EQ(icon.TransparentColor(), MakeColor(254, 230, 248));
    // With a single image, index 1 is out of range.
    EXPECT_THROW(icon.Image(1), ERangeError);
    std::vector<uint8_t> out;
    try {
        // An image with no data cannot be written, so saving the new icon fails.
        icon.SaveToStream(out);
        ADD_FAILURE();
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Invalid Icon or Cursor");
    }
}

TEST(ExIcon, LoadsThreeImagesAndWritesThemBackByteForByte)
{
    // The sample holds 16, 32 and 48 pixel images of 4, 8 and 32 bits, and loading makes the first
    // one current.
    const auto file = ThreeImageIcon();
    TExIcon icon;
    icon.LoadFromStream(file);
    ASSERT_EQ(icon.ImageCount(), 3);
    EXPECT_EQ(icon.CurrentImage(), 0);
    const TPixelFormat formats[] = {TPixelFormat::Bits4, TPixelFormat::Bits8, TPixelFormat::Bits32};
    const int sizes[] = {16, 32, 48};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(icon.Image(i)->PixelFormat, formats[i]);
        EXPECT_EQ(icon.Image(i)->Width, sizes[i]);
        EXPECT_EQ(icon.Image(i)->Height, sizes[i]);
    }
    // Each image keeps its DIB bytes exactly as they were in the file.
    EXPECT_EQ(*icon.Image(1)->MemoryImage, IconImage(32, 32, 8));
    std::vector<uint8_t> out;
    icon.SaveToStream(out);
    EXPECT_EQ(out, file);
    // Entries: colour counts 16, 0, 0 and bit counts 0, 8, 32.
    EXPECT_EQ(out[6 + 2], 16);
    EXPECT_EQ(out[22 + 2], 0);
    EXPECT_EQ(out[22 + 6], 8);
    EXPECT_EQ(out[38 + 6], 32);
}

TEST(ExIcon, LoadingClearsTheImageSizeField)
{
    auto entry = IconEntry(16, 16, 4);
    // Offset 20 of the DIB header is its image size field, here set to 128.
    entry.data[20] = 0x80; // image size 128
    TExIcon icon;
    icon.LoadFromStream(IconFile({entry}));
    EXPECT_EQ((*icon.Image(0)->MemoryImage)[20], 0);
}

TEST(ExIcon, WidthByteZeroStaysZero)
{
    auto entry = IconEntry(256, 256, 1);
    // A 256-pixel image is written with width and height bytes of 0; that 0 is what Width reports,
    // and saving writes it back unchanged.
    entry.width = entry.height = 0;
    const auto file = IconFile({entry});
    TExIcon icon;
    icon.LoadFromStream(file);
    EXPECT_EQ(icon.Width(), 0);
    std::vector<uint8_t> out;
    icon.SaveToStream(out);
    EXPECT_EQ(out, file);
}

// The corruption rows overwrite bytes at an offset in the three-image sample; a null message means
// a range error is expected instead.
struct Corruption {
    const char* name;
    size_t offset;
    std::vector<uint8_t> bytes;
    const char* message; // null: a range error
};

class ExIconCorruptTest : public ::testing::TestWithParam<Corruption> {};

TEST_P(ExIconCorruptTest, FailsAndLeavesTheIconAsItWas)
{
    const Corruption& c = GetParam();
    auto file = ThreeImageIcon();
    // at() throws if a row's offset runs past the sample, so a mistyped row fails loudly instead
    // of writing out of bounds.
    for (size_t i = 0; i < c.bytes.size(); ++i)
        file.at(c.offset + i) = c.bytes[i];
    TExIcon icon;
    icon.LoadFromStream(IconFile({IconEntry(16, 16, 1)}));
    try {
        icon.LoadFromStream(file);
        FAIL() << c.name << " loaded";
    } catch (const EInvalidGraphic& e) {
        ASSERT_NE(c.message, nullptr) << c.name << ": " << e.what();
        EXPECT_STREQ(e.what(), c.message) << c.name;
    } catch (const ERangeError&) {
        EXPECT_EQ(c.message, nullptr) << c.name;
    }
    ASSERT_EQ(icon.ImageCount(), 1);
    EXPECT_EQ(icon.Image(0)->PixelFormat, TPixelFormat::Bits1);
}

// Entries at 6, 22, 38; images at 54 (16x16 4-bit, 296 bytes), 350 (32x32
// 8-bit, 2216 bytes) and 2566.
INSTANTIATE_TEST_SUITE_P(
    Rows, ExIconCorruptTest,
    ::testing::Values(
        Corruption{"cursor type", 2, {2}, "Invalid Icon or Cursor"},
        Corruption{"count past the directory", 4, {0xFF, 0x00}, "Invalid Icon or Cursor"},
        Corruption{"data past the end", 38 + 8, {0xFF, 0xFF, 0x00, 0x00}, "Invalid Icon or Cursor"},
        Corruption{
            "offset past the end", 22 + 12, {0x00, 0x00, 0x01, 0x00}, "Invalid Icon or Cursor"},
        Corruption{"offset of 2 GiB", 22 + 12, {0x00, 0x00, 0x00, 0x80}, nullptr},
        Corruption{"shorter than a header", 6 + 8, {20, 0}, "Invalid Icon or Cursor"},
        Corruption{"image cut short", 6 + 8, {0x20, 0x01}, "Invalid Icon or Cursor"},
        Corruption{"bit count 7", 54 + 14, {7}, "Pixel Format Not Valid for Icons or Cursors"},
        Corruption{
            "16-bit rle", 350 + 14, {16, 0, 1}, "Pixel Format Not Valid for Icons or Cursors"},
        Corruption{
            "huge colour count", 54 + 32, {0xFF, 0xFF, 0xFF, 0x0F}, "Invalid Icon or Cursor"},
        Corruption{"huge width", 2566 + 4, {0xFF, 0xFF, 0xFF, 0x7F}, "Invalid Icon or Cursor"}),
    ludexa::test::CaseName());

// A 16-bit image with no masks reads as 15-bit; saving it throws before any byte is written.
TEST(ExIcon, FifteenBitImagesLoadButCannotBeSaved)
{
    TExIcon icon;
    icon.LoadFromStream(IconFile({IconEntry(16, 16, 16)}));
    EXPECT_EQ(icon.Image(0)->PixelFormat, TPixelFormat::Bits15);
    std::vector<uint8_t> out;
    EXPECT_THROW(icon.SaveToStream(out), EInvalidGraphic);
    EXPECT_TRUE(out.empty());
}

TEST(ExIcon, AssignedIconsShareImagesUntilOneChanges)
{
    // Assign copies the current index and shares the image objects themselves, which the equal
    // pointers for image 2 confirm.
    TExIcon a, b;
    a.LoadFromStream(ThreeImageIcon());
    a.SetCurrentImage(1);
    b.Assign(&a);
    EXPECT_EQ(b.CurrentImage(), 1);
    EXPECT_EQ(b.Image(2).get(), a.Image(2).get());
    const auto before = *a.Image(1);

    // Resizing touches only the current image: b's image 1 is re-rendered at width 20 and keeps
    // its 8-bit format, a's image 1 keeps its size and bytes, and image 2 stays shared.
    b.SetWidth(20);
    EXPECT_EQ(b.Width(), 20);
    EXPECT_EQ(b.Image(1)->PixelFormat, TPixelFormat::Bits8);
    EXPECT_EQ(DibHeader::Read(*b.Image(1)->MemoryImage).width, 20);
    EXPECT_EQ(a.Image(1)->Width, 32);
    EXPECT_EQ(*a.Image(1)->MemoryImage, *before.MemoryImage);
    EXPECT_EQ(b.Image(2).get(), a.Image(2).get());
}

TEST(ExIcon, AssigningNoneEmptiesTheCurrentImage)
{
    TExIcon icon;
    icon.LoadFromStream(ThreeImageIcon());
    icon.SetCurrentImage(2);
    // Assigning nothing clears only the current image's data; image 2 keeps its width of 48 and
    // its format, and image 0 keeps its bytes.
    icon.Assign(nullptr);
    EXPECT_TRUE(icon.Empty());
    EXPECT_EQ(icon.Width(), 48);
    EXPECT_EQ(icon.Image(2)->PixelFormat, TPixelFormat::Bits32);
    EXPECT_FALSE(icon.Image(0)->MemoryImage == std::nullopt);
}

TEST(ExIcon, WidthAboveTheFileFormIsARangeError)
{
    TExIcon icon;
    icon.LoadFromStream(IconFile({IconEntry(16, 16, 4)}));
    // 300 cannot fit the entry's one-byte width, so SetWidth accepts it and the error comes when
    // saving.
    icon.SetWidth(300);
    std::vector<uint8_t> out;
    EXPECT_THROW(icon.SaveToStream(out), ERangeError);
}

// Draws onto a green background and reads the pixels back.
Bitmap DrawOnGreen(const Graphic& g, int w, int h)
{
    // Pixels the image leaves transparent keep the pure green fill, so they are easy to tell
    // apart.
    Bitmap target(w, h, BitmapFormat::Bits24);
    target.Fill(MakeColor(0, 255, 0));
    Canvas canvas(target);
    g.Draw(canvas, {0, 0, w, h});
    return target;
}

// A 256 x 256 PNG: opaque red on the left half, fully transparent on the right.
std::vector<uint8_t> HalfRedPng()
{
    // Rows are stored blue, green, red, alpha, so bytes 2 and 3 of each pixel are red and alpha;
    // pixels 0 to 127 become opaque red, the rest stay all zero.
    Bitmap b(256, 256, BitmapFormat::Bits32);
    b.SetHasAlpha(true);
    std::vector<uint8_t> row(256 * 4, 0);
    for (int x = 0; x < 128; ++x)
        row[4 * x + 2] = 255, row[4 * x + 3] = 255;
    for (int y = 0; y < 256; ++y)
        b.WriteRow(y, 0, 256, row.data());
    return EncodePng(b);
}

// 16, 32 and 48 pixel DIB images and a 256-pixel PNG image, whose entry holds
// width and height 0 and 32 bits, as Windows writes it.
std::vector<uint8_t> IconWithPngImage(const std::vector<uint8_t>& png)
{
    // The entry carries only bit count 32 and the raw PNG bytes.
    FileEntry large;
    large.data = png;
    large.bitsOrY = 32;
    return IconFile({IconEntry(16, 16, 4), IconEntry(32, 32, 8), IconEntry(48, 48, 32), large});
}

TEST(ExIcon, PngImagesAreKeptByteForByte)
{
    const auto png = HalfRedPng();
    const auto file = IconWithPngImage(png);
    TExIcon icon;
    icon.LoadFromStream(file);
    ASSERT_EQ(icon.ImageCount(), 4);
    const auto image = icon.Image(3);
    // The PNG image keeps its bytes and takes its size of 256 from the PNG data, since its entry
    // says 0; the DIB image beside it is not PNG.
    EXPECT_TRUE(ImageIsPng(*image));
    EXPECT_FALSE(ImageIsPng(*icon.Image(2)));
    EXPECT_EQ(*image->MemoryImage, png);
    EXPECT_EQ(image->Width, 256);
    EXPECT_EQ(image->Height, 256);
    EXPECT_EQ(image->PixelFormat, TPixelFormat::Bits32);
    std::vector<uint8_t> out;
    icon.SaveToStream(out);
    EXPECT_EQ(out, file);
}

TEST(ExIcon, PngImagesAreDecodedToBeDrawn)
{
    TExIcon icon;
    icon.LoadFromStream(IconWithPngImage(HalfRedPng()));
    icon.SetCurrentImage(3);
    // An image held as PNG has no palette.
    EXPECT_FALSE(icon.GetPalette().has_value());
    const Bitmap out = DrawOnGreen(icon, 256, 256);
    // Column 10 lies in the opaque red half; column 200 lies in the transparent half, where the
    // green shows.
    EXPECT_EQ(out.GetPixel(10, 200), MakeColor(255, 0, 0));
    EXPECT_EQ(out.GetPixel(200, 10), MakeColor(0, 255, 0));

    // Re-rendered at another size, the image becomes a DIB like any other.
    icon.SetWidth(32);
    // With both sides set to 32 the image is re-rendered as a 32-bit DIB: column 4 is still red
    // and column 28 still transparent.
    icon.SetHeight(32);
    EXPECT_FALSE(ImageIsPng(*icon.Image(3)));
    EXPECT_EQ(icon.Image(3)->PixelFormat, TPixelFormat::Bits32);
    const Bitmap small = DrawOnGreen(icon, 32, 32);
    EXPECT_EQ(small.GetPixel(4, 20), MakeColor(255, 0, 0));
    EXPECT_EQ(small.GetPixel(28, 4), MakeColor(0, 255, 0));
}

TEST(ExIcon, PngImageWithoutItsHeaderChunkIsRefused)
{
    auto png = HalfRedPng();
    // Eight signature bytes plus twelve of the header chunk leave out the height field at bytes 20
    // to 23.
    png.resize(20); // the signature and part of the header chunk
    TExIcon icon;
    try {
        icon.LoadFromStream(IconWithPngImage(png));
        ADD_FAILURE();
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Invalid Icon or Cursor");
    }
}

TEST(ExIcon, DrawShowsTheBackgroundThroughTheMask)
{
    TExIcon icon;
    icon.LoadFromStream(IconFile({IconEntry(16, 16, 4)}));
    // Column 1 is masked in the sample, so green shows through, while column 7 shows the sample's
    // own colour.
    const Bitmap out = DrawOnGreen(icon, 16, 16);
    EXPECT_EQ(out.GetPixel(1, 5), MakeColor(0, 255, 0)); // masked columns
    EXPECT_EQ(out.GetPixel(7, 5), SampleColor(7, 5, 4));
}

TEST(ExIcon, DrawBlendsThirtyTwoBitImages)
{
    TExIcon icon;
    icon.LoadFromStream(IconFile({IconEntry(16, 16, 32)}));
    const Bitmap out = DrawOnGreen(icon, 16, 16);
    // Pixel (2, 12) is opaque and (12, 12) has alpha 0. At (12, 2), alpha 128 blends as (source x
    // 128 + background x 127 + 127) / 255; a green of 0 gives (0 + 32385 + 127) / 255 = 127.
    EXPECT_EQ(out.GetPixel(2, 12), SampleColor(2, 12, 32));
    EXPECT_EQ(out.GetPixel(12, 12), MakeColor(0, 255, 0));
    const Color c = SampleColor(12, 2, 32); // alpha 128 over green
    EXPECT_EQ(out.GetPixel(12, 2), MakeColor(uint8_t((RedOf(c) * 128 + 127) / 255),
                                             uint8_t((GreenOf(c) * 128 + 255 * 127 + 127) / 255),
                                             uint8_t((BlueOf(c) * 128 + 127) / 255)));
}

TEST(ExIcon, RendersABitmapWithItsTransparentColourMasked)
{
    // A red 16 x 16 bitmap whose first column holds the colour then marked as transparent.
    Bitmap pixels(16, 16, BitmapFormat::Bits24);
    pixels.Fill(MakeColor(255, 0, 0));
    for (int y = 0; y < 16; ++y)
        pixels.SetPixel(0, y, MakeColor(1, 2, 3));
    BitmapGraphic bitmap(pixels);
    bitmap.SetTransparentColor(MakeColor(1, 2, 3));

    TExIcon icon;
    // The size is set before the assignment, so the bitmap is rendered at 16 x 16.
    icon.SetWidth(16);
    icon.SetHeight(16);
    icon.Assign(&bitmap);
    const TExIconImage& image = *icon.Image(0);
    EXPECT_EQ(image.PixelFormat, TPixelFormat::Bits4);
    // 40 header bytes, 16 colours x 4 = 64, 4-bit colour rows of 8 bytes x 16 = 128, and mask rows
    // of 2 bytes padded to 4 x 16 = 64.
    EXPECT_EQ(image.MemoryImage->size(), 40 + 64 + 128 + 64u);
    const DibHeader h = ImageHeader(image);
    // The header height counts colour rows and mask rows, so 16 rows are stored as 32.
    EXPECT_EQ(h.height, 32);
    EXPECT_EQ(h.clrUsed, 16u);
    // The masked pixel is blackened (index 0 of the standard colours) and
    // its mask bit set; the others are red (index 9) and opaque.
    const uint8_t* bits = image.MemoryImage->data() + 104;
    EXPECT_EQ(bits[0], 0x09);
    EXPECT_EQ(bits[1], 0x99);
    const uint8_t* mask = bits + 128;
    // The top mask bit marks pixel 0 as transparent.
    EXPECT_EQ(mask[0], 0x80);
    EXPECT_EQ(mask[1], 0x00);
    const Bitmap out = DrawOnGreen(icon, 16, 16);
    // Column 0 shows the green through its mask, and column 5 is drawn red.
    EXPECT_EQ(out.GetPixel(0, 3), MakeColor(0, 255, 0));
    EXPECT_EQ(out.GetPixel(5, 3), MakeColor(255, 0, 0));
}

TEST(ExIcon, AssignToABitmapFillsWithTheTransparentColour)
{
    TExIcon icon;
    icon.LoadFromStream(IconFile({IconEntry(16, 16, 4)}));
    BitmapGraphic bitmap;
    // Copying to a bitmap gives 24 bits with transparency on, and masked pixels such as (0, 0) are
    // filled with the default transparent colour.
    icon.AssignTo(bitmap);
    EXPECT_EQ(bitmap.Format(), BitmapFormat::Bits24);
    EXPECT_TRUE(bitmap.Transparent());
    EXPECT_EQ(bitmap.TransparentColor(), MakeColor(254, 230, 248));
    EXPECT_EQ(bitmap.GetBitmap().GetPixel(0, 0), MakeColor(254, 230, 248));
    EXPECT_EQ(bitmap.GetBitmap().GetPixel(9, 9), SampleColor(9, 9, 4));
}

TEST(ExIcon, PaletteIsMadeOnDemandAndSettingOneReRenders)
{
    TExIcon icon;
    icon.LoadFromStream(IconFile({IconEntry(16, 16, 8)}));
    // The palette is built only when first asked for, and the image's flag records that it has
    // been.
    EXPECT_FALSE(icon.Image(0)->PaletteMade);
    ASSERT_EQ(icon.GetPalette()->size(), 256u);
    EXPECT_TRUE(icon.Image(0)->PaletteMade);

    // A two-colour palette makes the image re-render at 1 bit, and its stored header changes with
    // it.
    icon.SetPalette(Palette2());
    EXPECT_EQ(icon.Image(0)->PixelFormat, TPixelFormat::Bits1);
    EXPECT_EQ(ImageHeader(*icon.Image(0)).bitCount, 1);
}

TEST(ExIcon, ClipboardDataRoundTrips)
{
    TExIcon a, b;
    a.LoadFromStream(IconFile({IconEntry(16, 16, 4)}));
    // The clipboard data's header height is the pixel height of 16, not the doubled height, yet
    // loading it back rebuilds identical image bytes.
    const auto data = a.SaveToClipboardFormat();
    EXPECT_EQ(DibHeader::Read(data).height, 16);
    b.LoadFromClipboardFormat(data);
    EXPECT_EQ(*b.Image(0)->MemoryImage, *a.Image(0)->MemoryImage);
    // Without mask rows the mask is all clear.
    b.LoadFromClipboardFormat(std::span(data).first(data.size() - 64));
    EXPECT_EQ(b.Image(0)->MemoryImage->size(), a.Image(0)->MemoryImage->size());
    EXPECT_EQ(b.Image(0)->MemoryImage->back(), 0);
    // Loading empty data leaves the image as it was, width 16.
    b.LoadFromClipboardFormat({});
    EXPECT_EQ(b.Width(), 16);
}

TEST(ExCursor, CursorFileRoundTripsAndKeepsTheHotspot)
{
    // In a cursor entry the planes and bit count fields carry the hotspot, and file type 2 marks a
    // cursor.
    FileEntry e = IconEntry(32, 32, 1);
    e.planesOrX = 5;
    e.bitsOrY = 7;
    const auto file = IconFile({e}, 2);
    TempDir dir;
    WriteBytes(dir / "a.cur", file);
    TExCursor cursor;
    cursor.LoadFromFile(dir / "a.cur");
    // Hotspot packs x in the low 16 bits and y in the high ones: 5 | 7 << 16 = 458757.
    EXPECT_EQ(cursor.Hotspot(), 5u | 7u << 16);
    EXPECT_EQ(cursor.Image(0)->PixelFormat, TPixelFormat::Bits1);
    // The stored image is 4 bytes longer than the entry's data in the file.
    EXPECT_EQ(cursor.Image(0)->MemoryImage->size(), e.data.size() + 4);
    cursor.SaveToFile(dir / "b.cur");
    EXPECT_EQ(ReadBytes(dir / "b.cur"), file);

    WriteBytes(dir / "icon.cur", ThreeImageIcon());
    try {
        // An icon file opened as a cursor is refused, and the hotspot loaded before is kept.
        cursor.LoadFromFile(dir / "icon.cur");
        ADD_FAILURE();
    } catch (const EInvalidGraphic& ex) {
        EXPECT_STREQ(ex.what(), "Invalid cursor");
    }
    EXPECT_EQ(cursor.Hotspot(), 5u | 7u << 16);
}

TEST(ExCursor, IconStreamsAreRefused)
{
    TExCursor cursor;
    // Each class refuses the other's file type; the refused icon is left with its single empty
    // image.
    EXPECT_THROW(cursor.LoadFromStream(ThreeImageIcon()), EInvalidGraphic);
    TExIcon icon;
    EXPECT_THROW(icon.LoadFromStream(IconFile({IconEntry(16, 16, 4)}, 2)), EInvalidGraphic);
    EXPECT_EQ(icon.ImageCount(), 1);
    EXPECT_TRUE(icon.Empty());
}

TEST(ExIcon, ReadsIconsWrittenByAnotherProgram)
{
    TExIcon icon;
    // This image comes from a file produced elsewhere: one 32 x 32 image of 32 bits whose top rows
    // are red.
    icon.LoadFromFile(DataPath("graphics/fixtures/im32.ico"));
    ASSERT_EQ(icon.ImageCount(), 1);
    EXPECT_EQ(icon.Width(), 32);
    EXPECT_EQ(icon.Image(0)->PixelFormat, TPixelFormat::Bits32);
    const Bitmap out = DrawOnGreen(icon, 32, 32);
    EXPECT_GT(RedOf(out.GetPixel(2, 1)), 200); // the red top of the gradient
}

} // namespace
