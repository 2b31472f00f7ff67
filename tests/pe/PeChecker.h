#pragma once

// An independent PE/COFF structure checker for the tests: it parses the file
// on its own (sharing nothing with platform/pe but the byte reader) and lists
// every rule the file breaks.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ludexa::test {

enum class Strictness {
    // Rules every loadable PE file keeps (headers, sections, directories,
    // checksum, resource tree order); what any linker's output must pass.
    Loadable,
    // Also the form our resource writer promises: tables with time stamp 0 and
    // version 4.0, strings after the tables and before the
    // data entries, the data after them, each data block 4-byte aligned.
    Written,
};

struct WalkedResource {
    std::string type; // decimal text for a number, the name otherwise (ASCII only)
    std::string name;
    uint16_t language = 0;
    std::vector<uint8_t> data;
    bool namedType = false; // a string, not a number ("042" is not 42)
    bool namedName = false;
    friend bool operator==(const WalkedResource&, const WalkedResource&) = default;
};

struct SectionInfo {
    std::string name;
    uint32_t va = 0;
    uint32_t rawPointer = 0;
    uint32_t rawSize = 0;
};

struct PeReport {
    std::vector<std::string> problems;
    std::vector<WalkedResource> resources; // in directory order
    uint32_t resourceSectionRva = 0;       // 0: no resource directory
    uint32_t resourceSectionFileOffset = 0;
    size_t sectionCount = 0;
    std::vector<SectionInfo> sections;
    uint32_t checksum = 0;
    uint32_t sizeOfInitializedData = 0;
    uint32_t securityAddress = 0; // the certificate table's file offset, 0: none
};

PeReport CheckPe(std::span<const uint8_t> file, Strictness strictness);

} // namespace ludexa::test
