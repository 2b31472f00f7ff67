#pragma once

#include <cstdint>
#include <string>

namespace ludexa::pe {

// The numeric resource types the program knows by kind (the RT_ values of
// Windows' resource compiler).
inline constexpr uint16_t RT_CURSOR = 1;
inline constexpr uint16_t RT_BITMAP = 2;
inline constexpr uint16_t RT_ICON = 3;
inline constexpr uint16_t RT_RCDATA = 10;
inline constexpr uint16_t RT_GROUP_CURSOR = 12;
inline constexpr uint16_t RT_GROUP_ICON = 14;
inline constexpr uint16_t RT_VERSION = 16;

// The type text a resource item carries for a numeric type: "3" for RT_ICON.
inline std::string ResourceTypeText(uint16_t type)
{
    return std::to_string(type);
}

} // namespace ludexa::pe
