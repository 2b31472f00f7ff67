// The GDF binary of a game: building it from a game definition and reading
// back its document and thumbnail.
#include "catalogue/GameExplorer.h"

#include "icons/ExIcon.h"
#include "platform/errors/Errors.h"
#include "platform/graphics/Png.h"
#include "platform/text/Text.h"
#include "resources/NTModule.h"
#include "resources/ResourceGraphics.h"
#include "resources/ResourcePNG.h"
#include "resources/ResourceVersionInfo.h"
#include "xml/XMLTag.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace ludexa {
namespace {

namespace fs = std::filesystem;

bool IsBlank(char c) { return c >= 1 && c <= ' '; }

std::u16string U16(const std::string& text) { return Utf8ToUtf16(text); }

// The item's name and link: the text before and after the first "=".
std::pair<std::string, std::string> NameAndLink(const std::string& item)
{
    const size_t eq = item.find('=');
    if (eq == std::string::npos)
        return {item, ""};
    return {item.substr(0, eq), item.substr(eq + 1)};
}

// "Developers" / "Developer" (or publishers) below the definition, one per item.
void AddPeople(TXMLTag& definition, const char16_t* listName, const char16_t* itemName,
               const std::string& commaText)
{
    if (commaText.empty())
        return;
    const auto items = SplitCommaText(commaText);
    if (items.empty())
        return;
    TXMLTag* list = definition.AddChild(listName);
    for (const auto& item : items) {
        const auto [name, link] = NameAndLink(item);
        list->AddChildText(itemName, U16(name))->SetAttribute(u"URI", U16(link));
    }
}

std::unique_ptr<TXMLTag> BuildDocumentTree(const TGameDefinition& d, const std::string& exePath)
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
        const auto genres = SplitCommaText(d.Genres);
        if (!genres.empty()) {
            TXMLTag* list = definition->AddChild(u"Genres");
            for (const auto& genre : genres)
                list->AddChildText(u"Genre", U16(genre));
        }
    }
    std::error_code ec;
    if (!d.SavedGames.empty() && fs::is_directory(d.SavedGames, ec))
        definition->AddChild(u"SavedGames")->SetAttribute(u"path", U16(d.SavedGames));
    AddPeople(*definition, u"Developers", u"Developer", d.Developers);
    AddPeople(*definition, u"Publishers", u"Publisher", d.Publishers);
    definition->AddChild(u"Version")
        ->AddChild(u"VersionFile")
        ->SetAttribute(u"path", U16(fs::path(exePath).filename().string()));
    return root;
}

// A temporary file beside the target, removed unless kept.
class BuildFile {
public:
    explicit BuildFile(const fs::path& target)
    {
        std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            RaiseLastErrno();
        ::close(fd);
        path_ = pattern;
    }
    ~BuildFile()
    {
        if (!path_.empty()) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }
    const fs::path& path() const { return path_; }
    void Keep() { path_.clear(); }

private:
    fs::path path_;
};

void WriteBytesTo(const fs::path& path, std::span<const uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out)
        RaiseOSError(win32::ERROR_DISK_FULL);
}

void BuildModule(const std::string& exePath, const fs::path& target, const fs::path& file,
                 const TGameDefinition& definition, const Picture* cover, const Graphic* icon)
{
    const auto tree = BuildDocumentTree(definition, exePath);
    const std::u16string document =
        u"<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n" + tree->GetXML(std::u16string_view(u"\r\n"), 0);
    const std::string documentBytes = TextToUTF16Bytes(document);

    // The template module the program carries.
    {
        TNTModule self;
        self.ReadFromFile("/proc/self/exe");
        const TResourceDetails* dll = self.FindItem("DATA", "DLL", 1049);
        if (!dll)
            throw Exception("The template module is missing from the program.");
        WriteBytesTo(file, dll->Data.Span());
    }

    TNTModule module;
    module.ReadFromFile(file.string());

    const std::string seed = "A";
    std::unique_ptr<TResourceDetails> xml = TResourceDetails::MakeDetails(
        &module, 1033, "__GDF_XML", "DATA", 1,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(seed.data()), seed.size()));
    auto* text = dynamic_cast<TAnsiResourceDetails*>(xml.get());
    if (!text)
        throw Exception("The GDF document item is not a text item.");
    text->SetText(documentBytes);
    module.AppendItem(xml);

    if (icon && !icon->Empty()) {
        // A multi-image icon is taken as it is: its images keep their bytes,
        // PNG-compressed ones included. Any other icon goes through its file form.
        TExIcon images;
        if (const auto* exIcon = dynamic_cast<const TExIcon*>(icon)) {
            images.Assign(exIcon);
        } else {
            std::vector<uint8_t> stream;
            icon->SaveToStream(stream);
            images.LoadFromStream(stream);
        }
        auto* group = TResourceDetails::CreateEmpty<TIconGroupResourceDetails>(module, 1033, "ICON");
        group->SetImagesFrom(images);
    }

    if (cover && !cover->Empty()) {
        PngGraphic png(cover->GetGraphic()->ToBitmap());
        Picture holder;
        holder.Assign(&png);
        const std::string pngSeed = "1PNG";
        std::unique_ptr<TResourceDetails> thumbnail = TResourceDetails::MakeDetails(
            &module, 1033, "__GDF_THUMBNAIL", "DATA", 3,
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(pngSeed.data()), pngSeed.size()));
        auto* picture = dynamic_cast<TGraphicsResourceDetails*>(thumbnail.get());
        if (!picture)
            throw Exception("The thumbnail item is not a picture item.");
        picture->FromPicture(holder);
        module.AppendItem(thumbnail);
    }

    auto* version = TResourceDetails::CreateEmpty<TVersionInfoResourceDetails>(module, 1049, "VI");
    const std::string moduleDescription = definition.Name + " game definition module";
    version->SetKeyValue("Company", "Velmorasoft");
    version->SetKeyValue("FileDescription", moduleDescription);
    version->SetKeyValue("InternalName", "GDF");
    version->SetKeyValue("LegalCopyright", "Velmorasoft");
    version->SetKeyValue("OriginalFilename", target.filename().string());
    version->SetKeyValue("ProductName", moduleDescription);

    module.WriteToFile(file.string());
}

// The finished file's permissions: those of the file it replaces, else what
// a new file gets; never read-only for its owner (nothing here is hidden or
// archived).
void SetFinalMode(const fs::path& file, const fs::path& target)
{
    struct stat st {};
    mode_t mode;
    if (::stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::chmod(file.c_str(), mode | S_IRUSR | S_IWUSR);
}

}  // namespace

std::vector<std::string> SplitCommaText(std::string_view text)
{
    // The text ends at its first zero character, as the system's texts do.
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> items;
    size_t p = 0;
    const size_t n = text.size();
    while (p < n && IsBlank(text[p]))
        ++p;
    while (p < n) {
        std::string item;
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
            while (p < n && static_cast<unsigned char>(text[p]) > ' ' && text[p] != ',')
                item.push_back(text[p++]);
        }
        items.push_back(std::move(item));
        while (p < n && IsBlank(text[p]))
            ++p;
        if (p < n && text[p] == ',') {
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
    std::string text;
    for (const auto& item : items) {
        if (!text.empty())
            text += ',';
        text += '"' + item + '"';
    }
    return text;
}

std::string TextToUTF16Bytes(std::u16string_view text)
{
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + 2 * text.size());
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

std::string TGameExplorer::NewGameID()
{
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
        TGameDefinition d = definition;
        if (d.GameID.empty())
            d.GameID = NewGameID();
        const fs::path target = fs::absolute(targetPath);
        BuildFile file(target);
        BuildModule(exePath, target, file.path(), d, cover, icon);
        SetFinalMode(file.path(), target);
        fs::rename(file.path(), target);
        file.Keep();
        return true;
    } catch (...) {
        return false;
    }
}

std::string TGameInfo::ReadGDFXML() const
{
    std::error_code ec;
    if (!fs::exists(GDFBinaryPath, ec))
        return {};
    TNTModule module;
    module.ReadFromFile(GDFBinaryPath);
    const TResourceDetails* item = module.FindItem("DATA", "__GDF_XML", 1033);
    if (!item)
        return {};
    const auto& bytes = item->Data.Bytes();
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    // The byte-order mark has no place in the 8-bit text.
    if (!text.empty() && text.front() == u'\uFEFF')
        text.erase(0, 1);
    std::string result = Utf16ToUtf8(text);
    if (!result.empty() && result.front() == '?')
        result.erase(0, 1);
    return result;
}

void TGameInfo::LoadThumbnail(Picture* picture) const
{
    if (!picture)
        return;
    TNTModule module;
    module.ReadFromFile(GDFBinaryPath);
    auto* item = dynamic_cast<TGraphicsResourceDetails*>(module.FindItem("DATA", "__GDF_THUMBNAIL", 1033));
    if (item)
        item->ToPicture(*picture);
}

std::string TGameInfo::GetApplicationPath() const
{
    return PlayTasks.empty() ? std::string() : PlayTasks.front().Target;
}

}  // namespace ludexa
