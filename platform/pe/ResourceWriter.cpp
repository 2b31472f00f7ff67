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

// The resource section of the rewritten file and the table entry describing it.
struct SectionPlan {
    Placement placement = Placement::Append;
    const SectionHeader* current = nullptr; // the resource section being replaced, if any
    size_t headerOffset = 0;                // file offset of the section's table entry
    uint32_t rva = 0;
    uint32_t rawPointer = 0;
    uint32_t rawSize = 0;
    uint64_t resumeAt = 0;        // where the file's own section data continues after it
    int64_t initializedDelta = 0; // change of SizeOfInitializedData
};

// The data after the last section, less an Authenticode certificate table:
// a rewritten file cannot keep a valid signature.
struct Overlay {
    std::vector<uint8_t> bytes;
    bool dropSecurity = false;
};

uint64_t ImageEnd(const PeLayout& layout)
{
    uint64_t end = AlignUp(layout.sizeOfHeaders, layout.sectionAlignment);
    for (const auto& s : layout.sections)
        end = std::max<uint64_t>(
            end, AlignUp(uint64_t(s.virtualAddress) + s.VirtualExtent(), layout.sectionAlignment));
    return end;
}

PeLayout CheckedLayout(std::span<const uint8_t> file)
{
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
    return layout;
}

// The section whose start the resource directory points at. A tree that
// shares its section with other data is left where it is.
const SectionHeader* CurrentResourceSection(std::span<const uint8_t> file, const PeLayout& layout)
{
    const auto dir = layout.Directory(file, kDirResource).value_or(DataDirectory{});
    const SectionHeader* current = dir.address ? layout.SectionAt(dir.address) : nullptr;
    return current && current->virtualAddress == dir.address ? current : nullptr;
}

// Whether the 40 bytes after the section table are free for one more entry.
bool HasFreeSectionSlot(std::span<const uint8_t> file, const PeLayout& layout)
{
    const size_t slot = layout.sectionTableOffset + layout.sections.size() * kSectionHeaderSize;
    uint64_t headerLimit = layout.sizeOfHeaders;
    for (const auto& s : layout.sections)
        if (s.sizeOfRawData != 0)
            headerLimit = std::min<uint64_t>(headerLimit, s.pointerToRawData);
    if (slot + kSectionHeaderSize > headerLimit || layout.sections.size() >= 96)
        return false;
    return std::all_of(file.begin() + static_cast<ptrdiff_t>(slot),
                       file.begin() + static_cast<ptrdiff_t>(slot + kSectionHeaderSize),
                       [](uint8_t b) { return b == 0; });
}

SectionPlan PlanSection(std::span<const uint8_t> file, const PeLayout& layout, uint32_t treeSize,
                        uint64_t sectionDataEnd)
{
    SectionPlan plan;
    plan.current = CurrentResourceSection(file, layout);
    plan.resumeAt = sectionDataEnd;
    const SectionHeader* current = plan.current;
    if (current) {
        const SectionHeader* highest = nullptr;
        for (const auto& s : layout.sections)
            if (!highest || s.virtualAddress >= highest->virtualAddress)
                highest = &s;
        const bool isLast =
            current == highest &&
            (current->sizeOfRawData == 0 ||
             uint64_t(current->pointerToRawData) + current->sizeOfRawData >= sectionDataEnd);
        // In place only when the tree fits the raw data and the addresses
        // before the next section; sections that code may address never move.
        uint64_t room = current->sizeOfRawData;
        for (const auto& s : layout.sections)
            if (s.virtualAddress > current->virtualAddress)
                room = std::min<uint64_t>(room, s.virtualAddress - current->virtualAddress);
        if (isLast)
            plan.placement = Placement::RebuildLast;
        else if (treeSize <= room)
            plan.placement = Placement::InPlace;
    }

    const uint32_t fa = layout.fileAlignment;
    switch (plan.placement) {
    case Placement::RebuildLast:
        plan.headerOffset = current->headerOffset;
        plan.rva = current->virtualAddress;
        plan.rawPointer = current->sizeOfRawData != 0
                              ? current->pointerToRawData
                              : static_cast<uint32_t>(AlignUp(sectionDataEnd, fa));
        plan.rawSize = static_cast<uint32_t>(AlignUp(treeSize, fa));
        plan.initializedDelta = int64_t(plan.rawSize) - int64_t(current->sizeOfRawData);
        break;
    case Placement::InPlace:
        plan.headerOffset = current->headerOffset;
        plan.rva = current->virtualAddress;
        plan.rawPointer = current->pointerToRawData;
        plan.rawSize = current->sizeOfRawData;
        plan.resumeAt = uint64_t(plan.rawPointer) + plan.rawSize;
        break;
    case Placement::Append: {
        const uint64_t end = ImageEnd(layout);
        if (end > 0x7FFFFFFF)
            throw Exception("The module's image is too large for another section.");
        if (!HasFreeSectionSlot(file, layout))
            throw Exception("The module's headers have no room for a new resource section.");
        plan.headerOffset = layout.sectionTableOffset + layout.sections.size() * kSectionHeaderSize;
        plan.rva = static_cast<uint32_t>(end);
        plan.rawPointer = static_cast<uint32_t>(AlignUp(sectionDataEnd, fa));
        plan.rawSize = static_cast<uint32_t>(AlignUp(treeSize, fa));
        plan.initializedDelta = plan.rawSize;
        break;
    }
    }
    if (uint64_t(plan.rawPointer) + plan.rawSize > 0xFFFFFFFFull)
        throw Exception("The module would grow past 4 GB.");
    // An image aligned below the page size is mapped as the file lies, so
    // each section must sit at the same offset in the file and in memory.
    if (layout.sectionAlignment < 0x1000 && plan.rawPointer != plan.rva)
        throw Exception("The module's layout leaves no place for a resource section.");
    return plan;
}

Overlay TrailingData(std::span<const uint8_t> file, const PeLayout& layout, uint64_t sectionDataEnd)
{
    Overlay overlay;
    overlay.bytes.assign(file.begin() + static_cast<ptrdiff_t>(sectionDataEnd), file.end());
    const auto security = layout.Directory(file, kDirSecurity);
    overlay.dropSecurity = security && (security->address != 0 || security->size != 0);
    if (overlay.dropSecurity && security->address >= sectionDataEnd &&
        security->address - sectionDataEnd <= overlay.bytes.size()) {
        const size_t from = static_cast<size_t>(security->address - sectionDataEnd);
        const size_t count = std::min<size_t>(security->size, overlay.bytes.size() - from);
        overlay.bytes.erase(overlay.bytes.begin() + static_cast<ptrdiff_t>(from),
                            overlay.bytes.begin() + static_cast<ptrdiff_t>(from + count));
    }
    return overlay;
}

// Everything before the section, the section padded to its raw size, the rest
// of the sections when it is rewritten in place, then the overlay.
ByteWriter EmitFile(std::span<const uint8_t> file, const SectionPlan& plan,
                    const SectionLayout& tree, const Overlay& overlay, uint64_t sectionDataEnd)
{
    ByteWriter out;
    auto& bytes = out.buffer();
    bytes.reserve(static_cast<size_t>(uint64_t(plan.rawPointer) + plan.rawSize +
                                      (sectionDataEnd - std::min(plan.resumeAt, sectionDataEnd)) +
                                      overlay.bytes.size()));
    out.bytes(file.first(static_cast<size_t>(std::min<uint64_t>(plan.rawPointer, sectionDataEnd))));
    out.zeros(plan.rawPointer - out.size()); // file alignment padding before a new section
    tree.EmitInto(bytes, plan.rva);
    out.zeros(uint64_t(plan.rawPointer) + plan.rawSize - out.size());
    if (plan.resumeAt < sectionDataEnd)
        out.bytes(file.subspan(static_cast<size_t>(plan.resumeAt),
                               static_cast<size_t>(sectionDataEnd - plan.resumeAt)));
    out.bytes(overlay.bytes);
    return out;
}

// The section table entry and the header fields that follow from the new layout.
void FixHeaders(ByteWriter& out, std::span<const uint8_t> file, const PeLayout& layout,
                const SectionPlan& plan, uint32_t treeSize, const Overlay& overlay,
                uint64_t sectionDataEnd)
{
    const size_t entry = plan.headerOffset;
    if (plan.placement == Placement::Append) {
        static const uint8_t kName[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
        std::copy(kName, kName + 8, out.buffer().begin() + static_cast<ptrdiff_t>(entry));
        out.patchU32(entry + SectionField::PointerToRelocations, 0);
        out.patchU32(entry + SectionField::PointerToLinenumbers, 0);
        out.patchU16(entry + SectionField::NumberOfRelocations, 0);
        out.patchU16(entry + SectionField::NumberOfLinenumbers, 0);
        out.patchU32(entry + SectionField::Characteristics, kScnCntInitializedData | kScnMemRead);
        out.patchU16(layout.NumberOfSectionsOffset(),
                     static_cast<uint16_t>(layout.sections.size() + 1));
    }
    out.patchU32(entry + SectionField::VirtualSize, treeSize);
    out.patchU32(entry + SectionField::VirtualAddress, plan.rva);
    out.patchU32(entry + SectionField::SizeOfRawData, plan.rawSize);
    out.patchU32(entry + SectionField::PointerToRawData, plan.rawPointer);

    out.patchU32(layout.DataDirectoryOffset(kDirResource), plan.rva);
    out.patchU32(layout.DataDirectoryOffset(kDirResource) + 4, treeSize);
    if (overlay.dropSecurity && layout.numberOfRvaAndSizes > kDirSecurity) {
        out.patchU32(layout.DataDirectoryOffset(kDirSecurity), 0);
        out.patchU32(layout.DataDirectoryOffset(kDirSecurity) + 4, 0);
    }
    const int64_t initialized = int64_t(layout.sizeOfInitializedData) + plan.initializedDelta;
    out.patchU32(layout.SizeOfInitializedDataOffset(),
                 static_cast<uint32_t>(std::clamp<int64_t>(initialized, 0, 0xFFFFFFFF)));
    const uint32_t sa = layout.sectionAlignment;
    uint64_t sizeOfImage = AlignUp(uint64_t(plan.rva) + treeSize, sa);
    for (const auto& s : layout.sections) {
        if (&s == plan.current && plan.placement != Placement::Append)
            continue; // its extent is the new tree's
        sizeOfImage = std::max<uint64_t>(
            sizeOfImage, AlignUp(uint64_t(s.virtualAddress) + s.VirtualExtent(), sa));
    }
    out.patchU32(layout.SizeOfImageOffset(), static_cast<uint32_t>(sizeOfImage));
    // A COFF symbol table in the data after the sections moves with that data.
    const uint64_t newOverlayStart = out.size() - overlay.bytes.size();
    if (layout.pointerToSymbolTable >= sectionDataEnd && layout.pointerToSymbolTable < file.size())
        out.patchU32(
            layout.PointerToSymbolTableOffset(),
            static_cast<uint32_t>(layout.pointerToSymbolTable - sectionDataEnd + newOverlayStart));
    if (layout.checkSum != 0)
        out.patchU32(layout.CheckSumOffset(),
                     ComputePeChecksum(out.buffer(), layout.CheckSumOffset()));
}

std::vector<uint8_t> ReplaceWith(std::span<const uint8_t> file, std::vector<Leaf> resources)
{
    const SectionLayout tree(std::move(resources));
    const PeLayout layout = CheckedLayout(file);
    const uint64_t sectionDataEnd = std::min<uint64_t>(layout.EndOfSectionData(), file.size());
    const SectionPlan plan = PlanSection(file, layout, tree.Size(), sectionDataEnd);
    const Overlay overlay = TrailingData(file, layout, sectionDataEnd);
    ByteWriter out = EmitFile(file, plan, tree, overlay, sectionDataEnd);
    FixHeaders(out, file, layout, plan, tree.Size(), overlay, sectionDataEnd);
    return out.take();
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
