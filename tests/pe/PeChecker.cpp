/*
 * Parses a PE file's bytes on its own and collects every layout rule the file breaks into a
 * PeReport. Run calls Headers, Sections, Directories and ResourceTree in that order, and each
 * stage reads the offsets, counts and alignments the earlier ones stored in members. Sections and
 * Directories return at once when a problem is already recorded, so later stages only see headers
 * that passed. The resource walk recurses through Table and Leaf and records where tables, name
 * strings, data entries and data start or end, so Written mode can compare the order of these
 * areas. A FormatError from the byte reader ends the walk as one "unreadable" problem.
 */
#include "pe/PeChecker.h"

#include "platform/io/ByteReader.h"

#include <algorithm>
#include <map>
#include <set>

namespace ludexa::test {
namespace {

uint64_t AlignUp(uint64_t v, uint64_t a)
{
    // Rounds v up to a multiple of a, e.g. AlignUp(0x400, 0x1000) is 0x1000 and AlignUp(0x1000,
    // 0x1000) stays 0x1000; it is only reached after the alignments passed the power-of-two check,
    // so a is never zero.
    return (v + a - 1) / a * a;
}
bool PowerOfTwo(uint32_t v)
{
    // v & (v - 1) clears the lowest set bit, leaving zero only for a single bit: 0x200 & 0x1FF is
    // 0, but 0x300 & 0x2FF is 0x200.
    return v != 0 && (v & (v - 1)) == 0;
}

struct Section {
    std::string name;
    uint32_t virtualSize, va, rawSize, rawPointer;
    // The size the section takes in memory; a zero VirtualSize falls back to SizeOfRawData.
    uint64_t Extent() const { return virtualSize ? virtualSize : rawSize; }
};

// The one's-complement 16-bit word sum of the file with the checksum field as
// zero, folded after every word, plus the length.
uint32_t Checksum(std::span<const uint8_t> f, size_t field)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < f.size(); i += 2) {
        // Bytes inside the four-byte checksum field count as zero, so the stored value does not
        // feed into its own sum.
        uint32_t lo = (i >= field && i < field + 4) ? 0 : f[i];
        uint32_t hi = 0;
        // For an odd-length file the last byte is paired with a zero high byte.
        if (i + 1 < f.size())
            hi = (i + 1 >= field && i + 1 < field + 4) ? 0 : f[i + 1];
        sum += lo | hi << 8;
        // Folds the carry back in after each word, e.g. 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF, so
        // the sum stays within 16 bits before the length is added.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return sum + static_cast<uint32_t>(f.size());
}

std::string Ascii(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

class Checker {
  public:
    // Only Written turns on the extra format checks; Loadable keeps strict_ false.
    Checker(std::span<const uint8_t> file, Strictness strictness)
        : file_(file), strict_(strictness == Strictness::Written)
    {
    }

    PeReport Run()
    {
        // The stage order matters: each stage uses members set by the one before it.
        try {
            Headers();
            Sections();
            Directories();
            ResourceTree();
        } catch (const FormatError& e) {
            Problem(std::string("unreadable: ") + e.what());
        }
        return std::move(report_);
    }

  private:
    void Problem(std::string text)
    {
        auto& p = report_.problems;
        // Repeated texts are kept once, so a rule broken by many entries is listed a single time.
        if (std::find(p.begin(), p.end(), text) == p.end())
            p.push_back(std::move(text));
    }

    void Headers()
    {
        ByteReader r(file_);
        if (r.u16le() != 0x5A4D)
            return Problem("no MZ signature");
        // The four bytes at 0x3C give the file offset of the PE signature.
        r.seek(0x3C);
        const uint32_t pe = r.u32le();
        r.seek(pe);
        if (r.u32le() != 0x00004550)
            return Problem("no PE signature");
        // The COFF header follows: NumberOfSections at +2, then 12 bytes skipped,
        // SizeOfOptionalHeader, then Characteristics skipped.
        r.skip(2); // Machine
        sectionCount_ = r.u16le();
        r.skip(12);
        const uint16_t optionalSize = r.u16le();
        r.skip(2);
        optional_ = r.position();
        // o covers just the declared optional header, so the seeks below are offsets from its
        // start.
        ByteReader o = r.sub(optional_, optionalSize);
        const uint16_t magic = o.u16le();
        if (magic != 0x10B && magic != 0x20B)
            return Problem("bad optional header magic");
        const bool plus = magic == 0x20B;
        // Field offsets: 8 SizeOfInitializedData, 32 SectionAlignment and FileAlignment, 56
        // SizeOfImage, SizeOfHeaders and CheckSum; NumberOfRvaAndSizes sits 16 bytes later in
        // PE32+ because of its wider fields.
        o.seek(8);
        report_.sizeOfInitializedData = o.u32le();
        o.seek(32);
        sa_ = o.u32le();
        fa_ = o.u32le();
        o.seek(56);
        sizeOfImage_ = o.u32le();
        sizeOfHeaders_ = o.u32le();
        checksum_ = o.u32le();
        report_.checksum = checksum_;
        o.seek(plus ? 108 : 92);
        directoryCount_ = o.u32le();
        directories_ = optional_ + (plus ? 112 : 96);
        // After the count, exactly 8 bytes per directory must remain, e.g. a PE32 header with 16
        // directories is 96 + 128 = 224 bytes.
        if (directoryCount_ > 16 || o.remaining() != 8 * size_t(directoryCount_))
            Problem("optional header size does not match its data directories");
        sectionTable_ = optional_ + optionalSize;
        if (sectionCount_ == 0 || sectionCount_ > 96)
            Problem("section count outside 1..96");
        if (!PowerOfTwo(fa_) || !PowerOfTwo(sa_) || sa_ < fa_)
            Problem("alignments must be powers of two, SectionAlignment >= FileAlignment");
        if (sa_ >= 0x1000 && (fa_ < 0x200 || fa_ > 0x10000))
            Problem("FileAlignment outside 512..64K");
        if (sizeOfHeaders_ % fa_ != 0)
            Problem("SizeOfHeaders not a multiple of FileAlignment");
        // Each section header is 40 bytes and the whole table must fit inside SizeOfHeaders.
        if (sectionTable_ + 40ull * sectionCount_ > sizeOfHeaders_)
            Problem("section table runs past SizeOfHeaders");
    }

    void Sections()
    {
        // Header problems mean the offsets below may be meaningless, so the section walk is
        // skipped.
        if (!report_.problems.empty())
            return;
        ByteReader t = ByteReader(file_).sub(sectionTable_, 40 * size_t(sectionCount_));
        for (uint16_t i = 0; i < sectionCount_; ++i) {
            Section s;
            auto n = t.bytes(8);
            // The name stops at the first NUL, or takes all 8 bytes if there is none.
            s.name.assign(n.begin(), std::find(n.begin(), n.end(), 0));
            s.virtualSize = t.u32le();
            s.va = t.u32le();
            s.rawSize = t.u32le();
            s.rawPointer = t.u32le();
            t.skip(16);
            sections_.push_back(s);
            report_.sections.push_back({s.name, s.va, s.rawPointer, s.rawSize});
        }
        report_.sectionCount = sections_.size();
        // Sections must follow each other in memory: with SizeOfHeaders 0x400 and SectionAlignment
        // 0x1000 the first starts at 0x1000, and one of extent 0x234 moves the next to 0x2000.
        uint64_t expectedVa = AlignUp(sizeOfHeaders_, sa_);
        uint64_t rawEnd = sizeOfHeaders_;
        for (const auto& s : sections_) {
            const std::string at = "section " + s.name + ": ";
            if (s.va != expectedVa)
                Problem(at + "VirtualAddress not contiguous with the previous section");
            expectedVa = AlignUp(uint64_t(s.va) + s.Extent(), sa_);
            if (s.rawSize % fa_ != 0)
                Problem(at + "SizeOfRawData not a multiple of FileAlignment");
            // A section without raw data skips the file checks and leaves rawEnd where it was.
            if (s.rawSize == 0)
                continue;
            if (s.rawPointer % fa_ != 0)
                Problem(at + "PointerToRawData not a multiple of FileAlignment");
            if (uint64_t(s.rawPointer) + s.rawSize > file_.size())
                Problem(at + "raw data runs past the end of the file");
            if (s.rawPointer < rawEnd)
                Problem(at + "raw data overlaps the headers or an earlier section");
            rawEnd = uint64_t(s.rawPointer) + s.rawSize;
            // Below a 4K SectionAlignment each section's file offset must equal its RVA.
            if (sa_ < 0x1000 && s.rawPointer != s.va)
                Problem(at + "low-alignment image with PointerToRawData != VirtualAddress");
        }
        rawEnd_ = rawEnd;
        // After the loop expectedVa is the aligned end of the last section.
        if (sizeOfImage_ != expectedVa)
            Problem("SizeOfImage is not the aligned end of the last section");
    }

    // Returns the first section wholly holding [rva, rva + size); the 64-bit sum keeps a huge size
    // from wrapping.
    const Section* SectionOf(uint32_t rva, uint32_t size) const
    {
        for (const auto& s : sections_)
            if (rva >= s.va && uint64_t(rva) + size <= s.va + s.Extent())
                return &s;
        return nullptr;
    }

    void Directories()
    {
        if (!report_.problems.empty())
            return;
        ByteReader d = ByteReader(file_).sub(directories_, 8 * size_t(directoryCount_));
        for (uint32_t i = 0; i < directoryCount_; ++i) {
            const uint32_t address = d.u32le();
            const uint32_t size = d.u32le();
            const std::string at = "data directory " + std::to_string(i) + ": ";
            if (i == 4) { // security: a file offset after the sections
                if (address == 0 && size == 0)
                    continue;
                report_.securityAddress = address;
                if (address < rawEnd_ || address % 8 != 0 ||
                    uint64_t(address) + size > file_.size())
                    Problem(at + "certificate table not 8-aligned after the sections");
                continue;
            }
            // An address of 0 marks a directory as absent.
            if (address == 0)
                continue;
            const Section* s = SectionOf(address, size);
            if (!s)
                Problem(at + "not inside one section");
            // Only the resource directory is remembered, since ResourceTree walks nothing without
            // resourceSection_.
            if (i == 2 && s) {
                if (s->va != address)
                    Problem(at + "resource directory does not start its section");
                report_.resourceSectionRva = address;
                report_.resourceSectionFileOffset = s->rawPointer;
                resourceSize_ = size;
                resourceSection_ = s;
            }
        }
        // A zero CheckSum is not checked; the field sits 64 bytes into the optional header.
        if (checksum_ != 0 && checksum_ != Checksum(file_, optional_ + 64))
            Problem("checksum is wrong");
    }

    // The resource tree: type, name and language tables.
    void ResourceTree()
    {
        if (!resourceSection_)
            return;
        const Section& s = *resourceSection_;
        // Tree offsets are read through rsrc_, which covers only the smaller of the raw size and
        // the extent.
        const uint64_t mapped = std::min<uint64_t>(s.rawSize, s.Extent());
        rsrc_ = ByteReader(file_).sub(s.rawPointer, static_cast<size_t>(mapped));
        Table(0, 0, {}, {});
        // Order of the areas: tables, then strings, then data entries, then data.
        if (strict_) {
            // Passes when every offset in a lies below every offset in b; an empty set always
            // passes.
            const auto before = [&](const std::set<uint64_t>& a, const std::set<uint64_t>& b,
                                    const char* what) {
                if (!a.empty() && !b.empty() && *a.rbegin() >= *b.begin())
                    Problem(what);
            };
            before(tableEnds_, strings_, "a name string lies before a directory table's end");
            before(tableEnds_, dataEntries_, "a data entry lies before a directory table's end");
            before(strings_, dataEntries_, "a data entry lies before a name string");
            before(dataEntries_, data_, "resource data lies before a data entry");
        }
        if (!strict_)
            return;
        // tableEnds_ holds each table's last byte, dataRanges_ gives data one past its end; the
        // directory size must reach the largest of these.
        uint64_t end = 0;
        for (auto e : tableEnds_)
            end = std::max(end, e);
        for (auto& [start, size] : dataRanges_)
            end = std::max(end, start + size);
        if (resourceSize_ < end)
            Problem("resource directory size does not cover the tree and its data");
    }

    std::u16string Name(uint32_t field)
    {
        // A copy, so reading the string leaves rsrc_ unmoved; the low 31 bits give the offset of a
        // length-prefixed UTF-16 string.
        ByteReader r = rsrc_;
        r.seek(field & 0x7FFFFFFF);
        strings_.insert(r.position());
        const uint16_t n = r.u16le();
        return r.utf16(n);
    }

    // An identifier as the walk met it: its text and whether it is a name.
    struct Id {
        std::string text;
        bool named = false;
    };

    void Table(uint32_t offset, int level, Id type, Id name)
    {
        // A table reached a second time, whether by a loop or by sharing, stops the walk of that
        // branch, as does a fourth level.
        if (!visited_.insert(offset).second || level > 2)
            return Problem("resource tree has a loop or is too deep");
        ByteReader r = rsrc_;
        r.seek(offset);
        const uint32_t characteristics = r.u32le();
        const uint32_t stamp = r.u32le();
        const uint16_t major = r.u16le();
        const uint16_t minor = r.u16le();
        const uint16_t named = r.u16le();
        const uint16_t ids = r.u16le();
        if (offset % 4 != 0)
            Problem("directory table not 4-aligned");
        if (strict_ && (characteristics != 0 || stamp != 0 || major != 4 || minor != 0))
            Problem("directory table header is not 0, 0, 4.0");
        // Last byte of the 8-byte entries after the 16-byte header, e.g. a table at 0 with one
        // entry ends at 16 + 8 - 1 = 23.
        tableEnds_.insert(r.position() + 8ull * (named + ids) - 1);
        std::u16string lastName;
        uint32_t lastId = 0;
        for (uint32_t i = 0; i < uint32_t(named) + ids; ++i) {
            const uint32_t idField = r.u32le();
            const uint32_t target = r.u32le();
            const bool isName = idField & 0x80000000u;
            // All named entries must come before all numeric ones.
            if (isName != (i < named))
                Problem("named and numeric entries out of place");
            std::string text;
            if (isName) {
                const std::u16string n = Name(idField);
                // Strictly ascending, so a repeated name is also reported.
                if (i > 0 && !(lastName < n))
                    Problem("names not ascending by UTF-16 unit");
                if (level == 2)
                    Problem("named language");
                lastName = n;
                text = Ascii(n);
            } else {
                // The first numeric entry is not compared; after it a repeated or smaller
                // identifier is reported.
                if (i > named && idField <= lastId)
                    Problem("numeric entries not ascending");
                if (idField > 0xFFFF)
                    Problem("numeric identifier above 16 bits");
                lastId = idField;
                text = std::to_string(idField);
            }
            const bool isTable = target & 0x80000000u;
            // Levels 0 and 1 must point to tables (high bit set) and level 2 to data entries.
            if (isTable != (level < 2)) {
                Problem("resource tree is not three levels deep");
                continue;
            }
            // The type text is carried into the name tables and both into the leaves, so each leaf
            // can report its full identity.
            if (level == 0)
                Table(target & 0x7FFFFFFF, 1, {text, isName}, {});
            else if (level == 1)
                Table(target & 0x7FFFFFFF, 2, type, {text, isName});
            else
                Leaf(target, type, name, static_cast<uint16_t>(idField));
        }
    }

    void Leaf(uint32_t offset, const Id& type, const Id& name, uint16_t lang)
    {
        ByteReader r = rsrc_;
        // A data entry is 16 bytes: data RVA, size, a skipped code page and Reserved.
        r.seek(offset);
        dataEntries_.insert(offset);
        const uint32_t rva = r.u32le();
        const uint32_t size = r.u32le();
        r.skip(4);
        const uint32_t reserved = r.u32le();
        if (offset % 4 != 0)
            Problem("data entry not 4-aligned");
        if (strict_ && reserved != 0)
            Problem("data entry Reserved not 0");
        if (strict_ && rva % 4 != 0)
            Problem("resource data not 4-aligned");
        // Converts the RVA to an offset in the resource section, e.g. section VA 0x3000 and RVA
        // 0x3200 give 0x200; the rva < va test below runs first, so a wrapped start is never used.
        const uint64_t start = uint64_t(rva) - resourceSection_->va;
        if (rva < resourceSection_->va || !rsrc_.fits(static_cast<size_t>(start), size)) {
            Problem("resource data outside the resource section");
            return;
        }
        if (size != 0) {
            // Blocks are keyed by start, so only the first block at or after start and the one
            // before it need checking for overlap.
            auto after = dataRanges_.lower_bound(start);
            const bool overlapsNext = after != dataRanges_.end() && after->first < start + size;
            const bool overlapsPrevious =
                after != dataRanges_.begin() &&
                std::prev(after)->first + std::prev(after)->second > start;
            if (overlapsNext || overlapsPrevious)
                Problem("resource data blocks overlap");
            dataRanges_[start] = size;
            data_.insert(start);
        }
        // A zero-size entry yields empty data and is not recorded in dataRanges_.
        auto bytes = rsrc_.sub(static_cast<size_t>(start), size).data();
        report_.resources.push_back(
            {type.text, name.text, lang, {bytes.begin(), bytes.end()}, type.named, name.named});
    }

    std::span<const uint8_t> file_;
    bool strict_;
    PeReport report_;
    uint16_t sectionCount_ = 0;
    size_t optional_ = 0, directories_ = 0, sectionTable_ = 0;
    uint32_t sa_ = 0, fa_ = 0, sizeOfImage_ = 0, sizeOfHeaders_ = 0, checksum_ = 0;
    uint32_t directoryCount_ = 0, resourceSize_ = 0;
    // End of the last section's raw data, which the certificate table must not start before.
    uint64_t rawEnd_ = 0;
    std::vector<Section> sections_;
    // Points into sections_, which is not changed after Sections, so the pointer stays valid.
    const Section* resourceSection_ = nullptr;
    ByteReader rsrc_;
    // Table offsets already walked, for the loop check.
    std::set<uint32_t> visited_;
    std::set<uint64_t> tableEnds_, strings_, dataEntries_, data_;
    // Data blocks in the resource section, start offset to size, for the overlap check.
    std::map<uint64_t, uint64_t> dataRanges_;
};

} // namespace

PeReport CheckPe(std::span<const uint8_t> file, Strictness strictness)
{
    // A fresh Checker per call, so no walk state carries over between files.
    return Checker(file, strictness).Run();
}

} // namespace ludexa::test
