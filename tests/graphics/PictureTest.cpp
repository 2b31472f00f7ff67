// The picture holder and the registry of graphic classes by extension.
#include "platform/graphics/Picture.h"
#include "platform/errors/Errors.h"
#include "platform/graphics/Jpeg.h"
#include "platform/graphics/Png.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ludexa;
using ludexa::test::DataPath;
using ludexa::test::TempDir;

namespace {

// Every fixture name is resolved under the shared test data folder's graphics/fixtures directory.
std::filesystem::path Fixture(const std::string& name)
{
    return DataPath("graphics/fixtures/" + name);
}

TEST(Picture, LoadsEachKindByExtension)
{
    // Each fixture is a 64 x 48 image, and the expected class is the one the registry maps that
    // file's extension to.
    const std::pair<const char*, const char*> cases[] = {{"bmp24.bmp", "Bitmap"},
                                                         {"alpha.png", "PngImage"},
                                                         {"photo.jpg", "JpegImage"},
                                                         {"gif89.gif", "GifImage"}};
    for (const auto& [file, className] : cases) {
        // A fresh holder for each case, so a graphic left by one load cannot make a later case
        // pass.
        Picture picture;
        picture.LoadFromFile(Fixture(file));
        ASSERT_NE(picture.GetGraphic(), nullptr);
        EXPECT_EQ(picture.GetGraphic()->ClassName(), className);
        EXPECT_EQ(picture.Width(), 64);
        EXPECT_EQ(picture.Height(), 48);
    }
}

TEST(Picture, ExtensionsIgnoreCase)
{
    TempDir dir;
    // Only the name changes: the upper-case, four-letter ".JPEG" must still find the JPEG class,
    // so lookup ignores case and knows this spelling too.
    std::filesystem::copy_file(Fixture("photo.jpg"), dir / "COVER.JPEG");
    Picture picture;
    picture.LoadFromFile(dir / "COVER.JPEG");
    EXPECT_EQ(picture.GetGraphic()->ClassName(), "JpegImage");
}

TEST(Picture, FailuresLeaveTheHolderAsItWas)
{
    TempDir dir;
    // The extension picks the class before any bytes are read, so JPEG bytes under ".png" reach
    // the PNG reader and fail as an invalid graphic.
    std::filesystem::copy_file(Fixture("photo.jpg"), dir / "photo.png"); // wrong extension
    // An unregistered extension; the error message quotes it with its leading dot.
    test::WriteBytes(dir / "x.tga", {1, 2, 3});
    Picture picture;
    picture.LoadFromFile(Fixture("alpha.png"));
    const Graphic* before = picture.GetGraphic();

    EXPECT_THROW(picture.LoadFromFile(dir / "photo.png"), EInvalidGraphic);
    try {
        picture.LoadFromFile(dir / "x.tga");
        ADD_FAILURE();
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Unknown picture file extension (.tga)");
    }
    // A file that does not exist fails with an operating-system error, not an invalid-graphic one.
    EXPECT_THROW(picture.LoadFromFile(dir / "missing.bmp"), EOSError);
    // Pointer equality shows none of the three failed loads replaced or rebuilt the PNG loaded
    // first.
    EXPECT_EQ(picture.GetGraphic(), before);
    EXPECT_EQ(picture.GetGraphic()->ClassName(), "PngImage");
}

// A bitmap graphic whose class name is fixed when it is built, so the registry test can tell which
// factory produced an object.
class Marker : public BitmapGraphic {
  public:
    explicit Marker(std::string name = "Marker") : name_(std::move(name)) {}
    std::string ClassName() const override { return name_; }
    // The copy carries the name along, so a clone reports the same class name.
    std::unique_ptr<Graphic> Clone() const override { return std::make_unique<Marker>(*this); }

  private:
    std::string name_;
};

TEST(GraphicClassRegistry, LaterRegistrationsTakeOverUntilUnregistered)
{
    auto& registry = GraphicClassRegistry::Instance();
    // "xyz" and ".XYZ" name the same extension once the dot and case are set aside, so the second
    // registration shadows the first.
    registry.Register("xyz", "First", {"First", [] { return std::make_unique<Marker>("First"); }});
    registry.Register(".XYZ", "Second",
                      {"Second", [] { return std::make_unique<Marker>("Second"); }});
    EXPECT_EQ(registry.FindByExtension("xyz")->name, "Second");
    // A shadowed class is still found by name, and its factory still builds its own kind.
    EXPECT_EQ(registry.FindByName("First")->create()->ClassName(), "First");

    // Removing the newer class uncovers the older one; once both are gone the extension finds
    // nothing, and built-in extensions such as "png" are untouched.
    registry.UnregisterClass("Second");
    EXPECT_EQ(registry.FindByExtension(".Xyz")->name, "First");
    registry.UnregisterClass("First");
    EXPECT_FALSE(registry.FindByExtension("xyz"));
    EXPECT_EQ(registry.FindByExtension("png")->name, "PngImage");
}

TEST(Picture, BitmapViewConvertsWhatItHolds)
{
    Picture picture;
    picture.LoadFromFile(Fixture("photo.jpg"));
    // The converted pixels are taken before the bitmap view is asked for, so the later comparison
    // checks the conversion rather than the bitmap against itself.
    const Bitmap pixels = picture.GetGraphic()->ToBitmap();
    BitmapGraphic& bitmap = picture.GetBitmap();
    // After the call the holder's graphic is the returned bitmap itself: the JPEG has been
    // replaced by its converted pixels.
    EXPECT_EQ(picture.GetGraphic(), &bitmap);
    EXPECT_EQ(bitmap.GetBitmap(), pixels);
}

TEST(Picture, AnyGraphicBecomesAPngThumbnail)
{
    // The thumbnail path: graphic -> bitmap -> PNG bytes -> back.
    Picture picture;
    picture.LoadFromFile(Fixture("photo.jpg"));
    // PNG is lossless, so decoding the saved bytes must give back exactly the pixels that were
    // encoded.
    PngGraphic png(picture.GetGraphic()->ToBitmap());
    std::vector<uint8_t> bytes;
    png.SaveToStream(bytes);
    PngGraphic back;
    back.LoadFromStream(bytes);
    EXPECT_EQ(back.GetBitmap(), picture.GetGraphic()->ToBitmap());
}

TEST(Picture, AssignKeepsItsOwnCopy)
{
    Picture a, b;
    a.LoadFromFile(Fixture("bmp24.bmp"));
    // Assign clones the graphic, so the two holders point at different objects and resizing one
    // leaves the other at 64.
    b.Assign(a);
    ASSERT_NE(b.GetGraphic(), a.GetGraphic());
    a.GetBitmap().SetWidth(10);
    EXPECT_EQ(b.Width(), 64);
    // The cast selects the overload that takes a graphic pointer, and a null graphic empties the
    // holder.
    b.Assign(static_cast<const Graphic*>(nullptr));
    EXPECT_TRUE(b.Empty());
}

TEST(Graphic, RefusesAssignmentFromUnrelatedKinds)
{
    JpegGraphic jpeg;
    Marker marker;
    try {
        // The qualified call reaches the base class's Assign, which refuses an unrelated kind and
        // names the source class first and the target second.
        marker.Graphic::Assign(&jpeg);
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a JpegImage to a Marker.");
    }
}

} // namespace
