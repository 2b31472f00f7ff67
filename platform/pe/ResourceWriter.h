#pragma once

#include "platform/pe/PeResources.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace ludexa::pe {

// A resource waiting to be written.
struct PendingResource {
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    std::vector<uint8_t> data;
};

// Lays out a complete resource directory for a section that will be loaded at
// `sectionRva`: the directory tables (named entries first, names kept exactly
// and in UTF-16 unit order, then numeric ones ascending; languages ascending;
// TimeDateStamp 0, version 4.0), the name strings, the data entries and then
// the data, each 4-byte aligned. Raises Exception when a resource repeats,
// when a name is longer than 65535 units, when a table
// would need more than 65535 named or numeric entries, or when the section
// would pass 2 GB.
std::vector<uint8_t> BuildResourceSection(const std::vector<PendingResource>& resources,
                                          uint32_t sectionRva);

// Returns the bytes of `file` (a PE file) with its resources replaced by
// `resources`. The resource section is rebuilt where it may grow or shrink
// without moving anything else, otherwise a new last section is appended.
// Raises EOSError 193 for a file that is not a PE file and Exception with a
// clear message when the file has no room for the new section.
std::vector<uint8_t> ReplaceResources(std::span<const uint8_t> file,
                                      const std::vector<PendingResource>& resources);

// The begin-update / update / end-update protocol of the system's resource
// functions, over a PE file on disk. Nothing touches the file before End, and
// End replaces it atomically.
class ResourceUpdate {
  public:
    // Reads the file; with `deleteExisting` false its resources are kept and
    // updated, otherwise the update starts from none. Raises EOSError.
    static ResourceUpdate Begin(const std::filesystem::path& file, bool deleteExisting);

    // Adds or replaces one resource; no data deletes it. Types and names are
    // stored exactly as given, and kept resources keep theirs: a caller that
    // adds a name upper-cases it, as the system's lookups expect.
    void Update(const ResourceId& type, const ResourceId& name, uint16_t language,
                std::optional<std::span<const uint8_t>> data);

    // Writes the pending resources into the file, or drops them with `discard`;
    // either way the update is over. A file the user may not write gives
    // EOSError 5; any failure leaves the file as it was.
    void End(bool discard);

    // The pending resources in the order they will be written.
    std::vector<PendingResource> Pending() const;

    // A resource's identity, ordered as the directory lists it.
    struct Key {
        ResourceId type;
        ResourceId name;
        uint16_t language;
    };
    struct KeyOrder {
        bool operator()(const Key& a, const Key& b) const;
    };

  private:
    // A resource's bytes: its own copy, or a view into file_ for one kept
    // from the file.
    struct Data {
        std::vector<uint8_t> owned;
        std::span<const uint8_t> view;
        bool isOwned = false;
        std::span<const uint8_t> Bytes() const { return isOwned ? std::span(owned) : view; }
    };

    ResourceUpdate() = default;
    std::filesystem::path path_;
    std::vector<uint8_t> file_; // never resized: views point into it
    std::map<Key, Data, KeyOrder> pending_;
};

// The order of a resource directory table: names (by UTF-16 unit) before numbers.
bool ResourceIdLess(const ResourceId& a, const ResourceId& b);

} // namespace ludexa::pe
