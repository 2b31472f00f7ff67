#include "platform/pe/PeResources.h"

#include "platform/errors/Errors.h"
#include "platform/io/ByteReader.h"
#include "platform/io/File.h"
#include "platform/pe/PeLayout.h"
#include "platform/text/Text.h"

#include <algorithm>

namespace ludexa::pe {
namespace {

// A resource directory has exactly three levels: type, name, language.
constexpr int kTypeLevel = 0;
constexpr int kLanguageLevel = 2;

// Each resource copies its type and name text. Tables may share name strings,
// so a small hostile directory could ask for gigabytes of copies; no real
// module comes near this many UTF-16 units in total.
constexpr uint64_t kMaxCopiedNameUnits = uint64_t(1) << 26;

struct DirectoryWalk {
    ByteReader dir;  // the resource directory; every offset in it is relative to its start
    const std::function<std::span<const uint8_t>(uint32_t, uint32_t)>& resolve;
    std::vector<uint32_t> tables;  // offsets of the tables walked
    std::vector<ResourceEntry> out;
    // Entries of a well-formed tree occupy 8 bytes each and never overlap, so
    // more entries than that means tables overlap to multiply the work.
    size_t entriesLeft = dir.size() / 8;
    uint64_t nameUnitsLeft = kMaxCopiedNameUnits;

    // A name string: a 16-bit length and that many UTF-16 units.
    ResourceId ReadId(uint32_t field)
    {
        if ((field & 0x80000000u) == 0) {
            // Integer identifiers are 16 bits; the loader ignores the high word.
            return ResourceId::Number(static_cast<uint16_t>(field));
        }
        ByteReader s = dir;
        s.seek(field & 0x7FFFFFFFu);
        const uint16_t length = s.u16le();
        return ResourceId::Name(s.utf16(length));
    }

    // IMAGE_RESOURCE_DIRECTORY: Characteristics, TimeDateStamp, MajorVersion,
    // MinorVersion, NumberOfNamedEntries, NumberOfIdEntries, then 8-byte entries
    // (name or id, offset of data entry or, with the high bit, of a sub-table).
    void Table(uint32_t offset, int level, const ResourceId* type, const ResourceId* name)
    {
        tables.push_back(offset);
        ByteReader t = dir;
        t.seek(offset);
        t.skip(12);
        const size_t count = size_t(t.u16le()) + t.u16le();
        ByteReader entries = dir.sub(t.position(), count * 8);
        if (count > entriesLeft)
            ByteReader::fail("resource directory tables overlap");
        entriesLeft -= count;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t idField = entries.u32le();
            const uint32_t target = entries.u32le();
            const bool isTable = (target & 0x80000000u) != 0;
            if (level < kLanguageLevel) {
                if (!isTable)
                    ByteReader::fail("resource directory ends early");
                const ResourceId id = ReadId(idField);
                if (level == kTypeLevel)
                    Table(target & 0x7FFFFFFFu, level + 1, &id, nullptr);
                else
                    Table(target & 0x7FFFFFFFu, level + 1, type, &id);
                continue;
            }
            if (isTable)
                ByteReader::fail("resource directory is too deep");
            if (idField & 0x80000000u)
                continue;  // a named language is no language: the loader never finds it
            Leaf(target, *type, *name, static_cast<uint16_t>(idField));
        }
    }

    // IMAGE_RESOURCE_DATA_ENTRY: OffsetToData (an RVA), Size, CodePage, Reserved.
    void Leaf(uint32_t offset, const ResourceId& type, const ResourceId& name, uint16_t language)
    {
        ByteReader e = dir;
        e.seek(offset);
        const uint32_t rva = e.u32le();
        const uint32_t size = e.u32le();
        const uint32_t codePage = e.u32le();
        const uint64_t units = type.name.size() + name.name.size();
        if (units > nameUnitsLeft)
            ByteReader::fail("resource names too large");
        nameUnitsLeft -= units;
        out.push_back(ResourceEntry{type, name, language, codePage, resolve(rva, size)});
    }
};

// Finds the ".rsrc" section of a little-endian ELF file (32 or 64 bit).
std::span<const uint8_t> ElfResourceSection(std::span<const uint8_t> file)
{
    ByteReader r(file);
    r.skip(4);
    const uint8_t elfClass = r.u8();
    const uint8_t encoding = r.u8();
    if ((elfClass != 1 && elfClass != 2) || encoding != 1)
        ByteReader::fail("unsupported ELF file");
    const bool is64 = elfClass == 2;
    r.seek(is64 ? 0x28 : 0x20);
    const uint64_t shoff = is64 ? r.u64le() : r.u32le();
    r.seek(is64 ? 0x3A : 0x2E);
    const uint16_t shentsize = r.u16le();
    const uint16_t shnum = r.u16le();
    const uint16_t shstrndx = r.u16le();
    if (shentsize < (is64 ? 64 : 40) || shstrndx >= shnum || shoff > file.size())
        ByteReader::fail("bad ELF section table");
    ByteReader table = r.sub(static_cast<size_t>(shoff), size_t(shnum) * shentsize);

    struct Sec {
        uint32_t name;
        uint32_t type;
        uint64_t offset;
        uint64_t size;
    };
    auto section = [&](uint16_t i) {
        ByteReader s = table.sub(size_t(i) * shentsize, shentsize);
        Sec out{};
        out.name = s.u32le();
        out.type = s.u32le();
        s.seek(is64 ? 0x18 : 0x10);
        out.offset = is64 ? s.u64le() : s.u32le();
        out.size = is64 ? s.u64le() : s.u32le();
        return out;
    };
    auto bytesOf = [&](const Sec& s) {
        if (s.offset > file.size() || s.size > file.size() - s.offset)
            ByteReader::fail("ELF section outside the file");
        return file.subspan(static_cast<size_t>(s.offset), static_cast<size_t>(s.size));
    };
    const auto names = bytesOf(section(shstrndx));
    for (uint16_t i = 0; i < shnum; ++i) {
        const Sec s = section(i);
        const std::string_view wanted(".rsrc");
        if (s.name > names.size() || names.size() - s.name < wanted.size() + 1)
            continue;
        if (std::string_view(reinterpret_cast<const char*>(names.data()) + s.name, wanted.size()) ==
                wanted &&
            names[s.name + wanted.size()] == 0 && s.type != 8 /* SHT_NOBITS */)
            return bytesOf(s);
    }
    return {};
}

bool IsElf(std::span<const uint8_t> file)
{
    return file.size() >= 0x40 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' &&
           file[3] == 'F';
}

}  // namespace

std::string ResourceId::ToText() const
{
    return isNumeric ? std::to_string(number) : Utf16ToUtf8(name);
}

std::vector<ResourceEntry> ParseResourceDirectory(
    std::span<const uint8_t> directory,
    const std::function<std::span<const uint8_t>(uint32_t rva, uint32_t size)>& resolve)
{
    DirectoryWalk walk{ByteReader(directory), resolve, {}, {}};
    // The walk ends by itself (three levels, a bounded number of entries); a
    // table reached twice is a loop or a shared subtree, which no writer makes.
    walk.Table(0, kTypeLevel, nullptr, nullptr);
    std::sort(walk.tables.begin(), walk.tables.end());
    if (std::adjacent_find(walk.tables.begin(), walk.tables.end()) != walk.tables.end())
        ByteReader::fail("resource directory table referenced twice");
    return std::move(walk.out);
}

ResourceImage ResourceImage::Load(const std::filesystem::path& path)
{
    return FromBytes(ReadFileBytes(path));
}

ResourceImage ResourceImage::FromBytes(std::vector<uint8_t> bytes)
{
    ResourceImage image;
    image.file_ = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    image.entries_ = ListResources(*image.file_);
    return image;
}

std::vector<ResourceEntry> ListResources(std::span<const uint8_t> file)
{
    if (IsElf(file)) {
        std::span<const uint8_t> section;
        try {
            section = ElfResourceSection(file);
        } catch (const FormatError&) {
            RaiseOSError(win32::ERROR_BAD_EXE_FORMAT);
        }
        if (section.empty())
            return {};
        try {
            return ParseResourceDirectory(section, [&](uint32_t rva, uint32_t size) {
                if (rva > section.size() || size > section.size() - rva)
                    ByteReader::fail("resource data outside the section");
                return section.subspan(rva, size);
            });
        } catch (const FormatError&) {
            RaiseOSError(win32::ERROR_INVALID_DATA);
        }
    }

    PeLayout layout;
    try {
        layout = ParsePeLayout(file);
    } catch (const FormatError&) {
        RaiseOSError(win32::ERROR_BAD_EXE_FORMAT);
    }
    const auto dir = layout.Directory(file, kDirResource);
    if (!dir || dir->address == 0)
        return {};  // no resource directory: no resources
    const SectionHeader* section = layout.SectionAt(dir->address);
    if (!section)
        RaiseOSError(win32::ERROR_RESOURCE_DATA_NOT_FOUND);
    // The tree may use any byte up to the end of the section's raw data that
    // the file holds; a read past that is a malformed directory.
    const uint64_t start = uint64_t(section->pointerToRawData) +
                           (dir->address - section->virtualAddress);
    const uint64_t end = std::min<uint64_t>(
        uint64_t(section->pointerToRawData) + section->sizeOfRawData, file.size());
    if (start >= end)
        RaiseOSError(win32::ERROR_RESOURCE_DATA_NOT_FOUND);
    const auto tree = file.subspan(static_cast<size_t>(start), static_cast<size_t>(end - start));
    try {
        return ParseResourceDirectory(tree, [&](uint32_t rva, uint32_t size) {
            if (size == 0)
                return std::span<const uint8_t>();  // may sit at the very end of the section
            const auto data = layout.MapRva(file, rva, size);
            if (!data)
                ByteReader::fail("resource data outside the file");
            return *data;
        });
    } catch (const FormatError&) {
        RaiseOSError(win32::ERROR_INVALID_DATA);
    }
}

}  // namespace ludexa::pe
