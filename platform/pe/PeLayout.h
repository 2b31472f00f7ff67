#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ludexa::pe {

inline constexpr uint32_t kScnCntInitializedData = 0x00000040;
inline constexpr uint32_t kScnMemRead = 0x40000000;
inline constexpr size_t kSectionHeaderSize = 40;
inline constexpr uint32_t kDirResource = 2;
inline constexpr uint32_t kDirSecurity = 4;

// Offsets of the fields in a section table entry (IMAGE_SECTION_HEADER).
struct SectionField {
    static constexpr size_t VirtualSize = 8;
    static constexpr size_t VirtualAddress = 12;
    static constexpr size_t SizeOfRawData = 16;
    static constexpr size_t PointerToRawData = 20;
    static constexpr size_t PointerToRelocations = 24;
    static constexpr size_t PointerToLinenumbers = 28;
    static constexpr size_t NumberOfRelocations = 32;
    static constexpr size_t NumberOfLinenumbers = 34;
    static constexpr size_t Characteristics = 36;
};

struct SectionHeader {
    std::string name; // up to 8 bytes, zero padding removed
    uint32_t virtualSize = 0;
    uint32_t virtualAddress = 0;
    uint32_t sizeOfRawData = 0;
    uint32_t pointerToRawData = 0;
    uint32_t characteristics = 0;
    size_t headerOffset = 0; // file offset of this section's table entry

    // The address range the section occupies once loaded.
    uint32_t VirtualExtent() const { return virtualSize != 0 ? virtualSize : sizeOfRawData; }
};

struct DataDirectory {
    uint32_t address = 0; // an RVA; a file offset for the security directory
    uint32_t size = 0;
};

// The parts of a PE file's headers that the resource reader and writer use,
// with the file offsets of the fields the writer rewrites.
struct PeLayout {
    bool pe32Plus = false;
    uint16_t machine = 0;
    size_t coffOffset = 0;     // "PE\0\0" signature + 4
    size_t optionalOffset = 0; // start of the optional header
    uint16_t sizeOfOptionalHeader = 0;
    uint32_t pointerToSymbolTable = 0;
    uint32_t sizeOfInitializedData = 0;
    uint32_t sectionAlignment = 0;
    uint32_t fileAlignment = 0;
    uint32_t sizeOfImage = 0;
    uint32_t sizeOfHeaders = 0;
    uint32_t checkSum = 0;
    uint32_t numberOfRvaAndSizes = 0;
    size_t sectionTableOffset = 0;
    std::vector<SectionHeader> sections;

    size_t SizeOfInitializedDataOffset() const { return optionalOffset + 8; }
    size_t SizeOfImageOffset() const { return optionalOffset + 56; }
    size_t CheckSumOffset() const { return optionalOffset + 64; }
    size_t DataDirectoryOffset(uint32_t index) const
    {
        return optionalOffset + (pe32Plus ? 112 : 96) + 8 * static_cast<size_t>(index);
    }
    size_t NumberOfSectionsOffset() const { return coffOffset + 2; }
    size_t PointerToSymbolTableOffset() const { return coffOffset + 8; }

    std::optional<DataDirectory> Directory(std::span<const uint8_t> file, uint32_t index) const;

    // The file bytes behind [rva, rva + size), when they lie inside one
    // section's raw data.
    std::optional<std::span<const uint8_t>> MapRva(std::span<const uint8_t> file, uint32_t rva,
                                                   uint32_t size) const;
    // The section whose loaded range holds the address, if any.
    const SectionHeader* SectionAt(uint32_t rva) const;
    // The end of the last section's raw data in the file.
    uint64_t EndOfSectionData() const;
};

// Whether the bytes begin like a PE file (MZ header pointing at "PE\0\0").
bool LooksLikePe(std::span<const uint8_t> file);

// Parses and checks the headers; raises FormatError for anything malformed.
PeLayout ParsePeLayout(std::span<const uint8_t> file);

// The PE image checksum of a file (the checksum field itself counted as zero).
uint32_t ComputePeChecksum(std::span<const uint8_t> file, size_t checksumOffset);

} // namespace ludexa::pe
