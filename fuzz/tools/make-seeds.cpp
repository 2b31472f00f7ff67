// Writes small well-formed inputs for each fuzz target into <folder>/<target>/,
// all made by the project's own writers or byte by byte here:
//   ludexa-fuzz-seeds fuzz/corpus
// The names start with "seed-"; other files in the folders are left alone.
#include "FuzzSamples.h"
#include "app/ModuleStartup.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Bmp.h"
#include "platform/graphics/Png.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/pe/TemplateDll.h"
#include "platform/shell/ShellLink.h"
#include "resources/ResourceVersionInfo.h"

#include <cstdio>
#include <exception>
#include <string>

using namespace ludexa;
namespace fs = std::filesystem;

namespace {

// Set from the single command-line argument in main before WriteSeeds runs; every seed is written
// below it.
fs::path outRoot;

// Creates <outRoot>/<target> if needed and writes the file with a "seed-" prefix, truncating any
// earlier seed of that name.
void Seed(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(outRoot / target);
    fuzz::WriteScratch(outRoot / target / ("seed-" + name), bytes);
}

// Puts the byte-order mark 0xFEFF in front of the text only when mark is set.
std::vector<uint8_t> Utf16le(std::u16string_view text, bool mark)
{
    ByteWriter w;
    if (mark)
        w.u16le(0xFEFF);
    w.utf16(text);
    return w.take();
}

// One game definition shared by the xml, gdf and pe seeds, with an entity, a CDATA section, two
// genres and a version attribute, so each of these paths is reached.
const std::u16string kDocument =
    u"<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n"
    u"<GameDefinitionFile xmlns=\"urn:schemas-microsoft-com:GameDescription.v1\">\r\n"
    u"  <GameDefinition gameID=\"{3D2B3A5E-93C1-4F5A-9E0B-6A1F2C4D8E01}\">\r\n"
    u"    <Name>Seed &amp; Game</Name>\r\n"
    u"    <Description>A <![CDATA[small]]> game</Description>\r\n"
    u"    <Genres><Genre>Action</Genre><Genre>Puzzle</Genre></Genres>\r\n"
    u"    <Version><VersionNumber versionNumber=\"1.2.3.4\"/></Version>\r\n"
    u"  </GameDefinition>\r\n"
    u"</GameDefinitionFile>";

// Narrows each UTF-16 unit to one char; this keeps the text intact here because every character of
// kDocument is ASCII.
std::string Ascii(std::u16string_view text)
{
    return std::string(text.begin(), text.end());
}

// Each pixel row is built as four bytes per pixel: 8*x, 8*y, 200, then 255 in the left half and 64
// in the right. For size 16 the first byte runs 0 to 120 across a row.
Bitmap Pattern(int size, BitmapFormat format)
{
    Bitmap bitmap(size, size, format);
    for (int y = 0; y < size; ++y) {
        std::vector<uint8_t> row(size_t(size) * 4);
        for (int x = 0; x < size; ++x) {
            row[size_t(x) * 4] = uint8_t(8 * x), row[size_t(x) * 4 + 1] = uint8_t(8 * y);
            row[size_t(x) * 4 + 2] = 200, row[size_t(x) * 4 + 3] = uint8_t(x < size / 2 ? 255 : 64);
        }
        bitmap.WriteRow(y, 0, size, row.data());
    }
    return bitmap;
}

// An .ico (type 1) or .cur (type 2) file: the directory, then the images.
std::vector<uint8_t> IconFile(uint16_t type, const std::vector<std::pair<int, int>>& images,
                              bool pngLast)
{
    // The indexed images come first and the optional PNG is appended last, so index images.size()
    // is the PNG.
    std::vector<std::vector<uint8_t>> data;
    for (const auto& [size, bits] : images)
        data.push_back(fuzz::IconImage(size, bits));
    if (pngLast)
        data.push_back(EncodePng(Pattern(32, BitmapFormat::Bits32)));
    ByteWriter w;
    w.u16le(0), w.u16le(type), w.u16le(static_cast<uint16_t>(data.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image, e.g. five images
    // and a PNG give 6 + 96 = 102.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        // True only for the final entry when pngLast is set; every other index is below
        // images.size().
        const bool png = i == images.size();
        const int size = png ? 32 : images[i].first;
        const int bits = png ? 32 : images[i].second;
        // Colour count is 2^bits below 8 bits, else 0: 1 bit gives 2, 4 bits give 16, 8 bits and
        // more give 0.
        w.u8(uint8_t(size)), w.u8(uint8_t(size)), w.u8(bits < 8 ? uint8_t(1u << bits) : 0), w.u8(0);
        // For cursors the two fields hold the hot spot instead of planes and bit count.
        w.u16le(type == 2 ? 3 : 1),
            w.u16le(type == 2 ? 5 : uint16_t(bits)); // cursor: hot spot 3, 5
        // The offset grows by each image's size, so the images are laid out in entry order with no
        // gaps.
        w.u32le(uint32_t(data[i].size())), w.u32le(offset);
        offset += uint32_t(data[i].size());
    }
    for (const auto& d : data)
        w.bytes(d);
    return w.take();
}

// A group directory with type 1 and one 14-byte entry per image, identifiers counting from 1 in
// order to match the type 3 resources WriteSeeds adds; each size comes from building that image
// again.
std::vector<uint8_t> IconGroup(const std::vector<std::pair<int, int>>& images)
{
    ByteWriter w;
    w.u16le(0), w.u16le(1), w.u16le(static_cast<uint16_t>(images.size()));
    uint16_t id = 1;
    for (const auto& [size, bits] : images)
        fuzz::GroupEntry(w, size, bits, fuzz::IconImage(size, bits).size(), id++);
    return w.take();
}

// An empty version item with language 1033 and name "1", given two strings; its resulting bytes
// are the block.
std::vector<uint8_t> VersionBlock()
{
    auto item = TResourceDetails::CreateEmpty<TVersionInfoResourceDetails>(nullptr, 1033, "1");
    item->SetKeyValue("ProductName", "Seed Game");
    item->SetKeyValue("FileDescription", "A small game");
    return item->Data.Bytes();
}

std::vector<uint8_t> ShellLink()
{
    ShellLinkRecord link;
    link.Target = "/games/seed/game.exe";
    link.Arguments = "--windowed";
    link.WorkingDirectory = "/games/seed";
    link.Description = "Play Seed Game";
    link.IconLocation = "/games/seed/game.exe";
    link.IconIndex = 1;
    link.HotKey = 0x0641;
    return EncodeShellLink(link, {0x20, 1, 2, 3, 4096});
}

void WriteSeeds()
{
    // Readers of the module's parts.
    const std::vector<std::pair<int, int>> groupImages = {{16, 4}, {32, 32}};
    // Both are used inside the module and again as standalone seeds.
    const auto version = VersionBlock();
    const auto png = EncodePng(Pattern(16, BitmapFormat::Bits32));
    std::vector<pe::PendingResource> resources = {
        {pe::ResourceId::Name(u"DATA"), pe::ResourceId::Name(u"__GDF_XML"), 1033,
         Utf16le(kDocument, true)},
        {pe::ResourceId::Name(u"PNG"), pe::ResourceId::Name(u"THUMBNAIL"), 1033, png},
        {pe::ResourceId::Number(16), pe::ResourceId::Number(1), 1033, version},
        {pe::ResourceId::Number(14), pe::ResourceId::Number(1), 1033, IconGroup(groupImages)},
    };
    // Identifier i + 1 matches the identifier IconGroup gave entry i.
    for (size_t i = 0; i < groupImages.size(); ++i)
        resources.push_back({pe::ResourceId::Number(3), pe::ResourceId::Number(uint16_t(i + 1)),
                             1033, fuzz::IconImage(groupImages[i].first, groupImages[i].second)});
    const auto dll = pe::BuildTemplateDll();
    // The full module with all resources, and the bare template beside it.
    Seed("pe", "gdf.dll", pe::ReplaceResources(dll, resources));
    Seed("pe", "template.dll", dll);

    Seed("version", "block.bin", version);
    // No mark here: the xml target turns the raw byte pairs straight into UTF-16 units. The gdf
    // target gets a marked copy and a narrowed one.
    Seed("xml", "document.utf16", Utf16le(kDocument, false));
    Seed("gdf", "document-utf16le.xml", Utf16le(kDocument, true));
    Seed("gdf", "document-utf8.xml", [] {
        const std::string text = Ascii(kDocument);
        return std::vector<uint8_t>(text.begin(), text.end());
    }());

    Seed("icongroup", "two-images.bin", IconGroup(groupImages));

    // One file, five depths at 16 pixels plus a PNG, serves both the ico and icon targets.
    const auto ico = IconFile(1, {{16, 1}, {16, 4}, {16, 8}, {16, 24}, {16, 32}}, true);
    Seed("ico", "five-depths-and-png.ico", ico);
    Seed("ico", "cursor.cur", IconFile(2, {{32, 1}}, false));
    Seed("icon", "five-depths-and-png.ico", ico);
    Seed("icon", "picture.png", png);
    Seed("icon", "picture8.bmp", EncodeBmp(Pattern(8, BitmapFormat::Bits24)));

    Seed("shelllink", "local-target.lnk", ShellLink());
}

} // namespace

int main(int argc, char** argv)
{
    // Exactly one argument, the corpus folder, is required; anything else prints usage and exits
    // with 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
        return 2;
    }
    outRoot = argv[1];
    // Lives for the whole of WriteSeeds.
    ModuleStartup modules;
    // Any std::exception from a writer or the filesystem is printed and ends the run with 1.
    try {
        WriteSeeds();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
