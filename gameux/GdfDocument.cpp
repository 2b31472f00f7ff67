/*
 * Finds the XML document embedded as a "DATA"/"__GDF_XML" resource in a module, decodes its bytes,
 * and reads the game's declaration from it. The path runs from CheckFile through loading the
 * resource image, FindDocument and DocumentText to ParseGdfDocument. ReadDocument then checks the
 * gameID and Name for the store. File errors travel as EOSError: ReadGdfDocumentInfo turns them
 * into HRESULTs, and ReadGdfDeclaration turns them into messages that name the file.
 */
#include "gameux/GdfDocument.h"

#include "platform/errors/Errors.h"
#include "platform/guid/Guid.h"
#include "platform/io/ByteReader.h"
#include "platform/pe/PeResources.h"
#include "platform/text/Text.h"
#include "xml/XMLParser.h"
#include "xml/XMLTag.h"

#include <cerrno>
#include <new>
#include <sys/stat.h>

namespace ludexa {
namespace {

constexpr uint16_t kEnglishUnitedStates = 1033;
constexpr uint16_t kNeutral = 0;

// Numeric IDs never match, and names compare without regard to case, so "data" matches "DATA".
bool IsNamed(const pe::ResourceId& id, std::u16string_view name)
{
    return !id.isNumeric && SameTextIgnoringCase(std::u16string_view(id.name), name);
}

// The document resource: language 1033, else neutral, else the first present.
const pe::ResourceEntry* FindDocument(const pe::ResourceImage& image)
{
    // The loop goes on after finding a neutral entry so that a later 1033 still wins. For example,
    // 1031, 0, 1033 gives 1033; 1031, 0 gives 0; and 1031, 1036 gives 1031.
    const pe::ResourceEntry *first = nullptr, *neutral = nullptr;
    for (const auto& entry : image.Entries()) {
        if (!IsNamed(entry.type, u"DATA") || !IsNamed(entry.name, u"__GDF_XML"))
            continue;
        if (entry.language == kEnglishUnitedStates)
            return &entry;
        if (!neutral && entry.language == kNeutral)
            neutral = &entry;
        if (!first)
            first = &entry;
    }
    return neutral ? neutral : first;
}

std::u16string Utf16Units(std::span<const uint8_t> bytes, bool bigEndian)
{
    ByteReader reader(bytes);
    // For example, 7 bytes give 3 units.
    std::u16string text = reader.utf16(bytes.size() / 2); // an odd last byte is no unit
    // For big-endian text, the two bytes of each unit are exchanged after reading.
    if (bigEndian)
        for (char16_t& unit : text)
            unit = static_cast<char16_t>(unit << 8 | unit >> 8);
    return text;
}

// GDF documents are UTF-16LE with a byte-order mark; other tools also write
// them without one, big-endian or as UTF-8.
std::u16string DocumentText(std::span<const uint8_t> data)
{
    std::u16string text;
    // The order of tests matters. A leading FF FE or FE FF is a mark. A non-zero byte followed by
    // a zero, such as "<" in UTF-16LE, is taken as unmarked little-endian. Everything else,
    // including unmarked big-endian, is decoded as UTF-8.
    if (data.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE)
        text = Utf16Units(data.subspan(2), false);
    else if (data.size() >= 2 && data[0] == 0xFE && data[1] == 0xFF)
        text = Utf16Units(data.subspan(2), true);
    else if (data.size() >= 2 && data[0] != 0 && data[1] == 0)
        text = Utf16Units(data, false);
    else
        text = Utf8ToUtf16({reinterpret_cast<const char*>(data.data()), data.size()});
    // Drops a mark that survives decoding, such as a UTF-8 byte-order mark, which decodes to
    // U+FEFF.
    if (!text.empty() && text[0] == u'\xFEFF')
        text.erase(0, 1);
    return text;
}

// The part of an element name after its namespace prefix.
std::u16string_view LocalName(std::u16string_view name)
{
    // The last colon counts, so "a:b:c" gives "c".
    const size_t colon = name.rfind(u':');
    return colon == std::u16string_view::npos ? name : name.substr(colon + 1);
}

// Looks only at direct children that are elements, and keeps them in document order.
std::vector<const TXMLTag*> ChildrenNamed(const TXMLTag& parent, std::u16string_view name)
{
    std::vector<const TXMLTag*> found;
    for (const auto& child : parent.Children()) {
        if (child->IsTag() && LocalName(child->Name()) == name)
            found.push_back(static_cast<const TXMLTag*>(child.get()));
    }
    return found;
}

const TXMLTag* FirstChildNamed(const TXMLTag& parent, std::u16string_view name)
{
    const auto found = ChildrenNamed(parent, name);
    return found.empty() ? nullptr : found.front();
}

// All character data of an element (a comment splits it into several runs).
std::string AllText(const TXMLTag& tag)
{
    // Only direct character-data children are joined; text inside nested elements is left out. For
    // example, "Foo<!-- x -->Bar" gives "FooBar", and blanks are trimmed at both ends.
    std::u16string text;
    for (const auto& child : tag.Children()) {
        if (child->NodeType() == TXMLNode::CDataNode)
            text += static_cast<const TXMLCData&>(*child).Text();
    }
    return Utf16ToUtf8(TrimBlanks(text));
}

// An attribute by its local name, so "g:path" reads as "path".
std::string AttributeNamed(const TXMLTag& tag, std::u16string_view name)
{
    // The first matching attribute wins; if none matches, the result is an empty string.
    for (const auto& attribute : tag.Attributes()) {
        if (LocalName(attribute.name) == name)
            return Utf16ToUtf8(attribute.value);
    }
    return {};
}

std::vector<GdfPerson> People(const TXMLTag& definition, std::u16string_view list,
                              std::u16string_view item)
{
    std::vector<GdfPerson> people;
    // Every list element is read, so two Developers groups are merged into one list.
    for (const TXMLTag* group : ChildrenNamed(definition, list))
        for (const TXMLTag* person : ChildrenNamed(*group, item))
            people.push_back({AllText(*person), AttributeNamed(*person, u"URI")});
    return people;
}

// Only a regular file can be a module; anything else is refused before it is
// opened (a pipe would block the reader).
int CheckFile(const std::filesystem::path& file)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes.
    if (::stat(file.c_str(), &st) != 0)
        return Win32ErrorFromErrno(errno);
    if (S_ISDIR(st.st_mode))
        return win32::ERROR_ACCESS_DENIED;
    if (!S_ISREG(st.st_mode))
        return win32::ERROR_BAD_EXE_FORMAT;
    return 0;
}

struct DocumentResource {
    std::u16string text;
    std::string resourceName;
};

std::optional<DocumentResource> ReadDocumentResource(const std::filesystem::path& gdfBinary)
{
    if (const int error = CheckFile(gdfBinary))
        RaiseOSError(error);
    const auto image = pe::ResourceImage::Load(gdfBinary);
    const pe::ResourceEntry* document = FindDocument(image);
    // A module without the document gives no value, which is not an error.
    if (!document)
        return std::nullopt;
    return DocumentResource{DocumentText(document->data), document->name.ToText()};
}

HRESULT ReadDocument(const std::filesystem::path& gdfBinary, GdfDocumentInfo& info)
{
    const auto document = ReadDocumentResource(gdfBinary);
    if (!document)
        return E_FAIL;
    GdfDeclaration declaration;
    try {
        declaration = ParseGdfDocument(document->text);
    } catch (const EOSError&) {
        throw;
    } catch (const Exception&) {
        return E_FAIL;
    }
    // The gameID is stored as GuidToString writes it, not as the document spells it.
    const auto gameId = GuidFromString(declaration.GameID);
    if (!gameId)
        return CO_E_CLASSSTRING;
    if (declaration.Name.empty())
        return E_FAIL;

    GdfDocumentInfo read;
    read.GameID = GuidToString(*gameId);
    read.Name = std::move(declaration.Name);
    read.Description = std::move(declaration.Description);
    read.ResourceName = document->resourceName;
    // info is assigned only at the end, so any failure leaves the caller's value unchanged.
    info = std::move(read);
    return S_OK;
}

} // namespace

std::optional<std::u16string> ReadGdfDocumentText(const std::filesystem::path& gdfBinary)
{
    auto document = ReadDocumentResource(gdfBinary);
    if (!document)
        return std::nullopt;
    return std::move(document->text);
}

GdfDeclaration ParseGdfDocument(std::u16string_view text)
{
    TXMLTagParser parser;
    parser.Parse(std::u16string(text), u"");
    const std::unique_ptr<TXMLTag> root = parser.TakeRoot();
    if (!root || LocalName(root->Name()) != u"GameDefinitionFile")
        throw Exception("its root element is not GameDefinitionFile.");
    const TXMLTag* definition = FirstChildNamed(*root, u"GameDefinition");
    if (!definition)
        throw Exception("it has no GameDefinition element.");

    GdfDeclaration d;
    // A missing gameID gives an empty string, which is left for the caller to check.
    d.GameID = AttributeNamed(*definition, u"gameID");
    if (const TXMLTag* name = FirstChildNamed(*definition, u"Name"))
        d.Name = AllText(*name);
    if (const TXMLTag* description = FirstChildNamed(*definition, u"Description"))
        d.Description = AllText(*description);
    for (const TXMLTag* genres : ChildrenNamed(*definition, u"Genres"))
        for (const TXMLTag* genre : ChildrenNamed(*genres, u"Genre"))
            d.Genres.push_back(AllText(*genre));
    // Only the first SavedGames element is read.
    if (const TXMLTag* saved = FirstChildNamed(*definition, u"SavedGames"))
        d.SavedGames = AttributeNamed(*saved, u"path");
    d.Developers = People(*definition, u"Developers", u"Developer");
    d.Publishers = People(*definition, u"Publishers", u"Publisher");
    return d;
}

GdfDeclaration ReadGdfDeclaration(const std::filesystem::path& gdfBinary)
{
    const std::string file = "'" + gdfBinary.string() + "'";
    std::optional<std::u16string> text;
    try {
        // Any read failure, including an EOSError, becomes an Exception with a message, and its
        // error code is not kept.
        text = ReadGdfDocumentText(gdfBinary);
    } catch (const std::exception& e) {
        throw Exception("Cannot read " + file + ": " + e.what());
    }
    if (!text)
        throw Exception(file + " holds no GDF document.");
    try {
        return ParseGdfDocument(*text);
    } catch (const std::exception& e) {
        throw Exception(file + " is not a GDF document: " + e.what());
    }
}

HRESULT ReadGdfDocumentInfo(const std::filesystem::path& gdfBinary, GdfDocumentInfo& info)
{
    // The handlers run from the most specific failure to the most general, so an error code or an
    // out-of-memory failure is not reported as E_FAIL.
    try {
        return ReadDocument(gdfBinary, info);
    } catch (const EOSError& e) {
        return HResultFromWin32(e.ErrorCode());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception&) {
        return E_FAIL;
    }
}

} // namespace ludexa
