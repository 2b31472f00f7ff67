#pragma once

#include "platform/com/HResult.h"

#include <filesystem>
#include <optional>
#include <string>

namespace ludexa {

// What the Game Explorer keeps of a GDF binary's XML document.
struct GdfDocumentInfo {
    std::string GameID;                     // braced upper-case GUID text
    std::string Name;                       // never empty
    std::optional<std::string> Description; // none when the document has no Description
    std::string ResourceName;               // the name of the resource holding the document
};

// Reads the "DATA"/"__GDF_XML" document of a GDF binary (language 1033, else
// neutral, else the first language present) and checks it: a
// GameDefinitionFile root whose GameDefinition carries a braced GUID gameID and
// a Name. Never raises. Results:
//   S_OK; HRESULT_FROM_WIN32(2) missing file; HRESULT_FROM_WIN32(193) not a
//   module; E_FAIL no document, a malformed one or no Name; CO_E_CLASSSTRING a
//   bad gameID; other HRESULT_FROM_WIN32 codes for other file errors.
HRESULT ReadGdfDocumentInfo(const std::filesystem::path& gdfBinary, GdfDocumentInfo& info);

} // namespace ludexa
