/*
 * Tests the writing and reading of game definition binaries: the comma-list text helpers, UTF-16
 * encoding, TGameExplorer::CreateGDFBinary, and TGameInfo reading the XML and thumbnail back. The
 * GdfBuild fixture prepares a temporary folder with a Saves subfolder, a three-image icon, a 40x30
 * PNG cover and a filled-in definition. Each build test writes GDF.dll there and inspects it
 * through TNTModule or TGameInfo. The read tests write a module holding one resource per case into
 * a temporary folder, then check what ReadGDFXML and LoadThumbnail return.
 */
#include "catalogue/GdfModule.h"

#include "catalogue/GameExplorer.h"

#include "icons/ExIcon.h"
#include "platform/errors/Errors.h"
#include "platform/graphics/Png.h"
#include "platform/pe/PeResources.h"
#include "platform/text/Text.h"
#include "resources/NTModule.h"
#include "resources/ResourceGraphics.h"
#include "resources/ResourceVersionInfo.h"
#include "support/IconSamples.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace ludexa {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Each row pairs an input with its expected items. Blank text gives no items, and the space after
// an unquoted comma is dropped ("Action, Strategy" gives "Strategy"). The text ends at an embedded
// NUL, so the three bytes "a\0b" yield only "a".
TEST(CommaText, SplitsAsTheListsAreWritten)
{
    struct Case {
        std::string text;
        std::vector<std::string> items;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"\"Action\",\"Role playing\"", {"Action", "Role playing"}},
        {"Action, Strategy", {"Action", "Strategy"}},
        {"\"Ac\"tion\"", {"Ac", "tion\""}},     // an undoubled quote splits the item
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}}, // doubled quotes stand for one
        {"\"open ended", {"open ended"}},       // no closing quote: to the end
        {"a,", {"a", ""}},                      // a last comma adds an empty item
        {"a,,b", {"a", "", "b"}},
        {"\"Dev=http://a.example/x\",\"Other=\"", {"Dev=http://a.example/x", "Other="}},
        {std::string("a\0b", 3), {"a"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommaText(c.text), c.items) << c.text;
    // JoinCommaText quotes every item, even one-word items, and splitting the joined text returns
    // the same items. Items holding '=', ':' and spaces therefore round-trip.
    const std::vector<std::string> items = {"One", "Two words", "Dev=http://x"};
    EXPECT_EQ(JoinCommaText(items), "\"One\",\"Two words\",\"Dev=http://x\"");
    EXPECT_EQ(SplitCommaText(JoinCommaText(items)), items);
}

// Empty text still yields the two mark bytes. "A" then U+0416 becomes 41 00 then 16 04, low byte
// first.
TEST(TextToUTF16Bytes, ByteOrderMarkThenLowByteFirst)
{
    EXPECT_EQ(TextToUTF16Bytes(u""), std::string("\xFF\xFE", 2));
    EXPECT_EQ(TextToUTF16Bytes(u"A\u0416"), std::string("\xFF\xFE"
                                                        "A\0\x16\x04",
                                                        6));
}

// Lists each resource as type/name/language in the order TNTModule reports them, so the expected
// lists below also fix that order.
std::vector<std::string> ResourceNames(const std::string& file)
{
    TNTModule module;
    module.ReadFromFile(file);
    std::vector<std::string> names;
    for (int i = 0; i < module.ItemCount(); ++i)
        names.push_back(module.Items(i)->ResType + "/" + module.Items(i)->ResName + "/" +
                        std::to_string(module.Items(i)->ResLanguage));
    return names;
}

// The Saves folder is created because a SavedGames path that does not exist is left out of the
// document, as LeavesOutWhatWasNotGiven shows.
class GdfBuild : public ::testing::Test {
  protected:
    void SetUp() override
    {
        target_ = (dir_ / "GDF.dll").string();
        fs::create_directory(dir_ / "Saves");
        icon_.LoadFromStream(test::ThreeImageIcon());
        Bitmap pixels(40, 30, BitmapFormat::Bits24);
        pixels.Fill(MakeColor(200, 100, 50));
        PngGraphic png(pixels);
        cover_.Assign(&png);
        // The fields are gameID, name, description, genres, saved games, developers and
        // publishers. The name and description carry & and quotes so that escaping is checked, and
        // "Nobody=" is a developer with an empty URI.
        definition_ = {"{11111111-2222-3333-4444-555555555555}",
                       "Star & Sword",
                       "A game of \"stars\"",
                       JoinCommaText({"Action", "Strategy"}),
                       (dir_ / "Saves").string(),
                       JoinCommaText({"Velmora Studio=http://dev.example/", "Nobody="}),
                       JoinCommaText({"Pub=http://pub.example/"})};
    }

    // Reads the document back through TGameInfo, so the writer is checked against the catalogue's
    // own reader.
    std::string Document(const std::string& file)
    {
        TGameInfo info;
        info.GDFBinaryPath = file;
        return info.ReadGDFXML();
    }

    TempDir dir_;
    std::string target_;
    TExIcon icon_;
    Picture cover_;
    TGameDefinition definition_;
};

// Thumbnail and XML go under DATA, the three icon images under type 3 numbered 1 to 3, the icon
// group under 14/ICON, and the version info under 16/VI in language 1049.
TEST_F(GdfBuild, WritesEveryResourceOfAGdfBinary)
{
    ASSERT_TRUE(TGameExplorer::CreateGDFBinary("/games/star/bin/star.exe", target_, definition_,
                                               &cover_, &icon_));
    EXPECT_EQ(
        ResourceNames(target_),
        (std::vector<std::string>{"DATA/__GDF_THUMBNAIL/1033", "DATA/__GDF_XML/1033", "3/1/1033",
                                  "3/2/1033", "3/3/1033", "14/ICON/1033", "16/VI/1049"}));

    // The expected XML escapes & and " as entities and gives each comma-list item its own element.
    // "Nobody=" gives URI="", and VersionFile keeps only "star.exe" from
    // "/games/star/bin/star.exe".
    const std::string saves = (dir_ / "Saves").string();
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n"
        "<GameDefinitionFile xmlns=\"urn:schemas-microsoft-com:GameDescription.v1\" "
        "xmlns:baseTypes=\"urn:schemas-microsoft-com:GamesExplorerBaseTypes.v1\">\r\n"
        "  <GameDefinition gameID=\"{11111111-2222-3333-4444-555555555555}\">\r\n"
        "    <Name>Star &amp; Sword</Name>\r\n"
        "    <Description>A game of &quot;stars&quot;</Description>\r\n"
        "    <Genres>\r\n"
        "      <Genre>Action</Genre>\r\n"
        "      <Genre>Strategy</Genre>\r\n"
        "    </Genres>\r\n"
        "    <SavedGames path=\"" +
        saves +
        "\"/>\r\n"
        "    <Developers>\r\n"
        "      <Developer URI=\"http://dev.example/\">Velmora Studio</Developer>\r\n"
        "      <Developer URI=\"\">Nobody</Developer>\r\n"
        "    </Developers>\r\n"
        "    <Publishers>\r\n"
        "      <Publisher URI=\"http://pub.example/\">Pub</Publisher>\r\n"
        "    </Publishers>\r\n"
        "    <Version>\r\n"
        "      <VersionFile path=\"star.exe\"/>\r\n"
        "    </Version>\r\n"
        "  </GameDefinition>\r\n"
        "</GameDefinitionFile>";
    EXPECT_EQ(Document(target_), expected);

    TNTModule module;
    module.ReadFromFile(target_);
    // The raw resource must begin with the byte-order mark and the UTF-16 form of the declaration,
    // which matches the encoding the declaration names.
    const auto& xml = module.FindItem("DATA", "__GDF_XML", 1033)->Data.Bytes();
    const std::string head = TextToUTF16Bytes(u"<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n");
    ASSERT_GE(xml.size(), head.size());
    EXPECT_EQ(std::string(xml.begin(), xml.begin() + static_cast<ptrdiff_t>(head.size())), head);

    // The keys come out in this order. FileDescription and ProductName are the game name plus "
    // game definition module". InternalName and OriginalFilename come from the target file name
    // GDF.dll.
    auto* version = dynamic_cast<TVersionInfoResourceDetails*>(module.FindItem("16", "VI", 1049));
    ASSERT_NE(version, nullptr);
    std::vector<std::pair<std::string, std::string>> keys;
    for (int i = 0; i < version->KeyCount(); ++i)
        keys.emplace_back(version->Keys(i).Key, version->Keys(i).Value);
    EXPECT_EQ(keys, (std::vector<std::pair<std::string, std::string>>{
                        {"Company", "Velmorasoft"},
                        {"FileDescription", "Star & Sword game definition module"},
                        {"InternalName", "GDF"},
                        {"LegalCopyright", "Velmorasoft"},
                        {"OriginalFilename", "GDF.dll"},
                        {"ProductName", "Star & Sword game definition module"}}));

    // The thumbnail is a PNG of the cover; the icon group names its images.
    TGameInfo info;
    info.GDFBinaryPath = target_;
    Picture thumbnail;
    info.LoadThumbnail(&thumbnail);
    ASSERT_FALSE(thumbnail.Empty());
    EXPECT_EQ(thumbnail.GetGraphic()->ClassName(), "PngImage");
    EXPECT_EQ(thumbnail.GetGraphic()->ToBitmap().GetPixel(39, 29), MakeColor(200, 100, 50));
    // Each image in the group must equal the icon's stored image bytes, so the writer copies
    // images without re-encoding them.
    auto* group = dynamic_cast<TIconGroupResourceDetails*>(module.FindItem("14", "ICON", 1033));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->ImageCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(group->ImageDetails(i)->Data.Bytes(), *icon_.Image(i)->MemoryImage);
}

// Every image of a 16 to 256 pixel icon reaches the GDF binary unchanged,
// the 256-pixel PNG image included, whose entry holds width and height 0.
TEST_F(GdfBuild, IconGroupHoldsEveryImageByteForByte)
{
    // The fourth icon entry carries the 256-pixel PNG as its data, with 32 as its bit count.
    const auto png = test::PngImage256();
    test::FileEntry large;
    large.data = png;
    large.bitsOrY = 32;
    TExIcon icon;
    icon.LoadFromStream(test::IconFile({test::IconEntry(16, 16, 4), test::IconEntry(32, 32, 8),
                                        test::IconEntry(48, 48, 32), large}));
    ASSERT_TRUE(
        TGameExplorer::CreateGDFBinary("/games/star.exe", target_, definition_, nullptr, &icon));

    TNTModule module;
    module.ReadFromFile(target_);
    auto* group = dynamic_cast<TIconGroupResourceDetails*>(module.FindItem("14", "ICON", 1033));
    ASSERT_NE(group, nullptr);
    const auto images = group->Images();
    const std::vector<std::vector<uint8_t>> expected = {
        test::IconImage(16, 16, 4), test::IconImage(32, 32, 8), test::IconImage(48, 48, 32), png};
    ASSERT_EQ(images.size(), expected.size());
    for (size_t i = 0; i < images.size(); ++i) {
        ASSERT_NE(images[i], nullptr) << i;
        EXPECT_EQ(images[i]->Data.Bytes(), expected[i]) << i;
    }
    const auto& entries = group->Data.Bytes();
    // The group data is a 6-byte header followed by 14-byte entries, so offset 6 + 3 * 14 = 48
    // starts the fourth, 256-pixel entry. Its first eight bytes are width 0, height 0, colour
    // count 0, reserved 0, planes 1 (two bytes) and bit count 32 (two bytes).
    EXPECT_EQ(std::vector<uint8_t>(entries.begin() + 6 + 3 * 14, entries.begin() + 6 + 3 * 14 + 8),
              (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 32, 0}));
}

// With an empty definition, no cover and no icon, only the XML and version resources are written.
// The empty Name still appears as <Name></Name>, while whitespace-only Genres and a missing saves
// folder are dropped.
TEST_F(GdfBuild, LeavesOutWhatWasNotGiven)
{
    TGameDefinition d;
    d.Genres = "   ";
    d.SavedGames = (dir_ / "no such folder").string();
    ASSERT_TRUE(TGameExplorer::CreateGDFBinary("star.exe", target_, d, nullptr, nullptr));
    EXPECT_EQ(ResourceNames(target_),
              (std::vector<std::string>{"DATA/__GDF_XML/1033", "16/VI/1049"}));
    const std::string doc = Document(target_);
    EXPECT_NE(doc.find("<Name></Name>"), std::string::npos) << doc;
    for (const char* absent :
         {"<Description", "<Genres", "<SavedGames", "<Developers", "<Publishers"})
        EXPECT_EQ(doc.find(absent), std::string::npos) << absent;
    // A fresh gameID in braced upper-case form.
    const size_t at = doc.find("gameID=\"");
    // The generated gameID is 38 characters with braces. Parsing it and printing it again must
    // give the same text, which shows it is already in GuidToString's form.
    ASSERT_NE(at, std::string::npos);
    const auto id = GuidFromString(doc.substr(at + 8, 38));
    ASSERT_TRUE(id) << doc.substr(at + 8, 38);
    EXPECT_EQ(GuidToString(*id), doc.substr(at + 8, 38));

    TNTModule module;
    module.ReadFromFile(target_);
    auto* version = dynamic_cast<TVersionInfoResourceDetails*>(module.FindItem("16", "VI", 1049));
    // With an empty name, ProductName is just the suffix, including its leading space.
    EXPECT_EQ(version->Keys(version->IndexOfKey("ProductName")).Value, " game definition module");
}

// The first build fails because the icon argument is a PNG, whose file form is no icon, and
// GDF.dll must still hold "old". The second fails on a missing parent folder, which must not be
// created. Counting the folder's entries then shows that neither failure left a file behind.
TEST_F(GdfBuild, AFailedBuildKeepsTheFileThatWasThere)
{
    test::WriteBytes(target_, {'o', 'l', 'd'});
    PngGraphic notAnIcon(Bitmap(4, 4, BitmapFormat::Bits24)); // its file form is no icon file
    EXPECT_FALSE(
        TGameExplorer::CreateGDFBinary("star.exe", target_, definition_, nullptr, &notAnIcon));
    EXPECT_EQ(test::ReadBytes(target_), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(TGameExplorer::CreateGDFBinary("star.exe", (dir_ / "missing/GDF.dll").string(),
                                                definition_, nullptr, nullptr));
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_.path()))
        ++files;
    EXPECT_EQ(files, 2u); // GDF.dll and Saves: no temporary file is left
}

// Without a byte-order mark the data is still read as UTF-16, and a leading '?' is dropped. A
// trailing odd byte is ignored, a single byte is read as UTF-8, UTF-8 XML passes through, and an
// unpaired surrogate becomes '?'. Languages 0 and 1049 are found too.
TEST(GdfRead, DocumentVariants)
{
    TempDir dir;
    const auto file = (dir / "GDF.dll").string();
    struct Case {
        const char* label;
        std::string bytes;
        uint16_t language;
        std::string expected;
    } cases[] = {
        {"bom", TextToUTF16Bytes(u"<a>\u0416</a>"), 1033, "<a>Ж</a>"},
        {"noBom", TextToUTF16Bytes(u"<b/>").substr(2), 1033, "<b/>"},
        {"leadingQuestionMark", TextToUTF16Bytes(u"?x").substr(2), 1033, "x"},
        {"neutral", TextToUTF16Bytes(u"<n/>"), 0, "<n/>"},
        {"oddByte", TextToUTF16Bytes(u"<c/>") + "!", 1033, "<c/>"},
        {"oneByte", "<", 1033, "<"}, // too short for UTF-16: read as UTF-8
        {"empty", "", 1033, ""},
        {"otherLanguage", TextToUTF16Bytes(u"<r/>"), 1049, "<r/>"}, // as the store finds it
        {"utf8", "<?xml version=\"1.0\"?><u>\xC3\xA9</u>", 1033,
         "<?xml version=\"1.0\"?><u>\xC3\xA9</u>"},
        {"unpairedSurrogate", TextToUTF16Bytes(u"<d>\xD800</d>"), 1033, "<d>?</d>"},
    };
    for (const auto& c : cases) {
        // The same file is rewritten for each case, so each read sees only that case's resource.
        test::WriteModule(file,
                          {{pe::ResourceId::Name(u"DATA"), pe::ResourceId::Name(u"__GDF_XML"),
                            c.language, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end())}});
        TGameInfo info;
        info.GDFBinaryPath = file;
        EXPECT_EQ(info.ReadGDFXML(), c.expected) << c.label;
    }
    // A missing binary gives empty strings instead of an error, but a file that is no module makes
    // ReadGDFXML throw EOSError.
    TGameInfo missing;
    missing.GDFBinaryPath = (dir / "none.dll").string();
    EXPECT_EQ(missing.ReadGDFXML(), "");
    EXPECT_EQ(missing.GetApplicationPath(), "");
    TGameInfo notAModule;
    notAModule.GDFBinaryPath = (dir / "text.dll").string();
    test::WriteBytes(notAModule.GDFBinaryPath, {'t', 'e', 'x', 't'});
    EXPECT_THROW(notAModule.ReadGDFXML(), EOSError);
}

// The picture starts as a 9x9 marker. PNG and BMP thumbnails replace it (width 3), while the jpeg
// case leaves the marker, so an unsupported kind changes nothing.
TEST(GdfRead, ThumbnailKinds)
{
    TempDir dir;
    const auto file = (dir / "GDF.dll").string();
    Bitmap pixels(3, 2, BitmapFormat::Bits24);
    pixels.Fill(MakeColor(1, 2, 3));
    const auto bmp = EncodeBmp(pixels);
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0};
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        bool shown;
    } cases[] = {{"png", EncodePng(pixels), true}, {"bmp", bmp, true}, {"jpeg", jpeg, false}};
    for (const auto& c : cases) {
        test::WriteModule(file, {{pe::ResourceId::Name(u"DATA"),
                                  pe::ResourceId::Name(u"__GDF_THUMBNAIL"), 1033, c.bytes}});
        TGameInfo info;
        info.GDFBinaryPath = file;
        Picture picture;
        PngGraphic marker(Bitmap(9, 9, BitmapFormat::Bits24));
        picture.Assign(&marker);
        info.LoadThumbnail(&picture);
        EXPECT_EQ(picture.Width(), c.shown ? 3 : 9) << c.label;
        // Called with a null picture and expected to return without failing.
        info.LoadThumbnail(nullptr);
    }
}

} // namespace
} // namespace ludexa
