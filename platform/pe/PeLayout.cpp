/*
 * Reads the PE headers that a resource reader and writer need, maps addresses to file bytes, and
 * computes the image checksum. LooksLikePe checks the MZ signature and the PE signature at the
 * offset stored at 0x3C. ParsePeLayout repeats that check, then reads the COFF header, selected
 * optional header fields and the section table through ByteReader. The resulting PeLayout keeps
 * both the field values and their file offsets. Its methods find data directories, sections and
 * raw-data spans in the same file bytes.
 */
#include "platform/pe/PeLayout.h"

#include "platform/io/ByteReader.h"

#include <algorithm>

namespace ludexa::pe {

bool LooksLikePe(std::span<const uint8_t> file)
{
    ByteReader r(file);
    // 0x40 bytes covers the MZ header, so the offset stored at 0x3C can be read.
    if (r.size() < 0x40 || file[0] != 'M' || file[1] != 'Z')
        return false;
    r.seek(0x3C);
    const uint32_t peOffset = r.u32le();
    // The signature bytes are indexed only after r.fits accepts four bytes at peOffset.
    return r.fits(peOffset, 4) && file[peOffset] == 'P' && file[peOffset + 1] == 'E' &&
           file[peOffset + 2] == 0 && file[peOffset + 3] == 0;
}

PeLayout ParsePeLayout(std::span<const uint8_t> file)
{
    if (!LooksLikePe(file))
        ByteReader::fail("not a PE file");
    ByteReader r(file);
    r.seek(0x3C);
    PeLayout p;
    // The COFF header starts right after the 4-byte PE signature.
    p.coffOffset = size_t(r.u32le()) + 4;

    // COFF file header: Machine, NumberOfSections, TimeDateStamp,
    // PointerToSymbolTable, NumberOfSymbols, SizeOfOptionalHeader, Characteristics.
    r.seek(p.coffOffset);
    p.machine = r.u16le();
    const uint16_t sectionCount = r.u16le();
    r.skip(4);
    p.pointerToSymbolTable = r.u32le();
    r.skip(4);
    p.sizeOfOptionalHeader = r.u16le();
    r.skip(2);
    p.optionalOffset = r.position();

    // Optional header: the fields differ in place between PE32 and PE32+ only
    // after BaseOfCode; those used here sit at the same offsets in both.
    ByteReader opt = r.sub(p.optionalOffset, p.sizeOfOptionalHeader);
    const uint16_t magic = opt.u16le();
    if (magic != 0x10B && magic != 0x20B)
        ByteReader::fail("unknown optional header magic");
    p.pe32Plus = magic == 0x20B;
    opt.seek(8);
    p.sizeOfInitializedData = opt.u32le();
    opt.seek(32);
    p.sectionAlignment = opt.u32le();
    p.fileAlignment = opt.u32le();
    opt.seek(56);
    p.sizeOfImage = opt.u32le();
    p.sizeOfHeaders = opt.u32le();
    p.checkSum = opt.u32le();
    // In PE32+, ImageBase widens by 4 bytes and BaseOfData is dropped, which cancel out. The four
    // stack and heap sizes grow by 16 bytes, so the count moves from 92 to 108.
    opt.seek(p.pe32Plus ? 108 : 92);
    p.numberOfRvaAndSizes = opt.u32le();
    const size_t directoryBytes = opt.remaining();
    // A count larger than the header has room for is cut down: with 128 bytes after the count, at
    // most 16 directories are kept.
    if (p.numberOfRvaAndSizes > directoryBytes / 8)
        p.numberOfRvaAndSizes = static_cast<uint32_t>(directoryBytes / 8); // trust what fits

    // x & (x - 1) is zero only for powers of two, so 0x200 passes and 0x300 fails.
    if (p.fileAlignment == 0 || (p.fileAlignment & (p.fileAlignment - 1)) != 0 ||
        p.sectionAlignment == 0 || (p.sectionAlignment & (p.sectionAlignment - 1)) != 0)
        ByteReader::fail("bad alignment");

    // Section table: 40-byte entries right after the optional header.
    p.sectionTableOffset = p.optionalOffset + p.sizeOfOptionalHeader;
    ByteReader table = r.sub(p.sectionTableOffset, size_t(sectionCount) * kSectionHeaderSize);
    p.sections.reserve(sectionCount);
    for (uint16_t i = 0; i < sectionCount; ++i) {
        SectionHeader s;
        // The entry's own file offset is kept so a writer can patch this entry in place.
        s.headerOffset = p.sectionTableOffset + table.position();
        auto name = table.bytes(8);
        for (uint8_t c : name) {
            if (c == 0)
                break;
            s.name.push_back(static_cast<char>(c));
        }
        s.virtualSize = table.u32le();
        s.virtualAddress = table.u32le();
        s.sizeOfRawData = table.u32le();
        s.pointerToRawData = table.u32le();
        table.skip(12);
        s.characteristics = table.u32le();
        p.sections.push_back(std::move(s));
    }
    return p;
}

std::optional<DataDirectory> PeLayout::Directory(std::span<const uint8_t> file,
                                                 uint32_t index) const
{
    // Directories beyond the count trusted during parsing are reported missing, not read from
    // whatever follows the header.
    if (index >= numberOfRvaAndSizes)
        return std::nullopt;
    ByteReader r(file);
    r.seek(DataDirectoryOffset(index));
    DataDirectory d;
    d.address = r.u32le();
    d.size = r.u32le();
    return d;
}

const SectionHeader* PeLayout::SectionAt(uint32_t rva) const
{
    for (const auto& s : sections) {
        // Subtracting after the >= test avoids forming virtualAddress + extent, which could wrap
        // past 2^32.
        if (rva >= s.virtualAddress && rva - s.virtualAddress < s.VirtualExtent())
            return &s;
    }
    return nullptr;
}

std::optional<std::span<const uint8_t>> PeLayout::MapRva(std::span<const uint8_t> file,
                                                         uint32_t rva, uint32_t size) const
{
    const SectionHeader* s = SectionAt(rva);
    if (!s)
        return std::nullopt;
    const uint64_t delta = rva - s->virtualAddress;
    // delta and size are both below 2^32, so their 64-bit sum cannot wrap. Addresses beyond the
    // raw data (virtual padding) have no bytes in the file.
    if (delta + size > s->sizeOfRawData)
        return std::nullopt;
    const uint64_t offset = uint64_t(s->pointerToRawData) + delta;
    // The test is written as size > file.size() - offset, so offset + size is never formed.
    if (offset > file.size() || size > file.size() - offset)
        return std::nullopt;
    return file.subspan(static_cast<size_t>(offset), size);
}

uint64_t PeLayout::EndOfSectionData() const
{
    // The scan starts at the headers' size, so a file with no raw section data still ends after
    // its headers.
    uint64_t end = sizeOfHeaders;
    for (const auto& s : sections) {
        if (s.sizeOfRawData != 0)
            end = std::max<uint64_t>(end, uint64_t(s.pointerToRawData) + s.sizeOfRawData);
    }
    return end;
}

uint32_t ComputePeChecksum(std::span<const uint8_t> file, size_t checksumOffset)
{
    // The sum of the file's 16-bit little-endian words (an odd last byte padded
    // with zero) folded with end-around carry, plus the file length. The
    // checksum field counts as zero. Folding once at the end gives the same
    // value as folding after every word; 64 bits cannot overflow below 2^48 words.
    const size_t n = file.size();
    uint64_t sum = 0;
    size_t i = 0;
    for (; i + 1 < n; i += 2)
        sum += uint32_t(file[i]) | uint32_t(file[i + 1]) << 8;
    // An odd last byte counts as the low byte of a word whose high byte is zero.
    if (i < n)
        sum += file[i];
    // Each checksum byte is subtracted in the same word half it was added in, picked by the parity
    // of its file position. This makes the field count as zero at any offset.
    for (size_t j = checksumOffset; j < checksumOffset + 4 && j < n; ++j)
        sum -= uint32_t(file[j]) << (8 * (j % 2));
    // Folding adds the carry back in: 0x23456 becomes 0x3456 + 2 = 0x3458. It repeats until the
    // sum fits in 16 bits.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    // The length is added after folding, so the result can exceed 16 bits. A folded 0x1234 for a
    // 0x10000-byte file gives 0x11234.
    return static_cast<uint32_t>(sum + n);
}

} // namespace ludexa::pe
