/*
 * Reads the game-definition XML stored as a resource in an executable module and extracts its game
 * ID, name and description. ReadGdfDocumentInfo wraps ReadDocument and turns its exceptions into
 * HRESULTs. ReadDocument checks the path with stat and loads the module's resources. It then picks
 * the document entry by language, decodes its bytes to UTF-16 according to any byte-order mark,
 * parses them and walks GameDefinitionFile, then GameDefinition. The output is assigned only after
 * every check has passed, so a failure leaves the caller's info unchanged.
 */
#include "platform/gameux/GdfDocument.h"

#include "platform/errors/Errors.h"
#include "platform/guid/Guid.h"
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

bool IsNamed(const pe::ResourceId& id, std::u16string_view name)
{
    // Numeric ids never match; names compare ignoring case, so "data" matches "DATA".
    return !id.isNumeric && SameTextIgnoringCase(std::u16string_view(id.name), name);
}

// The document resource: language 1033, else neutral, else the first present.
const pe::ResourceEntry* FindDocument(const pe::ResourceImage& image)
{
    const pe::ResourceEntry *first = nullptr, *neutral = nullptr;
    for (const auto& entry : image.Entries()) {
        if (!IsNamed(entry.type, u"DATA") || !IsNamed(entry.name, u"__GDF_XML"))
            continue;
        // Returns at once on 1033; otherwise the first neutral entry and the first matching entry
        // are kept, in table order.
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
    // Five bytes give two units, and the fifth byte is dropped.
    std::u16string text(bytes.size() / 2, u'\0'); // an odd last byte is no unit
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
        text[i] = static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    return text;
}

// GDF documents are UTF-16LE with a byte-order mark; other tools also write
// them without one, big-endian or as UTF-8.
std::u16string DocumentText(std::span<const uint8_t> data)
{
    std::u16string text;
    // Without a mark, a nonzero byte followed by a zero byte is taken as little-endian UTF-16 ("<"
    // is 3C 00). Anything else, including big-endian text without a mark, is decoded as UTF-8.
    if (data.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE)
        text = Utf16Units(data.subspan(2), false);
    else if (data.size() >= 2 && data[0] == 0xFE && data[1] == 0xFF)
        text = Utf16Units(data.subspan(2), true);
    else if (data.size() >= 2 && data[0] != 0 && data[1] == 0)
        text = Utf16Units(data, false);
    else
        text = Utf8ToUtf16({reinterpret_cast<const char*>(data.data()), data.size()});
    // A mark left after decoding, such as a UTF-8 EF BB BF that decodes to U+FEFF, is dropped so
    // the parser sees "<" first.
    if (!text.empty() && text[0] == u'\xFEFF')
        text.erase(0, 1);
    return text;
}

TXMLTag* FirstChildNamed(const TXMLTag& parent, std::u16string_view name)
{
    // Only the first child with that name is used; later duplicates are ignored.
    return parent.ChildTagsNamed(name).Tags(0);
}

// Only a regular file can be a module; anything else is refused before it is
// opened (a pipe would block the reader).
HRESULT CheckFile(const std::filesystem::path& file)
{
    struct stat st {};
    // A missing path sets ENOENT, which gives HRESULT_FROM_WIN32(2) = 0x80070002.
    if (::stat(file.c_str(), &st) != 0)
        return HResultFromWin32(Win32ErrorFromErrno(errno));
    // A directory gives 0x80070005. Devices, pipes and sockets give 0x800700C1, i.e. 193.
    if (S_ISDIR(st.st_mode))
        return HResultFromWin32(win32::ERROR_ACCESS_DENIED);
    if (!S_ISREG(st.st_mode))
        return HResultFromWin32(win32::ERROR_BAD_EXE_FORMAT);
    return S_OK;
}

HRESULT ReadDocument(const std::filesystem::path& gdfBinary, GdfDocumentInfo& info)
{
    if (const HRESULT file = CheckFile(gdfBinary); Failed(file))
        return file;
    // Load may throw; ReadGdfDocumentInfo turns EOSError and other exceptions into codes.
    const auto image = pe::ResourceImage::Load(gdfBinary);
    const pe::ResourceEntry* document = FindDocument(image);
    if (!document)
        return E_FAIL;

    TXMLTagParser parser;
    parser.Parse(DocumentText(document->data), u"");
    const std::unique_ptr<TXMLTag> root = parser.TakeRoot();
    // Element names compare exactly, including case.
    if (!root || root->Name() != u"GameDefinitionFile")
        return E_FAIL;
    const TXMLTag* definition = FirstChildNamed(*root, u"GameDefinition");
    if (!definition)
        return E_FAIL;
    const auto gameId = GuidFromString(Utf16ToUtf8(definition->GetAttribute(u"gameID")));
    // A gameID that does not parse as a GUID gives CO_E_CLASSSTRING, which is distinct from the
    // E_FAIL of structural problems.
    if (!gameId)
        return CO_E_CLASSSTRING;
    const TXMLTag* name = FirstChildNamed(*definition, u"Name");
    // A Name element with empty text counts as missing, which keeps GdfDocumentInfo::Name
    // non-empty.
    if (!name || name->GetText().empty())
        return E_FAIL;

    GdfDocumentInfo read;
    // The GUID is re-printed from its parsed value rather than copied, so the stored text takes
    // GuidToString's form whatever the document's spelling.
    read.GameID = GuidToString(*gameId);
    read.Name = Utf16ToUtf8(name->GetText());
    // An absent Description leaves nullopt; an empty element gives an empty string.
    if (const TXMLTag* description = FirstChildNamed(*definition, u"Description"))
        read.Description = Utf16ToUtf8(description->GetText());
    // The name as stored in the module, in whatever case it was matched.
    read.ResourceName = document->name.ToText();
    info = std::move(read);
    return S_OK;
}

} // namespace

HRESULT ReadGdfDocumentInfo(const std::filesystem::path& gdfBinary, GdfDocumentInfo& info)
{
    // The order of the handlers matters: EOSError and bad_alloc must come before std::exception,
    // which would otherwise catch them first.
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
