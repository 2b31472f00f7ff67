/*
 * Exercises the resource-item classes for graphics. MakeDetails picks a details class from the
 * resource type or, for DATA, from the leading bytes. Icon and cursor group directories name their
 * image items by identifier. Bitmap, DIB and PNG items convert to and from pictures. Group tests
 * build a TNTModule and fill it through CreateEmpty, SetImagesFrom or the AddImage and AddGroup
 * helpers. They then check item names, directory bytes and what RemoveItem takes along with an
 * item. One test writes groups into a template DLL and reads them back, and the last one checks
 * the picture-class registry.
 */
#include "resources/NTModule.h"
#include "resources/ResourceGraphics.h"
#include "resources/ResourcePNG.h"
#include "resources/ResourceVersionInfo.h"

#include "icons/ExIcon.h"
#include "platform/errors/Errors.h"
#include "platform/graphics/Bmp.h"
#include "platform/graphics/Png.h"
#include "support/IconSamples.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ludexa;

namespace {

using ludexa::ByteWriter;

// The span views the string's bytes without copying, so it stays valid only while that string
// lives; here every span is used within the call that receives it.
std::span<const uint8_t> Bytes(const std::string& s)
{
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Lists each item as "type/name" in module order, the form most expectations below compare
// against.
std::vector<std::string> Names(const TNTModule& module)
{
    std::vector<std::string> out;
    for (int i = 0; i < module.ItemCount(); ++i)
        out.push_back(module.Items(i)->ResType + "/" + module.Items(i)->ResName);
    return out;
}

TExIcon LoadIcon(const std::vector<uint8_t>& file)
{
    TExIcon icon;
    icon.LoadFromStream(file);
    return icon;
}

TEST(ItemRegistry, StartUpOrder)
{
    std::vector<std::string> names;
    // The registry yields classes in registration order, and the expected list pins that order
    // down.
    for (const auto* cls : DetailsClassRegistry())
        names.push_back(cls->Name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"TBitmapResourceDetails", "TDIBResourceDetails",
                                        "TIconGroupResourceDetails", "TCursorGroupResourceDetails",
                                        "TIconResourceDetails", "TCursorResourceDetails",
                                        "TVersionInfoResourceDetails", "TPngResourceDetailsEx"}));
}

TEST(ItemRegistry, MakeDetailsByTypeAndContent)
{
    // A BMP file header plus the first info-header field: 'BM', file size 0x36, pixel offset 0x36
    // (54 = 14 + 40) and header size 0x28, which is 40. The explicit length 18 keeps the embedded
    // zero bytes, which the string literal alone would cut off.
    const std::string bmp = std::string("BM\x36\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18);
    std::string oldBmp = bmp;
    oldBmp[14] = 12; // the old 12-byte core header
    struct Case {
        std::string type;
        std::string buffer;
        size_t size;
        const char* cls;
    } cases[] = {
        {"14", "anything", 8, "TIconGroupResourceDetails"},
        {"12", "", 0, "TCursorGroupResourceDetails"},
        {"3", "x", 1, "TIconResourceDetails"},
        {"1", "x", 1, "TCursorResourceDetails"},
        {"2", "x", 1, "TBitmapResourceDetails"},
        {"16", "x", 1, "TVersionInfoResourceDetails"},
        {"PNG", "x", 1, "TPngResourceDetailsEx"},
        {"DIB", "x", 1, "TDIBResourceDetails"},
        {"DATA", "1PNG", 3, "TPngResourceDetailsEx"},
        {"DATA", "\x89PNG", 4, "TPngResourceDetailsEx"},
        {"DATA", "xpng", 4, "TPngResourceDetailsEx"},
        {"DATA", "PNG!", 4, "TAnsiResourceDetails"},
        {"DATA", bmp, 18, "TDIBResourceDetails"},
        {"DATA", oldBmp, 18, "TResourceDetails"},
        {"DATA", "BM", 2, "TAnsiResourceDetails"}, // too short to test as a BMP file
    };
    // For numbered types the class follows from the type alone, even with an empty or one-byte
    // buffer. For DATA it follows from content: the PNG class when bytes 1 to 3 read PNG in either
    // case, the DIB class for a BMP header with a 40-byte info header, the base class for the core
    // header, and the ANSI class otherwise. The first DATA case expects the PNG class although its
    // size of 3 ends before the G.
    for (const auto& c : cases) {
        auto item =
            TResourceDetails::MakeDetails(nullptr, 1033, "X", c.type, c.size, Bytes(c.buffer));
        EXPECT_STREQ(item->ClassName(), c.cls) << c.type << " " << c.buffer;
        // Data holds exactly size bytes whatever the buffer length, so "1PNG" with size 3 keeps
        // only three bytes.
        EXPECT_EQ(item->Data.Size(), c.size);
    }
}

TEST(IconGroup, CreateEmptyMakesGroupAndDefaultImage)
{
    TNTModule module;
    // CreateEmpty adds the group and one default image to the module and returns the group, which
    // stays in the module.
    auto* group = TResourceDetails::CreateEmpty<TIconGroupResourceDetails>(module, 1033, "ICON");
    ASSERT_EQ(module.ItemCount(), 2);
    EXPECT_EQ(Names(module), (std::vector<std::string>{"14/ICON", "3/1"}));
    // Read with the layout GroupNaming writes: reserved 0, type 1, count 1, then one entry with
    // width and height 32, 16 colours, reserved 0, one plane, 4 bits, size 0x02E8 = 744 and
    // identifier 1. 744 is a 40-byte header, a 64-byte palette, 512 bytes of 4-bit pixels and 128
    // bytes of mask.
    EXPECT_EQ(group->Data.Bytes(),
              (std::vector<uint8_t>{0, 0, 1, 0, 1,    0,    0x20, 0x20, 0x10, 0,
                                    1, 0, 4, 0, 0xE8, 0x02, 0,    0,    1,    0}));
    auto* image = dynamic_cast<TIconResourceDetails*>(module.Items(1));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Data.Size(), 744u);
    EXPECT_EQ(image->ResLanguage, 1033);
    EXPECT_EQ(image->ImageWidth(), 32);
    EXPECT_EQ(image->ImageHeight(), 32);
    EXPECT_EQ(image->PixelFormat(), TPixelFormat::Bits4); // 4-bit
    EXPECT_EQ(group->ImageDetails(0), image);

    TNTModule cursors;
    auto* cursorGroup =
        TResourceDetails::CreateEmpty<TCursorGroupResourceDetails>(cursors, 1033, "CUR");
    ASSERT_EQ(cursors.ItemCount(), 2);
    // The cursor image is 4 bytes longer than the icon's 744 because it starts with the hotspot
    // checked below.
    EXPECT_EQ(cursors.Items(1)->Data.Size(), 748u);
    // For cursors the type field is 2 and width and height take two bytes each; the size 0x02EC is
    // 748, matching the image together with its hotspot.
    EXPECT_EQ(cursorGroup->Data.Bytes(),
              (std::vector<uint8_t>{0, 0, 2, 0, 1,    0,    0x20, 0, 0x20, 0,
                                    1, 0, 4, 0, 0xEC, 0x02, 0,    0, 1,    0}));
    const auto& hotSpot = cursors.Items(1)->Data.Bytes();
    // The hotspot is x = 16 and y = 16, the middle of the 32x32 image.
    EXPECT_EQ(std::vector<uint8_t>(hotSpot.begin(), hotSpot.begin() + 4),
              (std::vector<uint8_t>{16, 0, 16, 0}));
}

TEST(IconGroup, SetImagesFromReplacesTheImages)
{
    TNTModule module;
    auto* group = TResourceDetails::CreateEmpty<TIconGroupResourceDetails>(module, 1049, "ICON");
    const TExIcon icon = LoadIcon(ludexa::test::ThreeImageIcon());
    // SetImagesFrom drops the default image and adds one image item per icon image, named from 1
    // and in the group's language.
    group->SetImagesFrom(icon);
    EXPECT_EQ(Names(module), (std::vector<std::string>{"14/ICON", "3/1", "3/2", "3/3"}));
    ASSERT_EQ(group->Data.Size(), 48u);
    EXPECT_EQ(group->ImageCount(), 3);
    const auto& d = group->Data.Bytes();
    // Entries: 16x16 16 colours 4 bits; 32x32 256 colours written as 0, 8 bits;
    // 48x48 0 colours 32 bits; byte counts of the images; identifiers 1 to 3.
    struct Entry {
        uint8_t w, h, colors;
        uint16_t bits;
        int id;
    } entries[] = {{16, 16, 16, 4, 1}, {32, 32, 0, 8, 2}, {48, 48, 0, 32, 3}};
    for (int i = 0; i < 3; ++i) {
        // Entries are 14 bytes each after the 6-byte header, so entry 2 starts at 6 + 28 = 34.
        const size_t at = 6 + 14 * size_t(i);
        EXPECT_EQ(d[at], entries[i].w);
        EXPECT_EQ(d[at + 1], entries[i].h);
        EXPECT_EQ(d[at + 2], entries[i].colors);
        EXPECT_EQ(d[at + 6] | d[at + 7] << 8, entries[i].bits);
        const auto* image = group->ImageDetails(i);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->ResLanguage, 1049);
        // Each image item holds exactly the bytes of the icon image it came from.
        EXPECT_EQ(image->Data.Bytes(), *icon.Image(i)->MemoryImage);
        // Only the low three bytes of the 32-bit size field are read, which is enough for these
        // images; the value must equal the image item's data length.
        EXPECT_EQ(uint32_t(d[at + 8] | d[at + 9] << 8 | d[at + 10] << 16), image->Data.Size());
        EXPECT_EQ(d[at + 12] | d[at + 13] << 8, entries[i].id);
    }
}

TEST(IconGroup, RemovalKeepsGroupsAndImagesConsistent)
{
    const TExIcon two = LoadIcon(ludexa::test::IconFile(
        {ludexa::test::IconEntry(16, 16, 4), ludexa::test::IconEntry(32, 32, 8)}));
    {
        // Removing a group removes its images.
        TNTModule module;
        auto* group = TResourceDetails::CreateEmpty<TIconGroupResourceDetails>(module, 1033, "A");
        group->SetImagesFrom(two);
        TResourceDetails::CreateEmpty<TVersionInfoResourceDetails>(module, 1033, "VI");
        // Index 0 is the group; its two images go with it, and the version info item created
        // afterwards stays.
        module.RemoveItem(0);
        EXPECT_EQ(Names(module), (std::vector<std::string>{"16/VI"}));
    }
    {
        // Removing each image in turn; the last one takes the group along.
        TNTModule module;
        auto* group = TResourceDetails::CreateEmpty<TIconGroupResourceDetails>(module, 1033, "A");
        group->SetImagesFrom(two);
        // Removing one image takes its entry out of the group, but the group stays while another
        // image remains.
        module.RemoveItem(module.IndexOfItem(group->ImageDetails(1)));
        EXPECT_EQ(Names(module), (std::vector<std::string>{"14/A", "3/1"}));
        EXPECT_EQ(group->ImageCount(), 1);
        // Index 1 is now the last image; with no image left the group goes too, emptying the
        // module.
        module.RemoveItem(1);
        EXPECT_EQ(module.ItemCount(), 0);
    }
    {
        // An image belongs to the group naming it, whatever the languages.
        TNTModule module;
        auto* group = TResourceDetails::CreateEmpty<TIconGroupResourceDetails>(module, 1033, "A");
        // Only the image's language changes, and membership is decided by the identifier the group
        // names.
        module.Items(1)->ResLanguage = 1049;
        EXPECT_TRUE(
            group->ContainsImage(dynamic_cast<TIconCursorResourceDetails*>(module.Items(1))));
    }
    {
        // An entry naming a missing image: the removal reports index -1 and
        // the group stays.
        TNTModule module;
        auto* group = TResourceDetails::CreateEmpty<TIconGroupResourceDetails>(module, 1033, "A");
        group->SetImagesFrom(two);
        // After the rename no item is called 1, so the group's first entry names a missing image.
        module.Items(1)->Rename("9");
        // The missing image surfaces as std::out_of_range. Afterwards the Removing flag is back to
        // false and the group still sits first, so a failed removal leaves the module as it was.
        EXPECT_THROW(module.RemoveItem(0), std::out_of_range);
        EXPECT_FALSE(group->Removing);
        EXPECT_EQ(module.Items(0), group);
    }
}

// A group directory naming these image identifiers, in order.
std::vector<uint8_t> GroupNaming(const std::vector<uint16_t>& ids)
{
    ByteWriter w;
    w.u16le(0), w.u16le(1), w.u16le(uint16_t(ids.size()));
    // Each entry describes a 16x16, 16-colour, one-plane, 4-bit image of 296 bytes. That is 40
    // header bytes, a 64-byte palette, 128 pixel bytes and 64 mask bytes. The count field is the
    // entry count cut to 16 bits.
    for (uint16_t id : ids) {
        w.u8(16), w.u8(16), w.u8(16), w.u8(0), w.u16le(1), w.u16le(4);
        w.u32le(296), w.u16le(id);
    }
    return w.take();
}

void AddImage(TNTModule& module, const std::string& name)
{
    // Adds a type-3 icon image of 16x16 at 4 bits in language 1033 under the given name, handing
    // the item to the module.
    std::unique_ptr<TResourceDetails> item = TResourceDetails::CreateWithData<TIconResourceDetails>(
        &module, 1033, name, "3", std::span<const uint8_t>(ludexa::test::IconImage(16, 16, 4)));
    module.AppendItem(item);
}

TIconGroupResourceDetails* AddGroup(TNTModule& module, const std::string& name,
                                    const std::vector<uint16_t>& ids)
{
    std::unique_ptr<TResourceDetails> item =
        TResourceDetails::CreateWithData<TIconGroupResourceDetails>(
            &module, 1033, name, "14", std::span<const uint8_t>(GroupNaming(ids)));
    // The pointer is taken before AppendItem, which receives the unique_ptr and keeps the item
    // from then on.
    auto* group = static_cast<TIconGroupResourceDetails*>(item.get());
    module.AppendItem(item);
    return group;
}

TEST(IconGroup, RemovalOfGroupsThatShareImages)
{
    {
        // Entries naming one image twice: the image goes once, and so does
        // the group.
        TNTModule module;
        AddImage(module, "1");
        AddImage(module, "2");
        AddGroup(module, "A", {1, 1, 1});
        // Index 2 is the group. Image 1 is named three times but removed once, and image 2, named
        // by nothing, stays.
        module.RemoveItem(2);
        EXPECT_EQ(Names(module), (std::vector<std::string>{"3/2"}));
    }
    {
        // An image that an earlier group names too takes its entry out of that
        // group; the removed group's own images all go.
        TNTModule module;
        for (const char* name : {"1", "2", "3"})
            AddImage(module, name);
        auto* first = AddGroup(module, "A", {1, 3});
        AddGroup(module, "B", {2, 1});
        // Index 4 is group B, which names images 2 and 1. Both go, image 1 also leaves A's
        // directory, and image 3 remains as A's only image.
        module.RemoveItem(4);
        EXPECT_EQ(Names(module), (std::vector<std::string>{"3/3", "14/A"}));
        EXPECT_EQ(first->ImageCount(), 1);
        // After the removals image 3 has moved to index 0, and A's remaining entry resolves to it.
        EXPECT_EQ(first->ImageDetails(0), module.Items(0));
    }
    {
        // Images are found by identifier, the first of each in module order.
        TNTModule module;
        AddImage(module, "7");
        AddImage(module, "007");
        auto* group = AddGroup(module, "A", {7, 8});
        const auto images = group->Images();
        ASSERT_EQ(images.size(), 2u);
        // Identifier 7 resolves to the earlier item, the one named "7". No item has identifier 8,
        // so its slot is null but present, keeping one slot per entry.
        EXPECT_EQ(images[0], module.Items(0));
        EXPECT_EQ(images[1], nullptr);
    }
}

// A group of 20,000 entries, each naming its own image, next to another group
// and an unrelated item.
TEST(IconGroup, TwentyThousandEntriesAreListedAndRemovedExactly)
{
    const int count = 20000;
    std::vector<uint16_t> ids;
    TNTModule module;
    for (int i = 0; i < count; ++i) {
        // Item i + 1 is named i + 1 and is 1 + i % 32 pixels wide, while entry i names item 20000
        // - i, so the entries list the images backwards.
        ids.push_back(uint16_t(count - i)); // entries in reverse module order
        std::unique_ptr<TResourceDetails> item =
            TResourceDetails::CreateWithData<TIconResourceDetails>(
                &module, 1033, std::to_string(i + 1), "3",
                std::span<const uint8_t>(ludexa::test::IconImage(1 + i % 32, 1, 1)));
        module.AppendItem(item);
    }
    // Image 20001 belongs only to SMALL, so it must survive the removal of BIG.
    AddImage(module, "20001");
    auto* big = AddGroup(module, "BIG", ids);
    AddGroup(module, "SMALL", {20001});
    TResourceDetails::CreateEmpty<TVersionInfoResourceDetails>(module, 1033, "VI");

    const auto images = big->Images();
    ASSERT_EQ(images.size(), size_t(count));
    for (int i = 0; i < count; ++i) {
        ASSERT_NE(images[i], nullptr) << i;
        ASSERT_EQ(images[i]->ResName, std::to_string(count - i));
        // Entry i names item count - i, whose width is 1 + (count - i - 1) % 32; for i = 0 that is
        // item 20000, with width 1 + 19999 % 32 = 32.
        ASSERT_EQ(images[i]->ImageWidth(), 1 + (count - i - 1) % 32);
    }

    // Removing BIG takes all 20,000 of its images, leaving SMALL's image, SMALL and the version
    // info item in their original order.
    module.RemoveItem(module.IndexOfItem(big));
    EXPECT_EQ(Names(module), (std::vector<std::string>{"3/20001", "14/SMALL", "16/VI"}));
}

TEST(IconGroup, PngImagesGoIntoTheGroupUnchanged)
{
    const auto png = ludexa::test::PngImage256();
    ludexa::test::FileEntry large;
    large.data = png;
    large.bitsOrY = 32;
    const TExIcon icon =
        LoadIcon(ludexa::test::IconFile({ludexa::test::IconEntry(16, 16, 4), large}));
    TNTModule module;
    auto* group = TResourceDetails::CreateEmpty<TIconGroupResourceDetails>(module, 1033, "A");
    group->SetImagesFrom(icon);

    // The entry of the PNG image: width and height 0, colour count 0, one
    // plane, 32 bits, the PNG's size, image 2.
    const auto& d = group->Data.Bytes();
    // A 6-byte header and two 14-byte entries, so the PNG's entry, the second one, starts at
    // offset 20.
    ASSERT_EQ(d.size(), 6u + 2 * 14);
    // Width and height are stored as 0 because 256 does not fit in a byte, yet the image item
    // still reports 256 below.
    EXPECT_EQ(std::vector<uint8_t>(d.begin() + 20, d.begin() + 28),
              (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 32, 0}));
    ByteWriter size;
    size.u32le(uint32_t(png.size()));
    size.u16le(2);
    // The last six bytes are the PNG's length as a 32-bit little-endian value, then identifier 2.
    EXPECT_EQ(std::vector<uint8_t>(d.begin() + 28, d.end()), size.take());

    auto* image = group->ImageDetails(1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Data.Bytes(), png);
    EXPECT_TRUE(image->IsPng());
    // IsPng tells the two images apart by content, and the 4-bit image is not a PNG.
    EXPECT_FALSE(group->ImageDetails(0)->IsPng());
    EXPECT_EQ(image->ImageWidth(), 256);
    EXPECT_EQ(image->ImageHeight(), 256);
    EXPECT_EQ(image->PixelFormat(), TPixelFormat::Bits32);

    // As a picture it is a one-image icon holding the same bytes.
    ludexa::Picture picture;
    // The PNG image becomes a one-image TExIcon that keeps the PNG bytes. FromPicture on a fresh
    // item then stores those same bytes back.
    image->ToPicture(picture);
    auto* shown = dynamic_cast<TExIcon*>(picture.GetGraphic());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Width(), 256);
    EXPECT_EQ(*shown->Image(0)->MemoryImage, png);
    auto copy = TResourceDetails::CreateEmpty<TIconResourceDetails>(nullptr, 1033, "9");
    copy->FromPicture(picture);
    EXPECT_EQ(copy->Data.Bytes(), png);
}

TEST(IconImage, ToPictureAndFromPictureRoundTrip)
{
    TNTModule module;
    auto* group = TResourceDetails::CreateEmpty<TIconGroupResourceDetails>(module, 1033, "A");
    group->SetImagesFrom(LoadIcon(ludexa::test::ThreeImageIcon()));
    auto* image = group->ImageDetails(2);
    ludexa::Picture picture;
    image->ToPicture(picture);
    ASSERT_NE(dynamic_cast<TExIcon*>(picture.GetGraphic()), nullptr);
    EXPECT_EQ(picture.Width(), 48);
    EXPECT_EQ(picture.Height(), 48);

    auto copy = TResourceDetails::CreateEmpty<TIconResourceDetails>(nullptr, 1033, "9");
    copy->FromPicture(picture);
    // Converting the picture back into a new item gives byte for byte the same image data.
    EXPECT_EQ(copy->Data.Bytes(), image->Data.Bytes());

    // An empty image leaves the picture as it was.
    auto empty = TResourceDetails::CreateWithData<TIconResourceDetails>(nullptr, 1033, "8", "3",
                                                                        std::span<const uint8_t>());
    // With no data, ToPicture leaves the picture untouched, so it still shows the 48x48 image.
    empty->ToPicture(picture);
    EXPECT_EQ(picture.Width(), 48);
}

TEST(IconImage, UnsupportedFormatsAreRefused)
{
    auto image = TResourceDetails::CreateEmpty<TIconResourceDetails>(nullptr, 1033, "1");
    std::vector<uint8_t> bytes = image->Data.Bytes();
    struct Case {
        uint16_t bits;
        uint32_t compression;
    } cases[] = {{2, 0}, {16, 1}, {0, 0}, {64, 0}};
    for (const auto& c : cases) {
        // In the image's info header, offset 14 is the 16-bit bit count and offset 16 the low byte
        // of the compression. The cases set 2 bits, 16 bits with compression 1, 0 bits and 64
        // bits.
        bytes[14] = uint8_t(c.bits), bytes[15] = uint8_t(c.bits >> 8);
        bytes[16] = uint8_t(c.compression);
        ludexa::MemoryStream stream(bytes);
        // ReplaceData swaps in the edited bytes; the error appears only when PixelFormat reads
        // them.
        image->ReplaceData(stream);
        try {
            image->PixelFormat();
            ADD_FAILURE() << c.bits;
        } catch (const ludexa::Exception& e) {
            EXPECT_STREQ(e.what(), "Pixel Format Not Valid for Icons or Cursors");
        }
    }
    // Ten bytes cannot hold a 40-byte info header, so asking for the width throws EInvalidGraphic.
    ludexa::MemoryStream shortData(std::vector<uint8_t>(10, 0));
    image->ReplaceData(shortData);
    EXPECT_THROW(image->ImageWidth(), ludexa::EInvalidGraphic);
}

TEST(Bitmaps, DefaultsAndPictures)
{
    auto bitmap = TResourceDetails::CreateEmpty<TBitmapResourceDetails>(nullptr, 1033, "B");
    // The default bitmap is 128x96 at 24 bits. Rows of 384 bytes, already a multiple of four,
    // times 96 rows give 36864 pixel bytes after the 40-byte header, with no file header.
    EXPECT_EQ(bitmap->Data.Size(), 40u + 36864u);
    EXPECT_EQ(bitmap->ImageWidth(), 128);
    EXPECT_EQ(bitmap->ImageHeight(), 96);
    EXPECT_EQ(bitmap->PixelFormat(), TPixelFormat::Bits24);
    auto dib = TResourceDetails::CreateEmpty<TDIBResourceDetails>(nullptr, 1033, "D");
    const auto& d = dib->Data.Bytes();
    ASSERT_EQ(d.size(), 14u + 40u + 36864u);
    // The DIB form adds a 14-byte file header: 'BM', the file size 0x9036 = 36918 = 14 + 40 +
    // 36864, reserved zeros, and the pixel offset 54 = 14 + 40.
    EXPECT_EQ(std::vector<uint8_t>(d.begin(), d.begin() + 14),
              (std::vector<uint8_t>{'B', 'M', 0x36, 0x90, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0}));
    EXPECT_EQ(dib->ImageWidth(), 128);
    EXPECT_EQ(dib->PixelFormat(), TPixelFormat::Bits24);
    EXPECT_TRUE(TDIBResourceDetails::AcceptsData(d.size(), d));

    // A picture goes in and comes back with the same pixels.
    ludexa::Bitmap pixels(5, 3, ludexa::BitmapFormat::Bits24);
    pixels.SetPixel(1, 2, ludexa::MakeColor(10, 20, 30));
    ludexa::Picture picture;
    ludexa::BitmapGraphic graphic(pixels);
    picture.Assign(&graphic);
    // The DIB item is used through a TBitmapResourceDetails pointer so one loop covers both
    // classes.
    for (TBitmapResourceDetails* item :
         {bitmap.get(), static_cast<TBitmapResourceDetails*>(dib.get())}) {
        item->FromPicture(picture);
        ludexa::Picture back;
        item->ToPicture(back);
        EXPECT_EQ(back.GetGraphic()->ToBitmap().GetPixel(1, 2), ludexa::MakeColor(10, 20, 30));
        // FromPicture replaces the 128x96 default with the 5x3 picture.
        EXPECT_EQ(item->ImageWidth(), 5);
    }
}

// An RLE8 bitmap of 4 x 2 pixels with a 4-colour palette.
std::vector<uint8_t> Rle8Bitmap(uint32_t colorsUsed)
{
    ByteWriter w;
    ludexa::DibHeader h;
    h.width = 4;
    h.height = 2;
    h.bitCount = 8;
    h.compression = ludexa::kBiRle8;
    h.clrUsed = colorsUsed;
    h.Write(w);
    // A clrUsed of 0 means a full 256-entry palette, so count is never 0.
    const uint32_t count = colorsUsed ? colorsUsed : 256;
    for (uint32_t i = 0; i < count; ++i)
        w.u8(uint8_t(i * 50)), w.u8(0), w.u8(0), w.u8(0);
    // Runs: row 0 four pixels of index 1, end of line; row 1 four of index 2; end.
    for (uint8_t b : {4, 1, 0, 0, 4, 2, 0, 1})
        w.u8(b);
    return w.take();
}

TEST(Bitmaps, RunLengthEncodedBitmapsKeepTheirPixelFormat)
{
    struct Case {
        uint32_t colorsUsed;
        ludexa::BitmapFormat expected;
    } cases[] = {{256, ludexa::BitmapFormat::Bits8}, {4, ludexa::BitmapFormat::Bits8}};
    for (const auto& c : cases) {
        const auto data = Rle8Bitmap(c.colorsUsed);
        auto item =
            TResourceDetails::CreateWithData<TBitmapResourceDetails>(nullptr, 1033, "R", "2", data);
        ludexa::Picture picture;
        item->ToPicture(picture);
        const auto& bitmap = picture.GetBitmap().GetBitmap();
        EXPECT_EQ(bitmap.Format(), c.expected);
        // Rows are stored bottom-up, so the first run row is y = 1 and the second is y = 0. Index
        // 1 has blue 50 and index 2 blue 100.
        EXPECT_EQ(bitmap.GetPixel(0, 1), ludexa::MakeColor(0, 0, 50));  // bottom row: index 1
        EXPECT_EQ(bitmap.GetPixel(3, 0), ludexa::MakeColor(0, 0, 100)); // top row: index 2
    }
}

TEST(Png, ThumbnailRoundTripAndBadData)
{
    TNTModule module;
    auto item =
        TResourceDetails::MakeDetails(&module, 1033, "__GDF_THUMBNAIL", "DATA", 3, Bytes("1PNG"));
    auto* png = dynamic_cast<TPngResourceDetailsEx*>(item.get());
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->Data.Bytes(), (std::vector<uint8_t>{'1', 'P', 'N'}));

    ludexa::Bitmap pixels(7, 4, ludexa::BitmapFormat::Bits24);
    pixels.Fill(ludexa::MakeColor(9, 99, 199));
    ludexa::Picture picture;
    ludexa::PngGraphic graphic(pixels);
    picture.Assign(&graphic);
    // FromPicture encodes the 7x4 picture as PNG data, whose first byte is 0x89, replacing the
    // three bytes the item held.
    png->FromPicture(picture);
    const auto& bytes = png->Data.Bytes();
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes[0], 0x89);
    EXPECT_EQ(png->ImageWidth(), 7);
    EXPECT_EQ(png->ImageHeight(), 4);
    EXPECT_EQ(png->PixelFormat(), TPixelFormat::Bits24);

    ludexa::Picture back;
    png->ToPicture(back);
    EXPECT_EQ(back.GetGraphic()->ToBitmap().GetPixel(6, 3), ludexa::MakeColor(9, 99, 199));

    // Data that do not decode give an empty PNG picture, without an error.
    ludexa::MemoryStream junk(std::vector<uint8_t>{0x89, 'P', 'N', 'G', 1, 2, 3});
    png->ReplaceData(junk);
    ludexa::Picture bad;
    // The picture is given a graphic first, so the emptiness checked below comes from ToPicture
    // clearing it.
    bad.Assign(&graphic);
    EXPECT_NO_THROW(png->ToPicture(bad));
    EXPECT_TRUE(bad.Empty());
    // The width of data that does not decode reads as 0 rather than throwing.
    EXPECT_EQ(png->ImageWidth(), 0);
}

TEST(ModuleWithIcons, WrittenAndReadBackGivesTheSameGroups)
{
    ludexa::test::TempDir dir;
    const auto file = (dir / "GDF.dll").string();
    // The module is written into a freshly built template DLL in a temporary directory.
    ludexa::test::WriteBytes(file, ludexa::pe::BuildTemplateDll());
    TNTModule module;
    auto* group = TResourceDetails::CreateEmpty<TIconGroupResourceDetails>(module, 1033, "ICON");
    group->SetImagesFrom(LoadIcon(ludexa::test::ThreeImageIcon()));
    const auto groupBytes = group->Data.Bytes();
    module.WriteToFile(file);

    TNTModule back;
    // Filter 14 reads icon groups together with the images they use, images first, so the group
    // follows its three images.
    back.ReadFiltered(file, 14);
    EXPECT_EQ(Names(back), (std::vector<std::string>{"3/1", "3/2", "3/3", "14/ICON"}));
    auto* readGroup = dynamic_cast<TIconGroupResourceDetails*>(back.Items(3));
    ASSERT_NE(readGroup, nullptr);
    // The directory bytes survive the write unchanged, and each entry resolves to the image item
    // at the same position.
    EXPECT_EQ(readGroup->Data.Bytes(), groupBytes);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readGroup->ImageDetails(i), back.Items(i));
}

} // namespace

namespace {

TEST(PictureRegistry, DisplayIconsTakeOverIconFiles)
{
    auto& registry = ludexa::GraphicClassRegistry::Instance();
    // Icon and cursor extensions, in lower or upper case, resolve to the TIcon class, while
    // TExIcon and TExCursor are still found by name.
    EXPECT_EQ(registry.FindByExtension("ico")->name, "TIcon");
    EXPECT_EQ(registry.FindByExtension("CUR")->name, "TIcon");
    EXPECT_TRUE(registry.FindByName("TExIcon"));
    EXPECT_TRUE(registry.FindByName("TExCursor"));
}

} // namespace
