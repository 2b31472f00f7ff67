#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ludexa::pe {

// A resource type or name: a 16-bit integer identifier or a text.
struct ResourceId {
    bool isNumeric = true;
    uint16_t number = 0;
    std::u16string name;

    static ResourceId Number(uint16_t n) { return ResourceId{true, n, {}}; }
    static ResourceId Name(std::u16string text) { return ResourceId{false, 0, std::move(text)}; }

    // Decimal text for a number, UTF-8 text for a name.
    std::string ToText() const;
    friend bool operator==(const ResourceId&, const ResourceId&) = default;
};

// One resource: its identity and its bytes (a view into the loaded image).
struct ResourceEntry {
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    uint32_t codePage = 0;
    std::span<const uint8_t> data;
};

// The resources of a module loaded as a data file. PE32 and PE32+ files of any
// machine type are read; an ELF executable is read through its ".rsrc" section,
// which holds a resource directory whose addresses are relative to the section.
//
// Errors (EOSError): a missing file 2, a file that is not a module 193, a
// resource directory address outside every section's data 1812, a resource
// directory that is malformed or points outside the file 13 (also when the
// distinct data ranges of its entries add up to more than the file holds).
class ResourceImage {
  public:
    static ResourceImage Load(const std::filesystem::path& path);
    static ResourceImage FromBytes(std::vector<uint8_t> bytes);

    // Every resource, in resource-directory order (types, then names of each
    // type, then languages of each name).
    const std::vector<ResourceEntry>& Entries() const { return entries_; }
    std::span<const uint8_t> FileBytes() const { return bytes_; }
    // Keeps the file's bytes, which the entries' data point into, alive.
    std::shared_ptr<const void> Owner() const { return file_; }

    ResourceImage(ResourceImage&&) = default;
    ResourceImage& operator=(ResourceImage&&) = default;

  private:
    ResourceImage() = default;
    std::shared_ptr<const void> file_;
    std::span<const uint8_t> bytes_; // held by file_
    std::vector<ResourceEntry> entries_;
};

// The resources of the module held in `file`, as ResourceImage reads them,
// their data pointing into `file`. Raises as ResourceImage::Load.
std::vector<ResourceEntry> ListResources(std::span<const uint8_t> file);

// Parses a resource directory held in `section` (the bytes of the section that
// starts at address `sectionRva`), resolving data addresses through
// `mapRva`-style lookups limited to that same section or the whole file.
// Exposed for the writer's tests and the ELF image; raises FormatError.
std::vector<ResourceEntry> ParseResourceDirectory(
    std::span<const uint8_t> directory,
    const std::function<std::span<const uint8_t>(uint32_t rva, uint32_t size)>& resolve);

} // namespace ludexa::pe
