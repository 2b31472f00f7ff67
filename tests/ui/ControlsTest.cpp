/*
 * Exercises the window's controls in two ways: rendering a widget with grab() and reading its
 * pixel colours, or checking its placement arithmetic and lookups against tables of cases. The
 * tests cover the info bar's gradient, where the preview puts a picture, the system image list's
 * indices, and which icon image is picked from a PE module written on the spot. Colours are
 * compared as text so that failures print readable values.
 */
#include "tests/ui/UiFixture.h"

#include "icons/IconImages.h"
#include "platform/graphics/Png.h"
#include "support/IconSamples.h"
#include "ui/controls/InfoBar.h"
#include "ui/controls/Preview.h"
#include "ui/controls/QtBitmap.h"
#include "ui/controls/SysImg.h"

#include <QStandardPaths>

using namespace ludexa;
using namespace ludexa::test;
namespace fs = std::filesystem;

namespace {

// Only red, green and blue go into the text, as "r,g,b", so alpha never affects a comparison.
std::string Name(const QColor& c)
{
    return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," +
           std::to_string(c.blue());
}

} // namespace

TEST(InfoBar, PaintsTheGradientAndTheTopLine)
{
    // Each expected triple is the colour plus 25, less 20 and less 10 per channel, clipped to
    // 0..255. Blue 215 gives a top of 240, a bottom of 195 and a line of 205; white clips its top
    // to 255.
    struct Case {
        QColor color, top, bottom, line;
    } cases[] = {
        {QColor(0, 120, 215), QColor(25, 145, 240), QColor(0, 100, 195), QColor(0, 110, 205)},
        {QColor(255, 255, 255), QColor(255, 255, 255), QColor(235, 235, 235),
         QColor(245, 245, 245)},
    };
    for (const Case& c : cases) {
        TInfoBar bar;
        bar.resize(200, 26);
        bar.SetColor(c.color);
        const QImage image = bar.grab().toImage();
        // Row 0 is the line at both ends, and row 25, the last row of the 26-pixel bar, carries
        // the bottom colour.
        EXPECT_EQ(Name(image.pixelColor(0, 0)), Name(c.line));
        EXPECT_EQ(Name(image.pixelColor(199, 0)), Name(c.line));
        EXPECT_EQ(Name(image.pixelColor(100, 25)), Name(c.bottom));
        // The row under the line is the top colour less at most one step.
        const QColor second = image.pixelColor(100, 1);
        // Green is not checked; red and blue each allow a difference of 2.
        EXPECT_LE(std::abs(second.red() - c.top.red()), 2) << Name(second);
        EXPECT_LE(std::abs(second.blue() - c.top.blue()), 2) << Name(second);
    }
}

TEST(Preview, DestRectTable)
{
    // Judged by the results below, the three option flags are centre, stretch and proportional,
    // and the default {} turns all three on.
    struct Case {
        const char* name;
        int w, h;
        PreviewOptions options;
        Rect expected;
    } cases[] = {
        {"wide_fits_width", 400, 300, {}, Rect::FromSize(0, 16, 128, 96)},
        {"tall_fits_height", 300, 400, {}, Rect::FromSize(16, 0, 96, 128)},
        {"small_stretches", 64, 64, {}, Rect::FromSize(0, 0, 128, 128)},
        {"no_stretch_small_stays", 64, 48, {true, false, true}, Rect::FromSize(32, 40, 64, 48)},
        {"no_stretch_large_shrinks", 256, 128, {true, false, true}, Rect::FromSize(0, 32, 128, 64)},
        {"not_centred", 400, 300, {false, true, true}, Rect::FromSize(0, 0, 128, 96)},
        {"not_proportional", 400, 300, {true, true, false}, Rect::FromSize(0, 0, 128, 128)},
        {"plain_large_stays", 256, 128, {true, false, false}, Rect::FromSize(-64, 0, 256, 128)},
        {"empty", 0, 0, {}, Rect::FromSize(0, 0, 128, 128)},
    };
    // Worked example: 400×300 in a 128 box keeps its ratio at 128×96, centred at y=(128-96)/2=16.
    // Without stretch, 64×48 keeps its size at (32,40). With neither stretch nor proportion,
    // 256×128 stays full size at x=-64.
    for (const Case& c : cases)
        EXPECT_EQ(PreviewDestRect(c.w, c.h, 128, 128, c.options), c.expected) << c.name;
}

TEST(Preview, DrawsThePictureScaledIntoItsPlace)
{
    struct Case {
        const char* name;
        int w, h;
        QPoint inside, outside;
    } cases[] = {
        {"wide", 400, 300, {64, 17}, {64, 14}},
        {"tall", 300, 400, {17, 64}, {14, 64}},
    };
    // The 400×300 picture covers rows 16 to 111 of the box, so row 17 is paper and row 14 is still
    // the black window; the tall case is the same on columns.
    const QColor paper(10, 200, 60);
    for (const Case& c : cases) {
        TPreview preview;
        preview.resize(128, 128);
        QPalette p = preview.palette();
        p.setColor(QPalette::Window, Qt::black);
        preview.setPalette(p);
        preview.setAutoFillBackground(true);
        Bitmap pixels(c.w, c.h, BitmapFormat::Bits24);
        pixels.Fill(ToColor(paper));
        preview.GetPicture().SetGraphic(std::make_unique<PngGraphic>(pixels));
        const QImage image = preview.grab().toImage();
        EXPECT_EQ(Name(image.pixelColor(c.inside)), Name(paper)) << c.name;
        EXPECT_EQ(Name(image.pixelColor(c.outside)), Name(Qt::black)) << c.name;
    }
    // With no picture, the preview reports the whole box, as the empty table case does.
    TPreview empty;
    empty.resize(128, 128);
    EXPECT_EQ(empty.DestRect(), Rect::FromSize(0, 0, 128, 128));
}

TEST(SysImageList, SpecialFoldersAndFileTypes)
{
    TSysImageList list;
    EXPECT_EQ(list.ImageSize(), 16);
    list.SetIconSize(TIconSize::isLargeIcons);
    EXPECT_EQ(list.ImageSize(), 32);

    const std::string home =
        QStandardPaths::writableLocation(QStandardPaths::HomeLocation).toStdString();
    EXPECT_EQ(TSysImageList::FindSpecialFolder(home), 40);
    EXPECT_EQ(TSysImageList::FindSpecialFolder(home + "/"), 40);
    EXPECT_EQ(TSysImageList::FindSpecialFolder("/no/such/folder"), -1);
    const int homeIndex = list.GetImageIndex(home, false);
    EXPECT_EQ(list.GetImageIndex(home + "/", false), homeIndex);
    EXPECT_EQ(homeIndex, list.GetFolderImageIndex(40, false));
    EXPECT_EQ(list.GetFolderImageIndex(36, false), -1); // no Windows folder here

    // A file type by its extension alone; nothing is written for it.
    TempDir dir;
    // The files never exist, so the index comes from the extension alone. Another .png shares it,
    // and an extension with no registered type gives 0.
    const int png = list.GetImageIndex((dir / "missing.png").string(), false);
    EXPECT_GT(png, list.GenericApplicationIndex());
    EXPECT_FALSE(list.Icon(png).isNull());
    EXPECT_EQ(list.GetImageIndex((dir / "other.png").string(), false), png);
    EXPECT_EQ(list.GetImageIndex((dir / "x.unregistered-kind").string(), false), 0);
    // Proves the lookups created no file in the folder.
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // A Games-folder item of an unknown game shows the generic application icon.
    EXPECT_EQ(list.GetImageIndex(std::string(kGamesFolderItemPrefix) +
                                     "{00000000-0000-0000-0000-000000000001}",
                                 false),
              list.GenericApplicationIndex());
}

TEST(GameIcon, AGroupOfOnlyA256PixelPngShowsThatImage)
{
    TempDir dir;
    std::vector<pe::PendingResource> resources;
    // Width and height 0 in an icon directory entry mean 256, so this group holds a single 32-bit,
    // 256-pixel PNG.
    AddGroup(resources, pe::ResourceId::Number(1), {{0, 0, 32, PngImage256()}}, 1);
    WriteModule(dir / "GDF.dll", resources);

    const auto largest = LargestModuleIconImage(dir / "GDF.dll");
    ASSERT_TRUE(largest.has_value());
    EXPECT_EQ(largest->Width(), 256);
    // Asking for 32 pixels scales the PNG down, and its centre keeps the PNG's colour.
    const auto small = ModuleIconBitmap(dir / "GDF.dll", 32);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->Width(), 32);
    const QColor c = ToQImage(*small).pixelColor(16, 16);
    EXPECT_EQ(Name(c), "1,2,3");

    // With a 32-pixel image beside it, the list takes that one as it is.
    std::vector<pe::PendingResource> both;
    AddGroup(both, pe::ResourceId::Number(1),
             {{32, 32, 8, IconImage(32, 32, 8)}, {0, 0, 32, PngImage256()}}, 1);
    WriteModule(dir / "two.dll", both);
    EXPECT_EQ(LargestModuleIconImage(dir / "two.dll")->Width(), 256);
    // Given a 32-pixel request, the 8-bit image is taken rather than the scaled PNG, so the centre
    // colour differs.
    EXPECT_NE(Name(ToQImage(*ModuleIconBitmap(dir / "two.dll", 32)).pixelColor(16, 16)), "1,2,3");

    // A module file that does not exist yields an empty optional.
    EXPECT_FALSE(ModuleIconBitmap(dir / "none.dll", 32).has_value());
}
