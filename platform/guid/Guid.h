#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ludexa {

struct Guid {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    std::array<uint8_t, 8> Data4{};

    bool IsNull() const;
    friend bool operator==(const Guid&, const Guid&) = default;
};

// The registry form: 38 characters, braces, upper-case hexadecimal digits in
// groups of 8, 4, 4, 4 and 12 joined by hyphens.
std::string GuidToString(const Guid& guid);

// Reads the registry form (either case of hexadecimal digits); anything else,
// including surrounding spaces, gives none.
std::optional<Guid> GuidFromString(std::string_view text);

// True when the text is a GUID in registry form.
inline bool IsGuidText(std::string_view text)
{
    return GuidFromString(text).has_value();
}

// A new random GUID (version 4).
Guid NewGuid();

// The 16-byte binary form: Data1, Data2, Data3 little-endian, then Data4.
std::array<uint8_t, 16> GuidToBytes(const Guid& guid);
Guid GuidFromBytes(const uint8_t* bytes);

} // namespace ludexa
