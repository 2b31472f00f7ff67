#pragma once

// Small GDF binaries for tests: the template DLL with resources written by the
// project's resource writer.

#include "platform/io/ByteReader.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/pe/TemplateDll.h"
#include "platform/text/Text.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace ludexa::test {

// FF FE and the UTF-16LE units of the text, as GDF documents are stored.
inline std::vector<uint8_t> Utf16Bytes(const std::u16string& text)
{
    ByteWriter w;
    w.u16le(0xFEFF);
    w.utf16(text);
    return w.take();
}

// A GDF document with a gameID, a Name and, when given, a Description.
inline std::string GdfXml(const std::string& gameId, const std::string& name,
                          const std::optional<std::string>& description = std::nullopt)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n"
                      "<GameDefinitionFile xmlns=\"urn:schemas-microsoft-com:GameDescription.v1\" "
                      "xmlns:baseTypes=\"urn:schemas-microsoft-com:GamesExplorerBaseTypes.v1\">\r\n"
                      "  <GameDefinition gameID=\"" +
                      gameId + "\">\r\n    <Name>" + name + "</Name>\r\n";
    if (description)
        xml += "    <Description>" + *description + "</Description>\r\n";
    xml += "  </GameDefinition>\r\n</GameDefinitionFile>";
    return xml;
}

inline pe::PendingResource GdfXmlResource(const std::string& xml, uint16_t language = 1033)
{
    return {pe::ResourceId::Name(u"DATA"), pe::ResourceId::Name(u"__GDF_XML"), language,
            Utf16Bytes(Utf8ToUtf16(xml))};
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Writes a DLL holding exactly these resources.
inline void WriteGdfBinary(const std::filesystem::path& path,
                           const std::vector<pe::PendingResource>& resources)
{
    WriteFile(path, pe::ReplaceResources(pe::BuildTemplateDll(), resources));
}

// Writes a DLL whose GDF document names the game.
inline void WriteGdfBinary(const std::filesystem::path& path, const std::string& gameId,
                           const std::string& name,
                           const std::optional<std::string>& description = std::nullopt)
{
    WriteGdfBinary(path, {GdfXmlResource(GdfXml(gameId, name, description))});
}

} // namespace ludexa::test
