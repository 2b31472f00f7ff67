#pragma once

#include "platform/com/HResult.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ludexa {

// What the Game Explorer keeps of a GDF binary's XML document.
struct GdfDocumentInfo {
    std::string GameID;                     // braced upper-case GUID text
    std::string Name;                       // never empty
    std::optional<std::string> Description; // none when the document has no Description
    std::string ResourceName;               // the name of the resource holding the document
};

// A developer or publisher: a name and a link, apart.
struct GdfPerson {
    std::string Name;
    std::string Link;
    bool operator==(const GdfPerson&) const = default;
};

// Everything a GDF document declares that the program shows and edits, as
// the document has it (the gameID as written).
struct GdfDeclaration {
    std::string GameID;
    std::string Name;
    std::optional<std::string> Description;
    std::vector<std::string> Genres;
    std::string SavedGames;
    std::vector<GdfPerson> Developers;
    std::vector<GdfPerson> Publishers;
};

// The text of a GDF binary's "DATA"/"__GDF_XML" document (language 1033,
// else neutral, else the first language present), decoded from UTF-16LE
// (with or without byte-order mark), UTF-16BE with its mark, or UTF-8; the
// byte-order mark is dropped. None when the module has no document. Raises
// EOSError for a missing file (2), a folder (5) or a file that is not a
// module (193), and the file's other read errors.
std::optional<std::u16string> ReadGdfDocumentText(const std::filesystem::path& gdfBinary);

// Reads the declaration of a GDF document. Elements are found by their local
// name, so a namespace prefix ("g:GameDefinitionFile") does not matter; an
// element's text is all its character data, joined and trimmed. Raises
// Exception when the text has no GameDefinitionFile with a GameDefinition.
GdfDeclaration ParseGdfDocument(std::u16string_view text);

// Both steps with messages that name the file: "'<file>' holds no GDF
// document.", "'<file>' is not a GDF document: ...", or the file's error.
GdfDeclaration ReadGdfDeclaration(const std::filesystem::path& gdfBinary);

// Reads the "DATA"/"__GDF_XML" document of a GDF binary as ReadGdfDocumentText
// does and checks it: a GameDefinitionFile root whose GameDefinition carries a
// braced GUID gameID and a Name. Never raises. Results:
//   S_OK; HRESULT_FROM_WIN32(2) missing file; HRESULT_FROM_WIN32(193) not a
//   module; E_FAIL no document, a malformed one or no Name; CO_E_CLASSSTRING a
//   bad gameID; other HRESULT_FROM_WIN32 codes for other file errors.
HRESULT ReadGdfDocumentInfo(const std::filesystem::path& gdfBinary, GdfDocumentInfo& info);

} // namespace ludexa
