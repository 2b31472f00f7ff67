#pragma once

// Small GDF binaries for tests: a minimal PE32 DLL with resources written by
// the project's resource writer.

#include "platform/io/ByteReader.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/text/Text.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace ludexa::test {

// A resource-free 32-bit DLL: DOS header, PE headers with room for more
// section entries, and one 512-byte .text section holding a single RET.
inline std::vector<uint8_t> MinimalDll()
{
    ByteWriter w;
    w.u16le(0x5A4D);  // "MZ"
    w.zeros(0x3A);
    w.u32le(0x40);    // e_lfanew
    w.u32le(0x00004550);  // "PE\0\0"
    // COFF header: i386, one section, optional header 0xE0, executable DLL.
    w.u16le(0x14C);
    w.u16le(1);
    w.zeros(12);
    w.u16le(0xE0);
    w.u16le(0x2102);
    // PE32 optional header.
    w.u16le(0x10B);
    w.zeros(2);
    w.u32le(0x200);       // SizeOfCode
    w.zeros(8);
    w.u32le(0);           // AddressOfEntryPoint
    w.u32le(0x1000);      // BaseOfCode
    w.u32le(0);           // BaseOfData
    w.u32le(0x10000000);  // ImageBase
    w.u32le(0x1000);      // SectionAlignment
    w.u32le(0x200);       // FileAlignment
    w.u16le(4);
    w.zeros(6);
    w.u16le(4);
    w.zeros(6);
    w.u32le(0x2000);      // SizeOfImage
    w.u32le(0x200);       // SizeOfHeaders
    w.u32le(0);           // CheckSum
    w.u16le(2);           // Subsystem: GUI
    w.u16le(0);
    w.u32le(0x100000);
    w.u32le(0x1000);
    w.u32le(0x100000);
    w.u32le(0x1000);
    w.u32le(0);
    w.u32le(16);          // NumberOfRvaAndSizes
    w.zeros(16 * 8);
    // Section table: .text.
    const char name[8] = {'.', 't', 'e', 'x', 't', 0, 0, 0};
    w.bytes({reinterpret_cast<const uint8_t*>(name), 8});
    w.u32le(1);
    w.u32le(0x1000);
    w.u32le(0x200);
    w.u32le(0x200);
    w.zeros(12);
    w.u32le(0x60000020);
    w.zeros(0x200 - w.size());
    w.u8(0xC3);
    w.zeros(0x1FF);
    return w.take();
}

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
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Writes a DLL holding exactly these resources.
inline void WriteGdfBinary(const std::filesystem::path& path,
                           const std::vector<pe::PendingResource>& resources)
{
    WriteFile(path, pe::ReplaceResources(MinimalDll(), resources));
}

// Writes a DLL whose GDF document names the game.
inline void WriteGdfBinary(const std::filesystem::path& path, const std::string& gameId,
                           const std::string& name,
                           const std::optional<std::string>& description = std::nullopt)
{
    WriteGdfBinary(path, {GdfXmlResource(GdfXml(gameId, name, description))});
}

}  // namespace ludexa::test
