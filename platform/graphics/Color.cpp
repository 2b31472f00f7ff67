#include "platform/graphics/Color.h"

namespace ludexa {

int Palette::NearestIndex(uint8_t red, uint8_t green, uint8_t blue) const
{
    int best = 0;
    int bestDistance = 0x7FFFFFFF;
    for (size_t i = 0; i < entries.size(); ++i) {
        const int dr = int(entries[i].red) - red;
        const int dg = int(entries[i].green) - green;
        const int db = int(entries[i].blue) - blue;
        const int distance = dr * dr + dg * dg + db * db;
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

} // namespace ludexa
