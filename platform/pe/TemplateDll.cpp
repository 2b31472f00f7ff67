#include "platform/pe/TemplateDll.h"

#include "platform/io/ByteReader.h"
#include "platform/pe/PeLayout.h"

#include <array>
#include <stdexcept>
#include <string_view>

namespace ludexa::pe {
namespace {

constexpr uint32_t kImageBase = 0x10000000;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kPeOffset = 0x80; // after the 64-byte MZ header and the 64-byte stub
constexpr uint16_t kSectionCount = 4;
constexpr uint16_t kOptionalHeaderSize = 224; // PE32 with 16 data directories
constexpr uint32_t kSectionTableOffset = kPeOffset + 4 + 20 + kOptionalHeaderSize;
// One spare, zeroed table entry stays free for a resource section.
constexpr uint32_t kSizeOfHeaders = 0x400;
static_assert(kSectionTableOffset + (kSectionCount + 1) * kSectionHeaderSize <= kSizeOfHeaders);

// Each section's content is far below one page, so section i is loaded at
// page i + 1 and stored at its own file-aligned slot.
constexpr uint32_t kTextRva = 0x1000;
constexpr uint32_t kRdataRva = 0x2000;
constexpr uint32_t kDataRva = 0x3000;
constexpr uint32_t kRelocRva = 0x4000;
constexpr uint32_t kSizeOfImage = 0x5000;

// Section characteristics.
constexpr uint32_t kScnCntCode = 0x00000020;
constexpr uint32_t kScnMemDiscardable = 0x02000000;
constexpr uint32_t kScnMemExecute = 0x20000000;
constexpr uint32_t kScnMemWrite = 0x80000000;

// Data directory indexes.
constexpr uint32_t kDirExport = 0;
constexpr uint32_t kDirImport = 1;
constexpr uint32_t kDirBaseReloc = 5;
constexpr uint32_t kDirIat = 12;
constexpr uint32_t kDirectoryCount = 16;

struct Import {
    std::string_view dll;
    std::string_view function;
};
// KERNEL32 serves DllMain; the C run-time is bound as in any DLL built with
// it, though nothing here calls it.
constexpr std::array<Import, 2> kImports = {{
    {"KERNEL32.dll", "DisableThreadLibraryCalls"},
    {"msvcrt.dll", "free"},
}};
constexpr std::string_view kExportName = "GDF.dll";

struct Directory {
    uint32_t rva = 0;
    uint32_t size = 0;
};

void Ascii(ByteWriter& w, std::string_view text)
{
    for (char c : text)
        w.u8(static_cast<uint8_t>(c));
    w.u8(0);
}

// .rdata: the import address table first (its own directory, so the loader may
// write it), then the export directory that exports nothing, then the import
// descriptors, lookup tables, hint/name entries and DLL names.
struct ReadOnlyData {
    std::vector<uint8_t> bytes;
    Directory exports, imports, iat;
    std::array<uint32_t, kImports.size()> iatSlot{}; // RVA of each import's IAT entry
};

ReadOnlyData BuildReadOnlyData()
{
    // Lay out: every offset below is relative to the section start.
    const uint32_t iat = 0;
    const uint32_t thunkTableSize = 8; // one entry and the zero terminator
    const uint32_t exportDir = iat + thunkTableSize * uint32_t(kImports.size());
    const uint32_t exportName = exportDir + 40;
    const uint32_t exportEnd = (exportName + uint32_t(kExportName.size()) + 1 + 3) & ~3u;
    const uint32_t descriptors = exportEnd;
    const uint32_t descriptorsSize = 20 * uint32_t(kImports.size() + 1);
    const uint32_t lookup = descriptors + descriptorsSize;
    uint32_t next = lookup + thunkTableSize * uint32_t(kImports.size());
    std::array<uint32_t, kImports.size()> hintName{}, dllName{};
    for (size_t i = 0; i < kImports.size(); ++i) {
        hintName[i] = next;
        next += (2 + uint32_t(kImports[i].function.size()) + 1 + 1) & ~1u; // even
    }
    for (size_t i = 0; i < kImports.size(); ++i) {
        dllName[i] = next;
        next += uint32_t(kImports[i].dll.size()) + 1;
    }

    // Emit in the same order.
    ByteWriter w;
    for (size_t i = 0; i < kImports.size(); ++i) {
        w.u32le(kRdataRva + hintName[i]); // import by name
        w.u32le(0);
    }
    // IMAGE_EXPORT_DIRECTORY: Characteristics, TimeDateStamp, versions, Name,
    // Base, NumberOfFunctions, NumberOfNames, and the three (empty) arrays.
    w.u32le(0);
    w.u32le(0);
    w.u32le(0);
    w.u32le(kRdataRva + exportName);
    w.u32le(1);
    w.u32le(0);
    w.u32le(0);
    for (int array = 0; array < 3; ++array)
        w.u32le(kRdataRva + exportEnd);
    Ascii(w, kExportName);
    w.align(4);
    // IMAGE_IMPORT_DESCRIPTOR: OriginalFirstThunk, TimeDateStamp,
    // ForwarderChain, Name, FirstThunk; a zeroed one ends the list.
    for (size_t i = 0; i < kImports.size(); ++i) {
        w.u32le(kRdataRva + lookup + thunkTableSize * uint32_t(i));
        w.u32le(0);
        w.u32le(0);
        w.u32le(kRdataRva + dllName[i]);
        w.u32le(kRdataRva + iat + thunkTableSize * uint32_t(i));
    }
    w.zeros(20);
    for (size_t i = 0; i < kImports.size(); ++i) {
        w.u32le(kRdataRva + hintName[i]);
        w.u32le(0);
    }
    // IMAGE_IMPORT_BY_NAME: Hint, then the name, padded to an even length.
    for (const auto& import : kImports) {
        w.u16le(0);
        Ascii(w, import.function);
        w.align(2);
    }
    for (const auto& import : kImports)
        Ascii(w, import.dll);
    if (w.size() != next)
        throw std::logic_error("template DLL: .rdata layout mismatch");

    ReadOnlyData out;
    out.bytes = w.take();
    out.exports = {kRdataRva + exportDir, exportEnd - exportDir};
    out.imports = {kRdataRva + descriptors, descriptorsSize};
    out.iat = {kRdataRva + iat, thunkTableSize * uint32_t(kImports.size())};
    for (size_t i = 0; i < kImports.size(); ++i)
        out.iatSlot[i] = kRdataRva + iat + thunkTableSize * uint32_t(i);
    return out;
}

// .text: BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
//   if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
//   return TRUE;
// `absoluteAt` receives the offset of the one absolute address in the code.
std::vector<uint8_t> BuildCode(uint32_t disableThreadCallsSlot, uint32_t& absoluteAt)
{
    ByteWriter w;
    w.bytes(std::array<uint8_t, 4>{0x8B, 0x44, 0x24, 0x08}); // mov eax, [esp+8]
    w.bytes(std::array<uint8_t, 3>{0x83, 0xF8, 0x01});       // cmp eax, 1
    w.bytes(std::array<uint8_t, 2>{0x75, 0x0A});             // jne done
    w.bytes(std::array<uint8_t, 4>{0xFF, 0x74, 0x24, 0x04}); // push dword [esp+4]
    w.bytes(std::array<uint8_t, 2>{0xFF, 0x15});             // call [IAT slot]
    absoluteAt = static_cast<uint32_t>(w.size());
    w.u32le(kImageBase + disableThreadCallsSlot);
    w.bytes(std::array<uint8_t, 5>{0xB8, 0x01, 0x00, 0x00, 0x00}); // done: mov eax, 1
    w.bytes(std::array<uint8_t, 3>{0xC2, 0x0C, 0x00});             // ret 12
    return w.take();
}

// .reloc: one base relocation block for the code page: PageRVA, SizeOfBlock,
// then 16-bit entries (type 3 = HIGHLOW in the top 4 bits, offset in the page),
// padded with an ABSOLUTE (type 0) entry to a 4-byte block size.
std::vector<uint8_t> BuildRelocations(uint32_t absoluteRva)
{
    ByteWriter w;
    w.u32le(absoluteRva & ~(kSectionAlignment - 1));
    w.u32le(12);
    w.u16le(static_cast<uint16_t>(0x3000 | (absoluteRva & 0xFFF)));
    w.u16le(0);
    return w.take();
}

struct Section {
    std::string_view name;
    uint32_t rva;
    uint32_t characteristics;
    std::vector<uint8_t> bytes;
    uint32_t rawPointer = 0;
    uint32_t rawSize = 0;
};

uint32_t AlignUp(uint32_t value, uint32_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// The MZ header (only e_magic and e_lfanew matter to the loader; the rest is
// what linkers write) and the stub that prints the usual line under DOS.
void WriteDosHeader(ByteWriter& w)
{
    const uint16_t header[30] = {0x5A4D, 0x90, 3, 0, 4, 0, 0xFFFF, 0, 0xB8, 0, 0, 0, 0x40, 0};
    for (uint16_t v : header)
        w.u16le(v);
    w.u32le(kPeOffset);
    w.bytes(std::array<uint8_t, 14>{0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xB8,
                                    0x01, 0x4C, 0xCD, 0x21});
    for (char c : std::string_view("This program cannot be run in DOS mode.\r\r\n$"))
        w.u8(static_cast<uint8_t>(c));
    w.zeros(kPeOffset - w.size());
}

} // namespace

std::vector<uint8_t> BuildTemplateDll()
{
    const ReadOnlyData rdata = BuildReadOnlyData();
    uint32_t absoluteAt = 0;
    std::vector<Section> sections;
    sections.push_back({".text", kTextRva, kScnCntCode | kScnMemExecute | kScnMemRead,
                        BuildCode(rdata.iatSlot[0], absoluteAt)});
    sections.push_back({".rdata", kRdataRva, kScnCntInitializedData | kScnMemRead, rdata.bytes});
    sections.push_back({".data", kDataRva, kScnCntInitializedData | kScnMemRead | kScnMemWrite,
                        std::vector<uint8_t>(4, 0)});
    sections.push_back({".reloc", kRelocRva,
                        kScnCntInitializedData | kScnMemDiscardable | kScnMemRead,
                        BuildRelocations(kTextRva + absoluteAt)});

    // Lay out the raw data after the headers, each block file-aligned.
    uint32_t rawEnd = kSizeOfHeaders;
    uint32_t sizeOfCode = 0;
    uint32_t sizeOfInitializedData = 0;
    for (auto& s : sections) {
        if (s.bytes.size() > kSectionAlignment)
            throw std::logic_error("template DLL: a section outgrew its page");
        s.rawPointer = rawEnd;
        s.rawSize = AlignUp(static_cast<uint32_t>(s.bytes.size()), kFileAlignment);
        rawEnd += s.rawSize;
        (s.characteristics & kScnCntCode ? sizeOfCode : sizeOfInitializedData) += s.rawSize;
    }
    Directory directories[kDirectoryCount];
    directories[kDirExport] = rdata.exports;
    directories[kDirImport] = rdata.imports;
    directories[kDirBaseReloc] = {kRelocRva, static_cast<uint32_t>(sections[3].bytes.size())};
    directories[kDirIat] = rdata.iat;

    ByteWriter w;
    w.buffer().reserve(rawEnd);
    WriteDosHeader(w);
    w.bytes(std::array<uint8_t, 4>{'P', 'E', 0, 0});

    // COFF file header: Machine i386, NumberOfSections, TimeDateStamp,
    // PointerToSymbolTable, NumberOfSymbols, SizeOfOptionalHeader,
    // Characteristics EXECUTABLE_IMAGE | 32BIT_MACHINE | DLL.
    w.u16le(0x014C);
    w.u16le(kSectionCount);
    w.u32le(0);
    w.u32le(0);
    w.u32le(0);
    w.u16le(kOptionalHeaderSize);
    w.u16le(0x0002 | 0x0100 | 0x2000);

    // PE32 optional header.
    const size_t optionalStart = w.size();
    w.u16le(0x010B); // Magic
    w.u8(14);        // linker version 14.0
    w.u8(0);
    w.u32le(sizeOfCode);
    w.u32le(sizeOfInitializedData);
    w.u32le(0);         // SizeOfUninitializedData
    w.u32le(kTextRva);  // AddressOfEntryPoint: DllMain
    w.u32le(kTextRva);  // BaseOfCode
    w.u32le(kRdataRva); // BaseOfData
    w.u32le(kImageBase);
    w.u32le(kSectionAlignment);
    w.u32le(kFileAlignment);
    w.u16le(6); // operating system 6.0 (Vista)
    w.u16le(0);
    w.u16le(0); // image version 0.0
    w.u16le(0);
    w.u16le(6); // subsystem 6.0
    w.u16le(0);
    w.u32le(0); // Win32VersionValue
    w.u32le(kSizeOfImage);
    w.u32le(kSizeOfHeaders);
    const size_t checksumOffset = w.size();
    w.u32le(0); // CheckSum, set below
    w.u16le(2); // Subsystem: Windows GUI
    // DllCharacteristics: DYNAMIC_BASE | NX_COMPAT | NO_SEH (the code has no
    // exception handlers, so no SafeSEH table is needed).
    w.u16le(0x0040 | 0x0100 | 0x0400);
    w.u32le(0x100000); // stack reserve, commit
    w.u32le(0x1000);
    w.u32le(0x100000); // heap reserve, commit
    w.u32le(0x1000);
    w.u32le(0); // LoaderFlags
    w.u32le(kDirectoryCount);
    for (const auto& d : directories) {
        w.u32le(d.rva);
        w.u32le(d.size);
    }
    if (w.size() - optionalStart != kOptionalHeaderSize || w.size() != kSectionTableOffset)
        throw std::logic_error("template DLL: header layout mismatch");

    // Section table: Name, VirtualSize, VirtualAddress, SizeOfRawData,
    // PointerToRawData, relocation and line-number fields (0), Characteristics.
    for (const auto& s : sections) {
        std::array<uint8_t, 8> name{};
        std::copy(s.name.begin(), s.name.end(), name.begin());
        w.bytes(name);
        w.u32le(static_cast<uint32_t>(s.bytes.size()));
        w.u32le(s.rva);
        w.u32le(s.rawSize);
        w.u32le(s.rawPointer);
        w.zeros(12);
        w.u32le(s.characteristics);
    }
    w.zeros(kSizeOfHeaders - w.size());
    for (const auto& s : sections) {
        w.bytes(s.bytes);
        w.zeros(s.rawSize - s.bytes.size());
    }
    if (sections.back().rva + kSectionAlignment != kSizeOfImage)
        throw std::logic_error("template DLL: image size mismatch");

    w.patchU32(checksumOffset, ComputePeChecksum(w.buffer(), checksumOffset));
    return w.take();
}

} // namespace ludexa::pe
