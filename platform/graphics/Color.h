#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ludexa {

// A colour as the system stores it: 0x00BBGGRR.
using Color = uint32_t;

constexpr Color MakeColor(uint8_t red, uint8_t green, uint8_t blue)
{
    return Color(red) | (Color(green) << 8) | (Color(blue) << 16);
}
constexpr uint8_t RedOf(Color c)
{
    return static_cast<uint8_t>(c);
}
constexpr uint8_t GreenOf(Color c)
{
    return static_cast<uint8_t>(c >> 8);
}
constexpr uint8_t BlueOf(Color c)
{
    return static_cast<uint8_t>(c >> 16);
}

inline constexpr Color kBlack = MakeColor(0, 0, 0);
inline constexpr Color kWhite = MakeColor(255, 255, 255);

struct PaletteEntry {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t flags = 0;
    friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

// A logical palette: a version (0x300) and up to 256 entries.
struct Palette {
    uint16_t version = 0x300;
    std::vector<PaletteEntry> entries;

    size_t size() const { return entries.size(); }
    // The index of the entry closest to the colour (squared RGB distance;
    // the first of equals). 0 for an empty palette.
    int NearestIndex(uint8_t red, uint8_t green, uint8_t blue) const;
    friend bool operator==(const Palette&, const Palette&) = default;
};

// The 16 colours of the system's 16-colour palette, in index order.
const Palette& StandardPalette16();
// 256 colours: the 6x6x6 colour cube, 24 greys, then the 16 standard colours.
const Palette& Palette256();

} // namespace ludexa
