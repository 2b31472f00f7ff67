#pragma once

// The version-information resource (type 16): a VS_VERSIONINFO block read into
// a parsed view (fixed file information, one string table, translations) and
// written back whole after each change.

#include "resources/ResourceDetails.h"

#include "platform/pe/ResourceTypes.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ludexa {

// One string of the table.
struct TVersionStringValue {
    std::string Key;
    std::string Value;
    int Language = 0;
    int CodePage = 0;
};

class TVersionInfoResourceDetails : public TResourceDetails {
  public:
    static constexpr const char* kClassName = "TVersionInfoResourceDetails";
    using TResourceDetails::TResourceDetails;
    const char* ClassName() const override { return kClassName; }

    static std::string BaseTypeName() { return pe::ResourceTypeText(pe::RT_VERSION); }
    void FillDefault() override;
    // Drops the parsed view, so the next access parses the new bytes.
    void ReplaceData(Stream& stream) override;

    int KeyCount();
    const TVersionStringValue& Keys(int index);
    // The first key equal to `key` ignoring ASCII letter case, else -1.
    int IndexOfKey(const std::string& key);
    // Adds or changes a key, then rebuilds the data. The key's position, or -1
    // when the key is empty and absent.
    int SetKeyValue(const std::string& key, const std::string& value);

    // Builds the parsed view from the data unless it is already there. Raises
    // "Invalid version info resource" for a malformed block.
    void Parse();
    // Writes the whole block from the parsed view. Raises "Invalid version
    // resource" when the data has no fixed block.
    void WriteBlock(Stream& stream);
    // Replaces the data with a freshly written block.
    void Rebuild();

    // Offset of the 52-byte fixed file information inside the data, while parsed.
    std::optional<size_t> FixedInfo;
    std::vector<TVersionStringValue> KeyList;
    std::vector<uint32_t> Translations;

  private:
    // The parsed view matches the data. A block without a fixed part is parsed
    // too, so FixedInfo alone cannot tell.
    bool parsed_ = false;
};

// The two values of a file's version information that describe a program.
struct TFileVersionStrings {
    std::string ProductName;
    std::string FileDescription;
};

// "ProductName" and "FileDescription" of a version block's first string table
// (an absent value is empty); none when the block is malformed.
std::optional<TFileVersionStrings> FirstStringTable(std::span<const uint8_t> block);
// The same from the first version resource of a file; none when the file is
// no module or has no readable version information.
std::optional<TFileVersionStrings> ReadFileVersionStrings(const std::string& fileName);

void InitializeResourceVersionInfo();
void FinalizeResourceVersionInfo();

} // namespace ludexa
