// The GDF binary of a game: building it from a game definition and reading
// back its document and thumbnail.
#include "catalogue/GdfModule.h"

#include "catalogue/GameExplorer.h"

#include "gameux/GdfDocument.h"
#include "icons/ExIcon.h"
#include "platform/errors/Errors.h"
#include "platform/graphics/Png.h"
#include "platform/io/ByteReader.h"
#include "platform/io/File.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/text/Text.h"
#include "resources/NTModule.h"
#include "resources/ResourceGraphics.h"
#include "resources/ResourcePNG.h"
#include "resources/ResourceVersionInfo.h"
#include "xml/XMLTag.h"

#include <filesystem>

namespace ludexa {
namespace {

namespace fs = std::filesystem;

// Every control character and the space count as blank, 1 through 32. Zero is excluded because the
// splitter has already cut the text there. Where char is signed, bytes of 0x80 and above compare
// below 1 and are never blank.
bool IsBlank(char c)
{
    return c >= 1 && c <= ' ';
}

std::u16string U16(const std::string& text)
{
    return Utf8ToUtf16(text);
}

// "Developers" / "Developer" (or publishers) below the definition, one per item.
void AddPeople(TXMLTag& definition, const char16_t* listName, const char16_t* itemName,
               const std::vector<GamePerson>& people)
{
    // An empty list adds no element at all, so the document never holds an empty Developers or
    // Publishers list. Each person gets a URI attribute even when its link is empty.
    if (people.empty())
        return;
    TXMLTag* list = definition.AddChild(listName);
    for (const auto& person : people)
        list->AddChildText(itemName, U16(person.Name))->SetAttribute(u"URI", U16(person.Link));
}

// Builds the tree in a fixed element order: Name, then the optional Description, Genres and
// SavedGames, then developers, publishers and Version. Only the executable's file name goes into
// VersionFile: exePath /games/x/play.exe gives path play.exe.
std::unique_ptr<TXMLTag> BuildDocumentTree(const GameValues& d, const std::string& exePath,
                                           SavedGamesRule savedGames)
{
    auto root = std::make_unique<TXMLTag>(u"GameDefinitionFile");
    root->SetAttribute(u"xmlns", u"urn:schemas-microsoft-com:GameDescription.v1");
    root->SetAttribute(u"xmlns:baseTypes", u"urn:schemas-microsoft-com:GamesExplorerBaseTypes.v1");
    TXMLTag* definition = root->AddChild(u"GameDefinition");
    definition->SetAttribute(u"gameID", U16(d.GameID));
    definition->AddChildText(u"Name", U16(d.Name));
    if (!d.Description.empty())
        definition->AddChildText(u"Description", U16(d.Description));
    if (!d.Genres.empty()) {
        TXMLTag* list = definition->AddChild(u"Genres");
        for (const auto& genre : d.Genres)
            list->AddChildText(u"Genre", U16(genre));
    }
    std::error_code ec;
    // With OnlyExisting, the saved-games folder is written only when it is a directory now; the
    // error_code overload makes an unreadable path count as absent instead of throwing. AsGiven
    // writes any non-empty path.
    if (!d.SavedGames.empty() &&
        (savedGames == SavedGamesRule::AsGiven || fs::is_directory(d.SavedGames, ec)))
        definition->AddChild(u"SavedGames")->SetAttribute(u"path", U16(d.SavedGames));
    AddPeople(*definition, u"Developers", u"Developer", d.Developers);
    AddPeople(*definition, u"Publishers", u"Publisher", d.Publishers);
    definition->AddChild(u"Version")
        ->AddChild(u"VersionFile")
        ->SetAttribute(u"path", U16(fs::path(exePath).filename().string()));
    return root;
}

// The template module the program carries.
std::vector<uint8_t> TemplateModule()
{
    // Reads the running program's own executable and copies out its DATA item named DLL, language
    // 1049. Every GDF binary is this module with its resources replaced.
    TNTModule self;
    self.ReadFromFile("/proc/self/exe");
    const TResourceDetails* dll = self.FindItem("DATA", "DLL", 1049);
    if (!dll)
        throw Exception("the template module is missing from the program.");
    const auto bytes = dll->Data.Span();
    return {bytes.begin(), bytes.end()};
}

// The items' type and name texts as the resource writer takes them: digits
// are a numeric identifier (only this builder's own items pass here).
pe::ResourceId IdOf(const std::string& text)
{
    // A digit text of at most five characters that fits in 16 bits becomes a number: "1" gives
    // number 1, while "70000" and "__GDF_XML" stay names. The length check keeps stoul from
    // overflowing on a long run of digits.
    if (IsAllDigits(text) && text.size() <= 5 && std::stoul(text) <= 0xFFFF)
        return pe::ResourceId::Number(static_cast<uint16_t>(std::stoul(text)));
    return pe::ResourceId::Name(U16(text));
}

// Fills the module with the GDF binary's resources.
void AddResources(TNTModule& module, const std::string& exePath, const std::string& fileName,
                  const GameValues& values, SavedGamesRule savedGames, const Picture* cover,
                  const Graphic* icon)
{
    // The document gets an XML declaration naming utf-16, its lines are joined with CR LF, and it
    // is stored as UTF-16 with a byte-order mark.
    const auto tree = BuildDocumentTree(values, exePath, savedGames);
    const std::u16string document = u"<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n" +
                                    tree->GetXML(std::u16string_view(u"\r\n"), 0);

    // The seed only gives MakeDetails some first data for the DATA item. The cast checks that the
    // item made is a text one, and SetText then replaces its contents with the whole document.
    const std::string seed = "A";
    std::unique_ptr<TResourceDetails> xml = TResourceDetails::MakeDetails(
        &module, 1033, "__GDF_XML", "DATA", 1,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(seed.data()), seed.size()));
    auto* text = dynamic_cast<TAnsiResourceDetails*>(xml.get());
    if (!text)
        throw Exception("the GDF document item is not a text item.");
    text->SetText(TextToUTF16Bytes(document));
    module.AppendItem(xml);

    if (icon && !icon->Empty()) {
        // A multi-image icon is taken as it is: its images keep their bytes,
        // PNG-compressed ones included. Any other icon goes through its file form.
        TExIcon images;
        // A TExIcon is copied image by image. Any other graphic is saved to its stream form and
        // loaded back, so the group is always filled from a TExIcon.
        if (const auto* exIcon = dynamic_cast<const TExIcon*>(icon)) {
            images.Assign(exIcon);
        } else {
            std::vector<uint8_t> stream;
            icon->SaveToStream(stream);
            images.LoadFromStream(stream);
        }
        // The group item is created on the module under type ICON, language 1033, then filled from
        // the images.
        auto* group =
            TResourceDetails::CreateEmpty<TIconGroupResourceDetails>(module, 1033, "ICON");
        group->SetImagesFrom(images);
    }

    if (cover && !cover->Empty()) {
        // Whatever the cover's format, it is turned into a bitmap and re-encoded as PNG. It is
        // wrapped in a Picture because FromPicture takes one.
        PngGraphic png(cover->GetGraphic()->ToBitmap());
        Picture holder;
        holder.Assign(&png);
        const std::string pngSeed = "1PNG";
        std::unique_ptr<TResourceDetails> thumbnail = TResourceDetails::MakeDetails(
            &module, 1033, "__GDF_THUMBNAIL", "DATA", 3,
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(pngSeed.data()),
                                     pngSeed.size()));
        auto* picture = dynamic_cast<TGraphicsResourceDetails*>(thumbnail.get());
        if (!picture)
            throw Exception("the thumbnail item is not a picture item.");
        picture->FromPicture(holder);
        module.AppendItem(thumbnail);
    }

    // The version information is the last item made, under language 1049. The description is the
    // game's name plus a fixed suffix, and OriginalFilename is the name the binary is written
    // under.
    auto* version = TResourceDetails::CreateEmpty<TVersionInfoResourceDetails>(module, 1049, "VI");
    const std::string moduleDescription = values.Name + " game definition module";
    version->SetKeyValue("Company", "Velmorasoft");
    version->SetKeyValue("FileDescription", moduleDescription);
    version->SetKeyValue("InternalName", "GDF");
    version->SetKeyValue("LegalCopyright", "Velmorasoft");
    version->SetKeyValue("OriginalFilename", fileName);
    version->SetKeyValue("ProductName", moduleDescription);
}

GamePerson PersonOf(const std::string& item)
{
    // The name ends at the first '=', so the link may hold more: "A=b=c" gives name A and link
    // b=c. With no '=' the whole item is the name and the link is empty; unlike the command line's
    // reader, this is not an error.
    const size_t eq = item.find('=');
    if (eq == std::string::npos)
        return {item, ""};
    return {item.substr(0, eq), item.substr(eq + 1)};
}

std::vector<GamePerson> PeopleOf(const std::string& commaText)
{
    std::vector<GamePerson> people;
    for (const auto& item : SplitCommaText(commaText))
        people.push_back(PersonOf(item));
    return people;
}

} // namespace

std::vector<std::string> SplitCommaText(std::string_view text)
{
    // The text ends at its first zero character, as the system's texts do.
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> items;
    size_t p = 0;
    const size_t n = text.size();
    // Leading blanks are skipped. Items are then separated by commas, by blanks, or by both: "a b"
    // and "a, b" each give a and b.
    while (p < n && IsBlank(text[p]))
        ++p;
    while (p < n) {
        std::string item;
        // A quoted item runs to the next lone double quote, and a doubled quote stands for one; an
        // unclosed quote takes the rest of the text. For example "b ""c""" gives b "c", and ""
        // gives an empty item.
        if (text[p] == '"') {
            ++p;
            while (p < n) {
                if (text[p] == '"') {
                    if (p + 1 < n && text[p + 1] == '"') {
                        item.push_back('"');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item.push_back(text[p++]);
            }
        } else {
            // An unquoted item stops at a blank or a comma. The unsigned compare keeps bytes of
            // 0x80 and above, so UTF-8 letters stay in the item.
            while (p<n&& static_cast<unsigned char>(text[p])> ' ' && text[p] != ',')
                item.push_back(text[p++]);
        }
        items.push_back(std::move(item));
        while (p < n && IsBlank(text[p]))
            ++p;
        if (p < n && text[p] == ',') {
            // A comma that is the very last character adds one empty item: "a," gives a and an
            // empty item.
            if (p + 1 == n)
                items.emplace_back();
            do
                ++p;
            while (p < n && IsBlank(text[p]));
        }
    }
    return items;
}

std::string JoinCommaText(const std::vector<std::string>& items)
{
    // Every item is quoted, so blanks, commas and empty items survive. The items a, b"c and an
    // empty one join to "a","b""c","" and split back the same; an empty list gives an empty text.
    std::string text;
    for (const auto& item : items) {
        if (!text.empty())
            text += ',';
        text += '"';
        for (char c : item) {
            text += c;
            if (c == '"')
                text += '"'; // doubled, so the split gives the item back whole
        }
        text += '"';
    }
    return text;
}

std::string TextToUTF16Bytes(std::u16string_view text)
{
    ByteWriter writer;
    // 0xFEFF written low byte first is the FF FE mark, and the code units follow in the same byte
    // order.
    writer.u16le(0xFEFF);
    writer.utf16(text);
    return {writer.buffer().begin(), writer.buffer().end()};
}

std::string TGameExplorer::NewGameID()
{
    // Any failure to make a GUID yields an empty text rather than an exception.
    try {
        return GuidToString(NewGuid());
    } catch (...) {
        return {};
    }
}

bool TGameExplorer::CreateGDFBinary(const std::string& exePath, const std::string& targetPath,
                                    const TGameDefinition& definition, const Picture* cover,
                                    const Graphic* icon)
{
    try {
        // The path is made absolute so its file name is known even when the path is relative; that
        // name becomes OriginalFilename. Saved games are kept only when the folder exists, and any
        // exception from building or writing becomes false.
        const fs::path target = fs::absolute(targetPath);
        const auto bytes =
            BuildGdfBinary(exePath, target.filename().string(), GameValuesOf(definition),
                           SavedGamesRule::OnlyExisting, cover, icon);
        WriteFileAtomic(target, bytes);
        return true;
    } catch (...) {
        return false;
    }
}

std::vector<uint8_t> BuildGdfBinary(const std::string& exePath, const std::string& fileName,
                                    const GameValues& values, SavedGamesRule savedGames,
                                    const Picture* cover, const Graphic* icon)
{
    // Copied so that a new GameID can be filled in without touching the caller's values.
    GameValues v = values;
    if (v.GameID.empty())
        v.GameID = TGameExplorer::NewGameID();
    TNTModule module;
    AddResources(module, exePath, fileName, v, savedGames, cover, icon);
    std::vector<pe::PendingResource> resources;
    // Each item the module now holds becomes a pending resource: its type and name go through
    // IdOf, its language is narrowed to 16 bits, and its bytes are copied. These then replace the
    // template module's resources.
    for (int i = 0; i < module.ItemCount(); ++i) {
        const TResourceDetails* item = module.Items(i);
        const auto data = item->Data.Span();
        resources.push_back({IdOf(item->ResType),
                             IdOf(item->ResName),
                             static_cast<uint16_t>(item->ResLanguage),
                             {data.begin(), data.end()}});
    }
    return pe::ReplaceResources(TemplateModule(), resources);
}

GameValues GameValuesOf(const TGameDefinition& definition)
{
    // GameID and the plain texts pass through unchanged. Genres are split with SplitCommaText, and
    // each developer or publisher item is also split at its first '='.
    return GameValues{definition.GameID,
                      definition.Name,
                      definition.Description,
                      definition.Genres.empty() ? std::vector<std::string>{}
                                                : SplitCommaText(definition.Genres),
                      definition.SavedGames,
                      PeopleOf(definition.Developers),
                      PeopleOf(definition.Publishers)};
}

std::string TGameInfo::ReadGDFXML() const
{
    std::error_code ec;
    // A missing binary gives an empty text, as does one whose document cannot be read. The
    // error_code form keeps an unreadable path from throwing.
    if (!fs::exists(GDFBinaryPath, ec))
        return {};
    // The same reading as the store's: UTF-16 either way round or UTF-8.
    const auto text = ReadGdfDocumentText(GDFBinaryPath);
    if (!text)
        return {};
    std::string result = Utf16ToUtf8(*text);
    if (!result.empty() && result.front() == '?')
        result.erase(0, 1);
    return result;
}

void TGameInfo::LoadThumbnail(Picture* picture) const
{
    // A null picture does nothing. A binary with no DATA item __GDF_THUMBNAIL under language 1033
    // leaves the picture as it was.
    if (!picture)
        return;
    TNTModule module;
    module.ReadFromFile(GDFBinaryPath);
    auto* item =
        dynamic_cast<TGraphicsResourceDetails*>(module.FindItem("DATA", "__GDF_THUMBNAIL", 1033));
    if (item)
        item->ToPicture(*picture);
}

std::string TGameInfo::GetApplicationPath() const
{
    // Returns the first play task's target, or an empty text when there is no play task.
    return PlayTasks.empty() ? std::string() : PlayTasks.front().Target;
}

} // namespace ludexa
