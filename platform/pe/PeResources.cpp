#include "platform/pe/PeResources.h"

#include "platform/errors/Errors.h"
#include "platform/io/ByteReader.h"
#include "platform/io/File.h"
#include "platform/pe/PeLayout.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    ByteReader dir; // the resource directory; every offset in it is relative to its start
    const std::function<std::span<const uint8_t>(uint32_t, uint32_t)>& resolve;
    std::vector<uint32_t> tables; // offsets of the tables walked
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
                continue; // a named language is no language: the loader never finds it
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

// Reads `size` bytes at `offset` of a file of `fileSize` bytes; raises a
// format error for a range outside the file.
using ElfRead = std::function<std::span<const uint8_t>(uint64_t offset, uint64_t size)>;

// Finds the ".rsrc" section of a little-endian ELF file (32 or 64 bit),
// reading only its header, section table, section names and that section.
std::span<const uint8_t> ElfResourceSection(const ElfRead& read)
{
    ByteReader r(read(0, 0x40));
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
    if (shentsize < (is64 ? 64 : 40) || shstrndx >= shnum)
        ByteReader::fail("bad ELF section table");
    ByteReader table(read(shoff, uint64_t(shnum) * shentsize));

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
    const Sec namesSection = section(shstrndx);
    const auto names = read(namesSection.offset, namesSection.size);
    for (uint16_t i = 0; i < shnum; ++i) {
        const Sec s = section(i);
        const std::string_view wanted(".rsrc");
        if (s.name > names.size() || names.size() - s.name < wanted.size() + 1)
            continue;
        if (std::string_view(reinterpret_cast<const char*>(names.data()) + s.name, wanted.size()) ==
                wanted &&
            names[s.name + wanted.size()] == 0 && s.type != 8 /* SHT_NOBITS */)
            return read(s.offset, s.size);
    }
    return {};
}

// Entries may name the same data (readers keep such bytes once), but distinct
// data ranges adding up to more than the file holds can only overlap, to make
// every reader copy the same bytes over and over.
std::vector<ResourceEntry> CheckDataFits(std::vector<ResourceEntry> entries, size_t available)
{
    std::vector<std::pair<const uint8_t*, size_t>> ranges;
    ranges.reserve(entries.size());
    for (const auto& e : entries)
        ranges.emplace_back(e.data.data(), e.data.size());
    std::sort(ranges.begin(), ranges.end());
    ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
    uint64_t total = 0;
    for (const auto& range : ranges)
        total += range.second;
    if (total > available)
        ByteReader::fail("resource data ranges overlap");
    return entries;
}

std::span<const uint8_t> ElfResourceSection(std::span<const uint8_t> file)
{
    return ElfResourceSection([&](uint64_t offset, uint64_t size) {
        if (offset > file.size() || size > file.size() - offset)
            ByteReader::fail("ELF section outside the file");
        return file.subspan(static_cast<size_t>(offset), static_cast<size_t>(size));
    });
}

// The entries of a resource directory held in an ELF ".rsrc" section, their
// addresses relative to the section.
std::vector<ResourceEntry> ListElfSection(std::span<const uint8_t> section)
{
    if (section.empty())
        return {};
    try {
        auto entries = ParseResourceDirectory(section, [&](uint32_t rva, uint32_t size) {
            if (rva > section.size() || size > section.size() - rva)
                ByteReader::fail("resource data outside the section");
            return section.subspan(rva, size);
        });
        return CheckDataFits(std::move(entries), section.size());
    } catch (const FormatError&) {
        RaiseOSError(win32::ERROR_INVALID_DATA);
    }
}

// An open file, closed at the end of the scope.
struct OpenFile {
    explicit OpenFile(const std::filesystem::path& path)
        : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (fd < 0)
            RaiseLastErrno();
    }
    ~OpenFile() { ::close(fd); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd;
};

// The ".rsrc" section of the ELF file at `path` (an executable, such as our
// own, can be large: only the parts that lead to the section are read), or
// none when the file is no ELF file.
std::optional<std::vector<uint8_t>> ReadElfResourceSection(const std::filesystem::path& path)
{
    const OpenFile file(path);
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    std::vector<std::vector<uint8_t>> pieces; // kept while the section is looked for
    const ElfRead read = [&](uint64_t offset, uint64_t size) {
        if (offset > fileSize || size > fileSize - offset)
            ByteReader::fail("ELF section outside the file");
        std::vector<uint8_t>& piece = pieces.emplace_back(static_cast<size_t>(size));
        size_t done = 0;
        while (done < piece.size()) {
            const ssize_t n = ::pread(file.fd, piece.data() + done, piece.size() - done,
                                      static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ByteReader::fail("ELF file shorter than its headers say");
            done += static_cast<size_t>(n);
        }
        return std::span<const uint8_t>(piece);
    };
    uint8_t magic[4] = {};
    if (fileSize < 0x40 || ::pread(file.fd, magic, 4, 0) != 4 ||
        !(magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F'))
        return std::nullopt;
    try {
        const auto section = ElfResourceSection(read);
        return std::vector<uint8_t>(section.begin(), section.end());
    } catch (const FormatError&) {
        RaiseOSError(win32::ERROR_BAD_EXE_FORMAT);
    }
}

bool IsElf(std::span<const uint8_t> file)
{
    return file.size() >= 0x40 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' &&
           file[3] == 'F';
}

} // namespace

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
    if (auto section = ReadElfResourceSection(path)) {
        auto file = std::make_shared<const std::vector<uint8_t>>(std::move(*section));
        ResourceImage image;
        image.bytes_ = *file;
        image.file_ = std::move(file);
        image.entries_ = ListElfSection(image.bytes_);
        return image;
    }
    // One read into a buffer that is not cleared first: a large module's
    // bytes were written twice before.
    auto buffer = std::make_shared<FileBuffer>(ReadFileBuffer(path));
    ResourceImage image;
    image.bytes_ = buffer->Bytes();
    image.file_ = std::move(buffer);
    image.entries_ = ListResources(image.bytes_);
    return image;
}

ResourceImage ResourceImage::FromBytes(std::vector<uint8_t> bytes)
{
    auto file = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    ResourceImage image;
    image.bytes_ = *file;
    image.file_ = std::move(file);
    image.entries_ = ListResources(image.bytes_);
    return image;
}

std::vector<ResourceEntry> ListResources(std::span<const uint8_t> file)
{
    if (IsElf(file)) {
        try {
            return ListElfSection(ElfResourceSection(file));
        } catch (const FormatError&) {
            RaiseOSError(win32::ERROR_BAD_EXE_FORMAT);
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
        return {}; // no resource directory: no resources
    const SectionHeader* section = layout.SectionAt(dir->address);
    if (!section)
        RaiseOSError(win32::ERROR_RESOURCE_DATA_NOT_FOUND);
    // The tree may use any byte up to the end of the section's raw data that
    // the file holds; a read past that is a malformed directory.
    const uint64_t start =
        uint64_t(section->pointerToRawData) + (dir->address - section->virtualAddress);
    const uint64_t end = std::min<uint64_t>(
        uint64_t(section->pointerToRawData) + section->sizeOfRawData, file.size());
    if (start >= end)
        RaiseOSError(win32::ERROR_RESOURCE_DATA_NOT_FOUND);
    const auto tree = file.subspan(static_cast<size_t>(start), static_cast<size_t>(end - start));
    try {
        auto entries = ParseResourceDirectory(tree, [&](uint32_t rva, uint32_t size) {
            if (size == 0)
                return std::span<const uint8_t>(); // may sit at the very end of the section
            const auto data = layout.MapRva(file, rva, size);
            if (!data)
                ByteReader::fail("resource data outside the file");
            return *data;
        });
        return CheckDataFits(std::move(entries), file.size());
    } catch (const FormatError&) {
        RaiseOSError(win32::ERROR_INVALID_DATA);
    }
}

} // namespace ludexa::pe
