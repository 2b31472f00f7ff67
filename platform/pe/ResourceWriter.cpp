#include "platform/pe/ResourceWriter.h"

#include "platform/errors/Errors.h"
#include "platform/io/ByteReader.h"
#include "platform/io/File.h"
#include "platform/pe/PeLayout.h"

#include <algorithm>
#include <unistd.h>

namespace ludexa::pe {
namespace {

constexpr uint64_t kTableHeaderSize = 16;
constexpr uint64_t kEntrySize = 8;
constexpr uint64_t kDataEntrySize = 16;

uint64_t AlignUp(uint64_t value, uint64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// One resource to lay out: its identity, stored exactly as given, and its bytes.
struct Leaf {
    ResourceId type;
    ResourceId name;
    uint16_t language;
    std::span<const uint8_t> data;
};

// The resource tree grouped by level, each level already in directory order.
// A node's name string offset is assigned by the layout (0 for a number).
struct NameNode {
    const ResourceId* name;
    std::vector<const Leaf*> languages;
    uint64_t stringOffset = 0;
};
struct TypeNode {
    const ResourceId* type;
    std::vector<NameNode> names;
    uint64_t stringOffset = 0;
};

std::vector<TypeNode> GroupTree(const std::vector<Leaf>& sorted)
{
    std::vector<TypeNode> types;
    for (const auto& r : sorted) {
        if (types.empty() || !(*types.back().type == r.type))
            types.push_back(TypeNode{&r.type, {}, 0});
        auto& names = types.back().names;
        if (names.empty() || !(*names.back().name == r.name))
            names.push_back(NameNode{&r.name, {}, 0});
        names.back().languages.push_back(&r);
    }
    return types;
}

// A table counts its named and its numeric entries in two 16-bit fields.
template <typename Nodes, typename IdOf>
std::pair<uint16_t, uint16_t> EntryCounts(const Nodes& nodes, IdOf idOf)
{
    size_t named = 0;
    for (const auto& n : nodes)
        named += idOf(n).isNumeric ? 0 : 1;
    const size_t numeric = nodes.size() - named;
    if (named > 0xFFFF || numeric > 0xFFFF)
        throw Exception("Too many resources in one resource directory table.");
    return {static_cast<uint16_t>(named), static_cast<uint16_t>(numeric)};
}

} // namespace

bool ResourceIdLess(const ResourceId& a, const ResourceId& b)
{
    if (a.isNumeric != b.isNumeric)
        return !a.isNumeric; // named entries come first
    if (a.isNumeric)
        return a.number < b.number;
    return a.name < b.name; // by UTF-16 code unit
}

bool ResourceUpdate::KeyOrder::operator()(const Key& a, const Key& b) const
{
    if (ResourceIdLess(a.type, b.type))
        return true;
    if (ResourceIdLess(b.type, a.type))
        return false;
    if (ResourceIdLess(a.name, b.name))
        return true;
    if (ResourceIdLess(b.name, a.name))
        return false;
    return a.language < b.language;
}

namespace {

// A resource directory laid out once: its size is known before any byte is
// written, and it is emitted straight into the output file.
class SectionLayout {
  public:
    explicit SectionLayout(std::vector<Leaf> resources) : resources_(std::move(resources))
    {
        for (const auto& r : resources_) {
            // A name string counts its units in 16 bits.
            if (r.type.name.size() > 0xFFFF || r.name.name.size() > 0xFFFF)
                throw Exception("A resource name is longer than 65535 characters.");
        }
        std::stable_sort(resources_.begin(), resources_.end(), [](const Leaf& a, const Leaf& b) {
            if (!(a.type == b.type))
                return ResourceIdLess(a.type, b.type);
            if (!(a.name == b.name))
                return ResourceIdLess(a.name, b.name);
            return a.language < b.language;
        });
        for (size_t i = 1; i < resources_.size(); ++i) {
            const Leaf& a = resources_[i - 1];
            const Leaf& b = resources_[i];
            if (a.type == b.type && a.name == b.name && a.language == b.language)
                throw Exception("The same resource is listed twice.");
        }
        types_ = GroupTree(resources_);

        // In the order of the PE format: every directory table (root, then the
        // name tables, then the language tables), the name strings, the data
        // entries and the data; data entries and each data block 4-byte aligned.
        EntryCounts(types_, TypeId);
        uint64_t tableBytes = kTableHeaderSize + kEntrySize * types_.size();
        for (const auto& t : types_) {
            EntryCounts(t.names, NameId);
            tableBytes += kTableHeaderSize + kEntrySize * t.names.size();
            for (const auto& n : t.names) {
                if (n.languages.size() > 0xFFFF)
                    throw Exception("Too many resources in one resource directory table.");
                tableBytes += kTableHeaderSize + kEntrySize * n.languages.size();
            }
        }
        // The name strings in the order the tables name them: the type names,
        // then each type's entry names. EmitInto writes them in this order.
        uint64_t stringEnd = tableBytes;
        const auto placeString = [&](const ResourceId& id, uint64_t& offset) {
            if (id.isNumeric)
                return;
            offset = stringEnd;
            stringEnd += StringSize(id);
            strings_.push_back(&id);
        };
        for (auto& t : types_)
            placeString(*t.type, t.stringOffset);
        for (auto& t : types_)
            for (auto& n : t.names)
                placeString(*n.name, n.stringOffset);
        dataEntriesStart_ = AlignUp(stringEnd, 4);
        dataOffsets_.reserve(resources_.size());
        uint64_t end = dataEntriesStart_ + kDataEntrySize * resources_.size();
        for (const auto& r : resources_) {
            dataOffsets_.push_back(end);
            end = AlignUp(end + r.data.size(), 4);
        }
        if (end > 0x7FFFFFFF)
            throw Exception("The resources are too large for a module.");
        size_ = static_cast<uint32_t>(end);
    }

    uint32_t Size() const { return size_; }

    // Appends Size() bytes to `out` for a section loaded at `sectionRva`.
    void EmitInto(std::vector<uint8_t>& out, uint32_t sectionRva) const
    {
        if (uint64_t(sectionRva) + size_ > 0x7FFFFFFF)
            throw Exception("The resources are too large for a module.");
        ByteWriter w;
        w.buffer().swap(out);
        const size_t base = w.size();
        const auto alignTo4 = [&] { w.zeros(AlignUp(w.size() - base, 4) - (w.size() - base)); };
        uint64_t nextTable = kTableHeaderSize + kEntrySize * types_.size();
        size_t nextLeaf = 0;
        // IMAGE_RESOURCE_DIRECTORY: Characteristics, TimeDateStamp,
        // MajorVersion, MinorVersion, NumberOfNamedEntries, NumberOfIdEntries.
        auto tableHeader = [&](std::pair<uint16_t, uint16_t> counts) {
            w.u32le(0);
            w.u32le(0);
            w.u16le(4);
            w.u16le(0);
            w.u16le(counts.first);
            w.u16le(counts.second);
        };
        // IMAGE_RESOURCE_DIRECTORY_ENTRY: a number, or with the high bit the
        // offset of a name string; then the offset of a table (high bit) or
        // of a data entry.
        auto idField = [&](const ResourceId& id, uint64_t stringOffset) -> uint32_t {
            if (id.isNumeric)
                return id.number;
            return 0x80000000u | static_cast<uint32_t>(stringOffset);
        };

        tableHeader(EntryCounts(types_, TypeId));
        for (const auto& t : types_) {
            w.u32le(idField(*t.type, t.stringOffset));
            w.u32le(0x80000000u | static_cast<uint32_t>(nextTable));
            nextTable += kTableHeaderSize + kEntrySize * t.names.size();
        }
        for (const auto& t : types_) {
            tableHeader(EntryCounts(t.names, NameId));
            for (const auto& n : t.names) {
                w.u32le(idField(*n.name, n.stringOffset));
                w.u32le(0x80000000u | static_cast<uint32_t>(nextTable));
                nextTable += kTableHeaderSize + kEntrySize * n.languages.size();
            }
        }
        for (const auto& t : types_) {
            for (const auto& n : t.names) {
                tableHeader({0, static_cast<uint16_t>(n.languages.size())});
                for (const auto* leaf : n.languages) {
                    w.u32le(leaf->language);
                    w.u32le(static_cast<uint32_t>(dataEntriesStart_ + kDataEntrySize * nextLeaf++));
                }
            }
        }
        // Name strings: a 16-bit length and the UTF-16 units, no terminator.
        for (const ResourceId* id : strings_) {
            w.u16le(static_cast<uint16_t>(id->name.size()));
            w.utf16(id->name);
        }
        alignTo4();
        // IMAGE_RESOURCE_DATA_ENTRY: OffsetToData (an address in the loaded
        // image), Size, CodePage, Reserved.
        for (size_t i = 0; i < resources_.size(); ++i) {
            w.u32le(static_cast<uint32_t>(sectionRva + dataOffsets_[i]));
            w.u32le(static_cast<uint32_t>(resources_[i].data.size()));
            w.u32le(0);
            w.u32le(0);
        }
        for (const auto& r : resources_) {
            w.bytes(r.data);
            alignTo4();
        }
        w.buffer().swap(out);
    }

  private:
    static const ResourceId& TypeId(const TypeNode& t) { return *t.type; }
    static const ResourceId& NameId(const NameNode& n) { return *n.name; }
    static uint64_t StringSize(const ResourceId& id)
    {
        return id.isNumeric ? 0 : 2 + 2 * uint64_t(id.name.size());
    }

    std::vector<Leaf> resources_;            // in directory order
    std::vector<TypeNode> types_;            // points into resources_
    std::vector<const ResourceId*> strings_; // the name strings, in section order
    uint64_t dataEntriesStart_ = 0;
    std::vector<uint64_t> dataOffsets_;
    uint32_t size_ = 0;
};

std::vector<Leaf> Views(const std::vector<PendingResource>& resources)
{
    std::vector<Leaf> out;
    out.reserve(resources.size());
    for (const auto& r : resources)
        out.push_back(Leaf{r.type, r.name, r.language, r.data});
    return out;
}

} // namespace

std::vector<uint8_t> BuildResourceSection(const std::vector<PendingResource>& resources,
                                          uint32_t sectionRva)
{
    const SectionLayout layout(Views(resources));
    std::vector<uint8_t> out;
    out.reserve(layout.Size());
    layout.EmitInto(out, sectionRva);
    return out;
}

namespace {

// Where the rebuilt resource directory goes.
enum class Placement {
    RebuildLast, // the resource section is the last one: it grows or shrinks freely
    InPlace,     // a resource section followed by others, and the new tree fits in it
    Append,      // a new last section
};

uint64_t ImageEnd(const PeLayout& layout)
{
    uint64_t end = AlignUp(layout.sizeOfHeaders, layout.sectionAlignment);
    for (const auto& s : layout.sections)
        end = std::max<uint64_t>(
            end, AlignUp(uint64_t(s.virtualAddress) + s.VirtualExtent(), layout.sectionAlignment));
    return end;
}

void PatchU32(std::vector<uint8_t>& out, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

void PatchU16(std::vector<uint8_t>& out, size_t offset, uint16_t value)
{
    out.at(offset) = static_cast<uint8_t>(value);
    out.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

std::vector<uint8_t> ReplaceWith(std::span<const uint8_t> file, std::vector<Leaf> resources)
{
    const SectionLayout tree(std::move(resources));
    const uint32_t treeSize = tree.Size();
    PeLayout layout;
    try {
        layout = ParsePeLayout(file);
    } catch (const FormatError&) {
        RaiseOSError(win32::ERROR_BAD_EXE_FORMAT);
    }
    if (layout.numberOfRvaAndSizes <= kDirResource)
        throw Exception("The module's headers have no entry for a resource directory.");
    for (const auto& s : layout.sections) {
        if (s.sizeOfRawData != 0 && (s.pointerToRawData > file.size() ||
                                     s.sizeOfRawData > file.size() - s.pointerToRawData))
            throw Exception("The module is truncated: a section runs past the end of the file.");
        if (s.sizeOfRawData != 0 && s.pointerToRawData < layout.sizeOfHeaders)
            throw Exception("The module is malformed: a section overlaps its headers.");
    }
    if (layout.sizeOfHeaders > file.size())
        throw Exception("The module is truncated: its headers run past the end of the file.");
    const uint32_t fa = layout.fileAlignment;
    const uint32_t sa = layout.sectionAlignment;
    const uint64_t sectionDataEnd = std::min<uint64_t>(layout.EndOfSectionData(), file.size());

    // The current resource section: one whose start the resource directory
    // points at. A tree that shares its section with other data is left there.
    const auto oldDir = layout.Directory(file, kDirResource).value_or(DataDirectory{});
    const SectionHeader* current = oldDir.address ? layout.SectionAt(oldDir.address) : nullptr;
    if (current && current->virtualAddress != oldDir.address)
        current = nullptr;
    const SectionHeader* highest = nullptr;
    for (const auto& s : layout.sections)
        if (!highest || s.virtualAddress >= highest->virtualAddress)
            highest = &s;
    const bool currentIsLast =
        current && current == highest &&
        (current->sizeOfRawData == 0 ||
         uint64_t(current->pointerToRawData) + current->sizeOfRawData >= sectionDataEnd);

    Placement placement = Placement::Append;
    uint32_t sectionRva = 0;
    if (current) {
        sectionRva = current->virtualAddress;
        if (currentIsLast) {
            placement = Placement::RebuildLast;
        } else {
            // In place only when the tree fits the raw data and the addresses
            // before the next section; sections that code may address never move.
            uint64_t room = current->sizeOfRawData;
            for (const auto& s : layout.sections)
                if (s.virtualAddress > current->virtualAddress)
                    room = std::min<uint64_t>(room, s.virtualAddress - current->virtualAddress);
            if (treeSize <= room)
                placement = Placement::InPlace;
        }
    }
    if (placement == Placement::Append) {
        const uint64_t end = ImageEnd(layout);
        if (end > 0x7FFFFFFF)
            throw Exception("The module's image is too large for another section.");
        sectionRva = static_cast<uint32_t>(end);
        // The new section header needs 40 free bytes after the section table.
        const size_t slot = layout.sectionTableOffset + layout.sections.size() * kSectionHeaderSize;
        uint64_t headerLimit = layout.sizeOfHeaders;
        for (const auto& s : layout.sections)
            if (s.sizeOfRawData != 0)
                headerLimit = std::min<uint64_t>(headerLimit, s.pointerToRawData);
        bool free = slot + kSectionHeaderSize <= headerLimit && layout.sections.size() < 96;
        for (size_t i = 0; free && i < kSectionHeaderSize; ++i)
            free = file[slot + i] == 0;
        if (!free)
            throw Exception("The module's headers have no room for a new resource section.");
    }

    // The data after the last section, less an Authenticode certificate table:
    // a rewritten file cannot keep a valid signature.
    std::vector<uint8_t> overlay(file.begin() + static_cast<ptrdiff_t>(sectionDataEnd), file.end());
    const auto security = layout.Directory(file, kDirSecurity);
    bool dropSecurity = security && (security->address != 0 || security->size != 0);
    if (dropSecurity && security->address >= sectionDataEnd &&
        security->address - sectionDataEnd <= overlay.size()) {
        const size_t from = static_cast<size_t>(security->address - sectionDataEnd);
        const size_t count = std::min<size_t>(security->size, overlay.size() - from);
        overlay.erase(overlay.begin() + static_cast<ptrdiff_t>(from),
                      overlay.begin() + static_cast<ptrdiff_t>(from + count));
    }

    std::vector<uint8_t> out;
    size_t headerOffset = 0; // of the resource section's table entry
    uint32_t rawPointer = 0;
    uint32_t rawSize = 0;
    int64_t initializedDelta = 0;
    uint64_t newOverlayStart = 0;
    uint64_t afterSection = sectionDataEnd; // where the file's own bytes resume

    switch (placement) {
    case Placement::RebuildLast:
        headerOffset = current->headerOffset;
        rawPointer = current->sizeOfRawData != 0
                         ? current->pointerToRawData
                         : static_cast<uint32_t>(AlignUp(sectionDataEnd, fa));
        rawSize = static_cast<uint32_t>(AlignUp(treeSize, fa));
        initializedDelta = int64_t(rawSize) - int64_t(current->sizeOfRawData);
        break;
    case Placement::InPlace:
        headerOffset = current->headerOffset;
        rawPointer = current->pointerToRawData;
        rawSize = current->sizeOfRawData;
        afterSection = uint64_t(rawPointer) + rawSize;
        break;
    case Placement::Append:
        headerOffset = layout.sectionTableOffset + layout.sections.size() * kSectionHeaderSize;
        rawPointer = static_cast<uint32_t>(AlignUp(sectionDataEnd, fa));
        rawSize = static_cast<uint32_t>(AlignUp(treeSize, fa));
        initializedDelta = rawSize;
        break;
    }
    if (uint64_t(rawPointer) + rawSize > 0xFFFFFFFFull)
        throw Exception("The module would grow past 4 GB.");
    // An image aligned below the page size is mapped as the file lies, so
    // each section must sit at the same offset in the file and in memory.
    if (sa < 0x1000 && rawPointer != sectionRva)
        throw Exception("The module's layout leaves no place for a resource section.");

    // Everything before the section, the section (padded to its raw size),
    // the rest of the sections when it is rewritten in place, the overlay.
    out.reserve(static_cast<size_t>(uint64_t(rawPointer) + rawSize +
                                    (sectionDataEnd - std::min(afterSection, sectionDataEnd)) +
                                    overlay.size()));
    out.assign(file.begin(), file.begin() + static_cast<ptrdiff_t>(
                                                std::min<uint64_t>(rawPointer, sectionDataEnd)));
    out.resize(rawPointer, 0); // file alignment padding before a new section
    tree.EmitInto(out, sectionRva);
    out.resize(uint64_t(rawPointer) + rawSize, 0);
    if (afterSection < sectionDataEnd)
        out.insert(out.end(), file.begin() + static_cast<ptrdiff_t>(afterSection),
                   file.begin() + static_cast<ptrdiff_t>(sectionDataEnd));
    if (placement == Placement::Append) {
        static const uint8_t kName[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
        std::copy(kName, kName + 8, out.begin() + headerOffset);
        PatchU32(out, headerOffset + 24, 0); // PointerToRelocations
        PatchU32(out, headerOffset + 28, 0); // PointerToLinenumbers
        PatchU32(out, headerOffset + 32, 0); // NumberOfRelocations, NumberOfLinenumbers
        PatchU32(out, headerOffset + 36, kScnCntInitializedData | kScnMemRead);
        PatchU16(out, layout.NumberOfSectionsOffset(),
                 static_cast<uint16_t>(layout.sections.size() + 1));
    }
    newOverlayStart = out.size();
    out.insert(out.end(), overlay.begin(), overlay.end());

    // Section header: VirtualSize, VirtualAddress, SizeOfRawData, PointerToRawData.
    PatchU32(out, headerOffset + 8, treeSize);
    PatchU32(out, headerOffset + 12, sectionRva);
    PatchU32(out, headerOffset + 16, rawSize);
    PatchU32(out, headerOffset + 20, rawPointer);

    // Optional header fields that follow from the new layout.
    PatchU32(out, layout.DataDirectoryOffset(kDirResource), sectionRva);
    PatchU32(out, layout.DataDirectoryOffset(kDirResource) + 4, treeSize);
    if (dropSecurity && layout.numberOfRvaAndSizes > kDirSecurity) {
        PatchU32(out, layout.DataDirectoryOffset(kDirSecurity), 0);
        PatchU32(out, layout.DataDirectoryOffset(kDirSecurity) + 4, 0);
    }
    const int64_t initialized = int64_t(layout.sizeOfInitializedData) + initializedDelta;
    PatchU32(out, layout.SizeOfInitializedDataOffset(),
             static_cast<uint32_t>(std::clamp<int64_t>(initialized, 0, 0xFFFFFFFF)));
    uint64_t sizeOfImage = AlignUp(uint64_t(sectionRva) + treeSize, sa);
    for (const auto& s : layout.sections) {
        if (&s == current && placement != Placement::Append)
            continue; // its extent is the new tree's
        sizeOfImage = std::max<uint64_t>(
            sizeOfImage, AlignUp(uint64_t(s.virtualAddress) + s.VirtualExtent(), sa));
    }
    PatchU32(out, layout.SizeOfImageOffset(), static_cast<uint32_t>(sizeOfImage));
    // A COFF symbol table in the data after the sections moves with that data.
    if (layout.pointerToSymbolTable >= sectionDataEnd && layout.pointerToSymbolTable < file.size())
        PatchU32(
            out, layout.PointerToSymbolTableOffset(),
            static_cast<uint32_t>(layout.pointerToSymbolTable - sectionDataEnd + newOverlayStart));
    if (layout.checkSum != 0)
        PatchU32(out, layout.CheckSumOffset(), ComputePeChecksum(out, layout.CheckSumOffset()));
    return out;
}

} // namespace

std::vector<uint8_t> ReplaceResources(std::span<const uint8_t> file,
                                      const std::vector<PendingResource>& resources)
{
    return ReplaceWith(file, Views(resources));
}

ResourceUpdate ResourceUpdate::Begin(const std::filesystem::path& file, bool deleteExisting)
{
    ResourceUpdate update;
    update.path_ = file;
    update.file_ = ReadFileBytes(file);
    try {
        ParsePeLayout(update.file_);
    } catch (const FormatError&) {
        RaiseOSError(win32::ERROR_BAD_EXE_FORMAT);
    }
    // Kept resources stay views into the file's bytes until End.
    if (!deleteExisting) {
        for (auto& e : ListResources(update.file_))
            update.pending_[Key{e.type, e.name, e.language}] = Data{{}, e.data, false};
    }
    return update;
}

void ResourceUpdate::Update(const ResourceId& type, const ResourceId& name, uint16_t language,
                            std::optional<std::span<const uint8_t>> data)
{
    Key key{type, name, language};
    if (!data) {
        pending_.erase(key);
        return;
    }
    pending_[std::move(key)] = Data{std::vector<uint8_t>(data->begin(), data->end()), {}, true};
}

std::vector<PendingResource> ResourceUpdate::Pending() const
{
    std::vector<PendingResource> out;
    out.reserve(pending_.size());
    for (const auto& [key, data] : pending_) {
        const auto bytes = data.Bytes();
        out.push_back(
            PendingResource{key.type, key.name, key.language, {bytes.begin(), bytes.end()}});
    }
    return out;
}

void ResourceUpdate::End(bool discard)
{
    const auto pending = std::move(pending_);
    pending_.clear();
    if (discard)
        return;
    // The rename below would replace a read-only file; the system's update
    // refuses to write one.
    if (::access(path_.c_str(), W_OK) != 0)
        RaiseLastErrno();
    std::vector<Leaf> resources;
    resources.reserve(pending.size());
    for (const auto& [key, data] : pending)
        resources.push_back(Leaf{key.type, key.name, key.language, data.Bytes()});
    WriteFileAtomic(path_, ReplaceWith(file_, std::move(resources)));
}

} // namespace ludexa::pe
