// The display icon: loading from modules and streams, the optimal image,
// copies, resizing, drawing on pixels, and the "ico"/"cur" takeover.
#include "icons/KIcon.h"

#include "icons/ExIcon.h"
#include "platform/errors/Errors.h"
#include "platform/graphics/Picture.h"
#include "platform/graphics/Screen.h"
#include "support/IconSamples.h"
#include "support/TestNames.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ludexa;
using namespace ludexa::test;

namespace {

// Passes only if the action throws a library exception carrying exactly this message; other
// exception types escape and fail the test.
void ExpectError(const std::function<void()>& action, const char* message)
{
    try {
        action();
        ADD_FAILURE() << "no error, expected " << message;
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

// Collects the icon's stream form into a fresh buffer.
std::vector<uint8_t> Stream(const TKIcon& icon)
{
    std::vector<uint8_t> out;
    icon.SaveToStream(out);
    return out;
}

// A module whose first icon group holds 256 (PNG), 48, 32 and 16 pixel
// images, all of 32 bits.
class ModuleTest : public ::testing::Test {
  protected:
    // The final argument of 1 to AddGroup is passed through as it stands.
    void SetUp() override
    {
        std::vector<pe::PendingResource> resources;
        AddGroup(resources, pe::ResourceId::Name(u"MAINICON"),
                 {{0, 0, 32, PngImage256()},
                  {48, 48, 32, IconImage(48, 48, 32)},
                  {32, 32, 32, IconImage(32, 32, 32)},
                  {16, 16, 32, IconImage(16, 16, 32)}},
                 1);
        WriteModule(dir_ / "game.exe", resources);
    }
    TempDir dir_;
};

TEST_F(ModuleTest, FirstGroupLoadsWithAPlaceholderAndPicksTheRequestedSize)
{
    TKIcon icon;
    // Group 0 is the named group. The PNG image becomes a placeholder with an empty header and
    // width 0. The 48-pixel image holds 40 + 48 x 48 x 4 = 9256 bytes plus 48 mask rows of 8 bytes
    // = 384, and the 32-pixel image, index 2, becomes current because it matches the requested
    // width of 32.
    icon.LoadFromModule(dir_ / "game.exe", 0);
    ASSERT_EQ(icon.IconCount(), 4);
    EXPECT_TRUE(icon.IconData(0).Header.empty());
    EXPECT_EQ(icon.IconWidth(0), 0);
    EXPECT_EQ(icon.IconData(1).BitCount, 32);
    EXPECT_EQ(icon.IconData(1).BytesInRes, 40 + 48 * 48 * 4 + 8 * 48);
    EXPECT_EQ(icon.CurrentIndex(), 2);
    EXPECT_EQ(icon.Width(), 32);

    int32_t w = -1, h = -1;
    // A placeholder and indices 4 and -1 all overwrite the -1 starting values with sizes summing
    // to zero.
    icon.GetIconDimensions(0, w, h);
    EXPECT_EQ(w + h, 0);
    icon.GetIconDimensions(4, w, h);
    EXPECT_EQ(w + h, 0);
    icon.GetIconDimensions(-1, w, h);
    EXPECT_EQ(w + h, 0);
}

TEST_F(ModuleTest, SavingLeavesPlaceholdersOutAndTExIconReadsTheResult)
{
    TKIcon icon;
    icon.LoadFromModule(dir_ / "game.exe", 0);
    // Placeholders are left out of the stream, so the reader sees three images and the first one
    // starts after a 6-byte header and three 16-byte entries, at 54.
    const auto stream = Stream(icon);
    TExIcon ex;
    ex.LoadFromStream(stream);
    ASSERT_EQ(ex.ImageCount(), 3);
    EXPECT_EQ(*ex.Image(0)->MemoryImage, IconImage(48, 48, 32));
    EXPECT_EQ(*ex.Image(2)->MemoryImage, IconImage(16, 16, 32));
    EXPECT_EQ(stream[6 + 12], 6 + 3 * 16); // first offset
}

TEST_F(ModuleTest, CopyKeepsTheSameImageCurrent)
{
    TKIcon source;
    source.LoadFromModule(dir_ / "game.exe", 0);
    // With the optimal choice off, index 2 stays current; the copy drops the placeholder, so the
    // same image becomes index 1.
    source.SetOptimalIcon(false);
    source.SetCurrentIndex(2);
    TKIcon copy;
    copy.Assign(&source);
    ASSERT_EQ(copy.IconCount(), 3);
    EXPECT_FALSE(copy.OptimalIcon());
    EXPECT_EQ(copy.CurrentIndex(), 1); // the 32 x 32 image, one placeholder fewer
    EXPECT_EQ(copy.Width(), 32);

    // When the source's current image is the placeholder, the copy has no current image and
    // drawing leaves the fresh bitmap black.
    source.SetCurrentIndex(0); // the placeholder: the copy shows nothing either
    copy.Assign(&source);
    EXPECT_EQ(copy.CurrentIndex(), -1);
    EXPECT_EQ(copy.Width(), 0);
    Bitmap canvas(8, 8, BitmapFormat::Bits24);
    Canvas c(canvas);
    copy.Draw(c, {0, 0, 8, 8});
    EXPECT_EQ(canvas.GetPixel(4, 4), kBlack);
}

TEST_F(ModuleTest, ModuleErrors)
{
    // These are a module with no resources, a two-byte text file and a name never written, which
    // all give the same message.
    std::vector<pe::PendingResource> none;
    WriteModule(dir_ / "none.dll", none);
    WriteBytes(dir_ / "text.exe", {'h', 'i'});
    std::vector<pe::PendingResource> missing;
    // Only a group resource of type 14 is written, with no image resource for it to point at.
    missing.push_back({pe::ResourceId::Number(14), pe::ResourceId::Number(1), 0,
                       IconGroup({{16, 16, 4, IconImage(16, 16, 4)}}, 9)});
    WriteModule(dir_ / "missing.dll", missing);
    std::vector<pe::PendingResource> badSize;
    // An image one byte shorter than its entry expects.
    auto image = IconImage(16, 16, 4);
    image.resize(image.size() - 1);
    AddGroup(badSize, pe::ResourceId::Number(1), {{16, 16, 4, image}}, 1);
    WriteModule(dir_ / "badsize.dll", badSize);

    TKIcon icon;
    icon.LoadFromModule(dir_ / "game.exe", 0);
    ExpectError([&] { icon.LoadFromModule(dir_ / "none.dll", 0); },
                "Invalid module or no icon resources");
    ExpectError([&] { icon.LoadFromModule(dir_ / "text.exe", 0); },
                "Invalid module or no icon resources");
    ExpectError([&] { icon.LoadFromModule(dir_ / "absent.exe", 0); },
                "Invalid module or no icon resources");
    ExpectError([&] { icon.LoadFromModule(dir_ / "game.exe", 1); }, "Invalid icon resource index");
    ExpectError([&] { icon.LoadFromModule(dir_ / "missing.dll", 0); }, "Invalid icon resource");
    ExpectError([&] { icon.LoadFromModule(dir_ / "badsize.dll", 0); }, "Invalid icon format");
    // After every failure the icon loaded first is still intact.
    EXPECT_EQ(icon.IconCount(), 4); // still the icon loaded first
}

TEST_F(ModuleTest, GroupsCountInDirectoryOrder)
{
    // Named groups come before numbered ones in a resource directory.
    std::vector<pe::PendingResource> resources;
    AddGroup(resources, pe::ResourceId::Number(7), {{16, 16, 4, IconImage(16, 16, 4)}}, 1);
    AddGroup(resources, pe::ResourceId::Name(u"ZETA"), {{32, 32, 8, IconImage(32, 32, 8)}}, 2);
    WriteModule(dir_ / "two.dll", resources);
    TKIcon icon;
    // Index 0 picks the named group with its 32-pixel image, and index 1 picks the numbered group.
    icon.LoadFromModule(dir_ / "two.dll", 0);
    EXPECT_EQ(icon.IconWidth(0), 32);
    icon.LoadFromModule(dir_ / "two.dll", 1);
    EXPECT_EQ(icon.IconWidth(0), 16);
}

TEST(KIcon, Defaults)
{
    TKIcon icon;
    // Defaults of a new display icon; with no images there is no current index and the stream is
    // empty.
    EXPECT_EQ(icon.ResizeAlign(), 1);
    EXPECT_FALSE(icon.IsCursor());
    EXPECT_FALSE(icon.DisplayAll());
    EXPECT_EQ(icon.DrawStyle(), TKIconDrawStyle::Masked);
    EXPECT_TRUE(icon.OptimalIcon());
    EXPECT_EQ(icon.SizePenalty(), 1000.0f);
    EXPECT_EQ(icon.RequestedWidth(), 32);
    EXPECT_EQ(icon.Spacing(), 2);
    EXPECT_TRUE(icon.Stretch());
    EXPECT_TRUE(icon.Empty());
    EXPECT_EQ(icon.CurrentIndex(), -1);
    EXPECT_TRUE(icon.Transparent());
    EXPECT_TRUE(Stream(icon).empty());
}

TEST(KIcon, StreamRoundTripIsByteExact)
{
    const auto file = ThreeImageIcon();
    TKIcon icon;
    icon.LoadFromStream(file);
    ASSERT_EQ(icon.IconCount(), 3);
    // Entries written by TKIcon carry the real bit count: patch the sample's.
    auto expected = file;
    // The sample's first entry stores bit count 0, but the display icon writes the real value of
    // 4.
    expected[6 + 6] = 4;
    EXPECT_EQ(Stream(icon), expected);
}

TEST(KIcon, OptimalChoice)
{
    struct Case {
        const char* name;
        std::vector<FileEntry> entries;
        int screenBits;
        int32_t expected;
    };
    // Choices with the default size penalty of 1000 and requested width 32: a 33-pixel image is
    // one pixel too large and loses to the 16-pixel one; at equal size the image with more bits
    // wins unless it is deeper than the screen.
    const Case cases[] = {
        {"deeper earlier image wins", {IconEntry(48, 48, 32), IconEntry(32, 32, 8)}, 32, 0},
        {"exact size",
         {IconEntry(16, 16, 32), IconEntry(32, 32, 32), IconEntry(48, 48, 32)},
         32,
         1},
        {"too small beats too large", {IconEntry(33, 33, 8), IconEntry(16, 16, 8)}, 32, 1},
        {"ties go to the later image", {IconEntry(16, 16, 8), IconEntry(16, 16, 8)}, 32, 1},
        {"too deep for the screen", {IconEntry(32, 32, 8), IconEntry(32, 32, 32)}, 8, 0},
        {"deep enough for the screen", {IconEntry(32, 32, 8), IconEntry(32, 32, 32)}, 32, 1},
    };
    for (const Case& c : cases) {
        // Each case forces the screen depth; the last line resets it to 0.
        SetScreenBitsPerPixelForTesting(c.screenBits);
        TKIcon icon;
        icon.LoadFromStream(IconFile(c.entries));
        EXPECT_EQ(icon.CurrentIndex(), c.expected) << c.name;
    }
    SetScreenBitsPerPixelForTesting(0);
}

TEST(KIcon, CurrentIndexFollowsTheOptimalChoiceUnlessSwitchedOff)
{
    TKIcon icon;
    icon.LoadFromStream(ThreeImageIcon());
    icon.SetCurrentIndex(0);
    // With the optimal choice on, any change is decided again, so index 0 gives way to the
    // 32-pixel image at 1.
    EXPECT_EQ(icon.CurrentIndex(), 1); // the optimal choice runs on every change
    icon.SetOptimalIcon(false);
    icon.SetCurrentIndex(0);
    EXPECT_EQ(icon.CurrentIndex(), 0);
    // Index 5 is out of range, so it is ignored and 0 stays current.
    icon.SetCurrentIndex(5);
    EXPECT_EQ(icon.CurrentIndex(), 0);
}

struct Corruption {
    const char* name;
    size_t offset;
    std::vector<uint8_t> bytes;
    const char* message;
};

class KIconCorruptTest : public ::testing::TestWithParam<Corruption> {};

// Each row damages the three-image sample, and the icon loaded first, with one image, must survive
// the failed load.
TEST_P(KIconCorruptTest, Fails)
{
    const Corruption& c = GetParam();
    auto file = ThreeImageIcon();
    for (size_t i = 0; i < c.bytes.size(); ++i)
        file.at(c.offset + i) = c.bytes[i];
    TKIcon icon;
    icon.LoadFromStream(IconFile({IconEntry(16, 16, 1)}));
    ExpectError([&] { icon.LoadFromStream(file); }, c.message);
    EXPECT_EQ(icon.IconCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, KIconCorruptTest,
    ::testing::Values(
        Corruption{"stated size", 6 + 8, {0x29, 0x01}, "Invalid icon format"},
        Corruption{"width does not fit the size", 6, {17}, "Invalid icon format"},
        Corruption{"header width differs", 54 + 4, {17}, "Invalid icon format"},
        Corruption{"bit count no bitmap has", 54 + 14, {3}, "Invalid icon format"},
        Corruption{"count past the data", 4, {9}, "Invalid icon format"},
        Corruption{"bit count with the right size", 6 + 8, {0x18, 0x03}, "Invalid icon format"}),
    ludexa::test::CaseName());

// The size is 40 header bytes, 4 colours x 4 = 16, 2-bit rows of 4 bytes x 16 = 64 and mask rows
// of 4 bytes x 16 = 64, so the size check passes and the failure comes later.
TEST(KIcon, SizeCheckUsesTwoToTheBitCountColours)
{
    // A 2-bit image has a stated size that fits, but no bitmap has 2 bits.
    ByteWriter w;
    DibHeader h;
    h.width = 16;
    h.height = 32;
    h.bitCount = 2;
    h.Write(w);
    w.zeros(16 + 64 + 64);
    FileEntry e;
    e.data = w.take();
    e.width = e.height = 16;
    TKIcon icon;
    ExpectError([&] { icon.LoadFromStream(IconFile({e})); }, "Error while allocating icon data");
}

TEST(KIcon, PngAndTwoHundredFiftySixEntriesBecomePlaceholders)
{
    FileEntry png;
    png.data = PngImage256();
    png.bitsOrY = 32;
    TKIcon icon;
    icon.LoadFromStream(IconFile({png, IconEntry(32, 32, 8)}));
    ASSERT_EQ(icon.IconCount(), 2);
    EXPECT_TRUE(icon.IconData(0).Header.empty());
    EXPECT_EQ(icon.CurrentIndex(), 1);
}

TEST(KIcon, CursorFilesKeepTheirHotspots)
{
    // The cursor entry's planes and bit count fields carry hotspot 3, 4.
    FileEntry e = IconEntry(32, 32, 1);
    e.planesOrX = 3;
    e.bitsOrY = 4;
    const auto file = IconFile({e}, 2);
    TKIcon icon;
    icon.LoadFromStream(file);
    EXPECT_TRUE(icon.IsCursor());
    EXPECT_EQ(icon.IconData(0).HotspotX, 3);
    EXPECT_EQ(icon.IconData(0).HotspotY, 4);
    // Written back, the entry's colour count becomes 2, the count for 1 bit, where the sample
    // stored 0.
    auto expected = file;
    expected[6 + 2] = 2; // the colour count written is 2 for 1 bit
    EXPECT_EQ(Stream(icon), expected);
}

// Draws onto a green background.
Bitmap DrawOnGreen(const TKIcon& icon, Rect rect, int w, int h)
{
    // A green background shows wherever the icon leaves pixels untouched.
    Bitmap target(w, h, BitmapFormat::Bits24);
    target.Fill(MakeColor(0, 255, 0));
    Canvas canvas(target);
    icon.Draw(canvas, rect);
    return target;
}

TEST(KIcon, ThirtyTwoBitImagesBlendOverTheCanvas)
{
    TKIcon icon;
    icon.LoadFromStream(IconFile({IconEntry(16, 16, 32)}));
    const Bitmap out = DrawOnGreen(icon, {0, 0, 16, 16}, 16, 16);
    EXPECT_EQ(out.GetPixel(3, 12), SampleColor(3, 12, 32));
    EXPECT_EQ(out.GetPixel(12, 12), MakeColor(0, 255, 0));
    const Color c = SampleColor(12, 3, 32);
    // Alpha 128 blends as in the multi-image icon test: (source x 128 + background x 127 + 127) /
    // 255 for each channel.
    EXPECT_EQ(out.GetPixel(12, 3), MakeColor(uint8_t((RedOf(c) * 128 + 127) / 255),
                                             uint8_t((GreenOf(c) * 128 + 255 * 127 + 127) / 255),
                                             uint8_t((BlueOf(c) * 128 + 127) / 255)));
}

TEST(KIcon, DrawStyles)
{
    struct Case {
        TKIconDrawStyle style;
        Color masked; // a pixel of the masked columns
    };
    // Only the masked style lets green show in masked column 1; the other two draw its colour.
    // Column 9 is unmasked, so it looks the same in every style.
    const Case cases[] = {{TKIconDrawStyle::Masked, MakeColor(0, 255, 0)},
                          {TKIconDrawStyle::Unmasked, SampleColor(1, 5, 4)},
                          {TKIconDrawStyle::ColorsOnly, SampleColor(1, 5, 4)}};
    for (const Case& c : cases) {
        TKIcon icon;
        icon.LoadFromStream(IconFile({IconEntry(16, 16, 4)}));
        icon.SetDrawStyle(c.style);
        const Bitmap out = DrawOnGreen(icon, {0, 0, 16, 16}, 16, 16);
        EXPECT_EQ(out.GetPixel(1, 5), c.masked) << int(c.style);
        EXPECT_EQ(out.GetPixel(9, 5), SampleColor(9, 5, 4)) << int(c.style);
    }
}

TEST(KIcon, WithoutStretchTheImageIsCentred)
{
    TKIcon icon;
    icon.LoadFromStream(IconFile({IconEntry(32, 32, 24)}));
    icon.SetStretch(false);
    // Unstretched, the 32-pixel image sits at (16, 16) in the 64 x 64 rectangle; columns 15 and 48
    // lie outside it, and column 17 is the masked column 1.
    const Bitmap out = DrawOnGreen(icon, {0, 0, 64, 64}, 64, 64);
    EXPECT_EQ(out.GetPixel(15, 30), MakeColor(0, 255, 0));
    EXPECT_EQ(out.GetPixel(16 + 1, 16), MakeColor(0, 255, 0)); // masked column
    EXPECT_EQ(out.GetPixel(16 + 5, 16 + 7), SampleColor(5, 7, 24));
    EXPECT_EQ(out.GetPixel(48, 30), MakeColor(0, 255, 0));
}

TEST(KIcon, StretchScalesColoursAndMask)
{
    TKIcon icon;
    icon.LoadFromStream(IconFile({IconEntry(16, 16, 24)}));
    // Doubled from 16 to 32, target column 3 maps to source column 3 / 2 = 1, which is masked, and
    // (10, 20) maps to (5, 10).
    const Bitmap out = DrawOnGreen(icon, {0, 0, 32, 32}, 32, 32);
    EXPECT_EQ(out.GetPixel(3, 0), MakeColor(0, 255, 0)); // column 1 doubled
    EXPECT_EQ(out.GetPixel(10, 20), SampleColor(5, 10, 24));
}

TEST(KIcon, DisplayAllDrawsEveryImageInARow)
{
    TKIcon icon;
    icon.LoadFromStream(IconFile({IconEntry(16, 16, 24), IconEntry(32, 32, 24)}));
    // Side by side with a spacing of 2: 16 + 2 + 32 = 50 wide and as tall as the tallest image;
    // the second image starts at x = 18.
    icon.SetDisplayAll(true);
    icon.SetDisplayHorz(true);
    EXPECT_EQ(icon.Width(), 16 + 2 + 32);
    EXPECT_EQ(icon.Height(), 32);
    const Bitmap out = DrawOnGreen(icon, {0, 0, 50, 32}, 50, 32);
    EXPECT_EQ(out.GetPixel(5, 5), SampleColor(5, 5, 24));
    EXPECT_EQ(out.GetPixel(5, 20), MakeColor(0, 255, 0)); // below the small image
    EXPECT_EQ(out.GetPixel(17, 5), MakeColor(0, 255, 0)); // the gap
    EXPECT_EQ(out.GetPixel(18 + 9, 20), SampleColor(9, 20, 24));
}

TEST(KIcon, ResizingKeepsThePictureCentredOrTopLeft)
{
    for (uint8_t align : {uint8_t(1), uint8_t(0)}) {
        TKIcon icon;
        icon.LoadFromStream(IconFile({IconEntry(16, 16, 8)}));
        icon.SetResizeAlign(align);
        // Centred, the 16 x 16 picture moves by (24 - 16) / 2 = 4 and (20 - 16) / 2 = 2; top-left
        // it stays at 0, 0. Pixels outside the old picture get mask bit 1.
        icon.SetIconDimensions(0, 24, 20);
        const TKIconData& d = icon.IconData(0);
        ASSERT_EQ(d.Width, 24);
        ASSERT_EQ(d.Height, 20);
        EXPECT_EQ(DibHeader::Read(d.Header).width, 24);
        const int dx = align ? 4 : 0, dy = align ? 2 : 0;
        EXPECT_EQ(d.ColorBitmap->RawPixel(dx + 5, dy + 7), SampleIndex(5, 7, 8));
        EXPECT_EQ(d.MaskBitmap->RawPixel(dx + 5, dy + 7), 0u);
        EXPECT_EQ(d.MaskBitmap->RawPixel(align ? 1 : 23, 19), 1u); // new pixels are transparent
    }
    TKIcon icon;
    icon.LoadFromStream(IconFile({IconEntry(16, 16, 8)}));
    // The narrower width keeps the middle columns 4 to 11, so the new column 0 is the old column
    // 4.
    icon.SetWidth(8); // crops the centre
    EXPECT_EQ(icon.IconData(0).ColorBitmap->RawPixel(0, 0), SampleIndex(4, 0, 8));
    // The oversized resize fails, and the image keeps its width of 8.
    ExpectError([&] { icon.SetIconDimensions(0, 30000, 30000); }, "Error while resizing icon");
    EXPECT_EQ(icon.IconWidth(0), 8);
}

TEST(KIcon, AssignRefusesOtherGraphics)
{
    TKIcon icon;
    TExIcon ex;
    // A multi-image icon is not a kind this class accepts, while assigning nothing empties the
    // icon.
    EXPECT_THROW(icon.Assign(&ex), EConvertError);
    icon.LoadFromStream(ThreeImageIcon());
    icon.Assign(nullptr);
    EXPECT_TRUE(icon.Empty());
}

TEST(KIcon, TakesOverIcoAndCurInThePictureRegistry)
{
    // The start-up every test binary runs has registered the multi-image icon
    // classes, then the display icon above them.
    auto& registry = GraphicClassRegistry::Instance();
    // An extension with no class maps to an empty name.
    auto nameFor = [&](const char* extension) {
        const auto found = registry.FindByExtension(extension);
        return found ? found->name : std::string();
    };
    TempDir dir;
    WriteBytes(dir / "a.ico", ThreeImageIcon());
    Picture picture;
    picture.LoadFromFile(dir / "a.ico");
    EXPECT_EQ(picture.GetGraphic()->ClassName(), "TIcon");
    // The width of 32 comes from the optimal choice among the sample's 16, 32 and 48 pixel images.
    EXPECT_EQ(picture.Width(), 32);
    EXPECT_EQ(nameFor("cur"), "TIcon");
    EXPECT_EQ(registry.FindByName("TIcon")->create()->ClassName(), "TIcon");

    // Withdrawn, the classes registered before show again; registered again,
    // the display icon is back on top.
    UnregisterKIconPictureFormats();
    EXPECT_EQ(nameFor("ico"), "TExIcon");
    EXPECT_EQ(nameFor("cur"), "TExCursor");
    RegisterKIconPictureFormats();
    EXPECT_EQ(nameFor("ico"), "TIcon");
    EXPECT_EQ(nameFor("cur"), "TIcon");
}

TEST(KIcon, ToBitmapKeepsTransparency)
{
    TKIcon icon;
    icon.LoadFromStream(IconFile({IconEntry(16, 16, 4)}));
    // The bitmap carries alpha: masked pixel (1, 3) gets alpha 0 and pixel (8, 3) stays opaque
    // with the sample colour, four bytes per pixel with alpha last.
    const Bitmap b = icon.ToBitmap();
    ASSERT_TRUE(b.HasAlpha());
    EXPECT_EQ(b.Row(3)[4 * 1 + 3], 0);
    EXPECT_EQ(b.Row(3)[4 * 8 + 3], 255);
    EXPECT_EQ(b.GetPixel(8, 3), SampleColor(8, 3, 4));
}

} // namespace
