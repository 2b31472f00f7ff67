/*
 * Builds the fixed 16- and 256-colour palettes and finds the entry of a palette nearest to an RGB
 * colour. Each palette is built once, by a lambda on the first call, into a function-local static.
 * Palette256 appends the 16-colour palette as its last entries.
 */
#include "platform/graphics/Color.h"

namespace ludexa {

int Palette::NearestIndex(uint8_t red, uint8_t green, uint8_t blue) const
{
    int best = 0;
    // Starts above the largest possible distance, 3 x 255 x 255 = 195075, so the first entry
    // always becomes the best. An empty palette skips the loop and returns 0.
    int bestDistance = 0x7FFFFFFF;
    for (size_t i = 0; i < entries.size(); ++i) {
        const int dr = int(entries[i].red) - red;
        const int dg = int(entries[i].green) - green;
        const int db = int(entries[i].blue) - blue;
        const int distance = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the first of equally near entries. An exact match cannot be
        // beaten, so the search stops there.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
            if (distance == 0)
                break;
        }
    }
    return best;
}

const Palette& StandardPalette16()
{
    static const Palette palette = [] {
        Palette p;
        const uint8_t rgb[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                    {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                                    {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
        for (const auto& c : rgb)
            p.entries.push_back({c[0], c[1], c[2], 0});
        return p;
    }();
    return palette;
}

const Palette& Palette256()
{
    static const Palette palette = [] {
        Palette p;
        const uint8_t steps[6] = {0, 51, 102, 153, 204, 255};
        // Blue varies fastest, so the cube colour with step indexes r, g, b lands at index 36r +
        // 6g + b. For example, (255, 0, 0) is index 180.
        for (uint8_t r : steps)
            for (uint8_t g : steps)
                for (uint8_t b : steps)
                    p.entries.push_back({r, g, b, 0});
        for (int i = 1; i <= 24; ++i) {
            const uint8_t v = static_cast<uint8_t>(10 * i);
            p.entries.push_back({v, v, v, 0});
        }
        for (const PaletteEntry& e : StandardPalette16().entries)
            p.entries.push_back(e);
        return p;
    }();
    return palette;
}

} // namespace ludexa
