#pragma once

#include "pe/PeChecker.h"
#include "platform/pe/PeResources.h"
#include "support/TestSupport.h"

#include <ostream>
#include <string>
#include <vector>

namespace ludexa::test {

inline std::filesystem::path Fixture(const std::string& name)
{
    return DataPath("pe/fixtures/" + name);
}

// "type/name/language" of each resource, in the reader's order.
inline std::vector<std::string> Identities(const pe::ResourceImage& image)
{
    std::vector<std::string> out;
    for (const auto& e : image.Entries())
        out.push_back(e.type.ToText() + "/" + e.name.ToText() + "/" + std::to_string(e.language));
    return out;
}

// The reader's resources in the checker's form, to compare the two walks.
inline std::vector<WalkedResource> Walked(const pe::ResourceImage& image)
{
    std::vector<WalkedResource> out;
    for (const auto& e : image.Entries())
        out.push_back({e.type.ToText(),
                       e.name.ToText(),
                       e.language,
                       {e.data.begin(), e.data.end()},
                       !e.type.isNumeric,
                       !e.name.isNumeric});
    return out;
}

// Readable failure output: 'name' for a string, a number bare.
inline void PrintTo(const WalkedResource& r, std::ostream* os)
{
    const auto id = [](const std::string& text, bool named) {
        return named ? "'" + text + "'" : text;
    };
    *os << id(r.type, r.namedType) << "/" << id(r.name, r.namedName) << "/" << r.language << " ("
        << r.data.size() << " bytes)";
}

inline std::vector<uint8_t> Bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

} // namespace ludexa::test
