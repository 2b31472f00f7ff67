// Writes the program's own resource image: a resource directory for a section
// at address 0, linked into each executable as its ".rsrc" section, where
// ResourceImage::Load("/proc/self/exe") finds it.
#include "platform/io/ByteReader.h"
#include "platform/io/File.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/pe/TemplateDll.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>

namespace {

using ludexa::pe::PendingResource;
using ludexa::pe::ResourceId;

constexpr uint16_t kLangRussian = 1049;
constexpr uint16_t kLangEnglish = 1033;
constexpr uint16_t kRtIcon = 3;
constexpr uint16_t kRtGroupIcon = 14;
constexpr int kHeaderIconSize = 32;

// The header pictograms: a shaded disc with a white symbol, which tells
// whether a point (x, y) of the 32 x 32 square is part of it.
using Shape = std::function<bool(double x, double y)>;

struct Pictogram {
    uint8_t red, green, blue; // the disc
    Shape symbol;
};

double SegmentDistance(double x, double y, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - ax - t * dx, y - ay - t * dy);
}

bool Plus(double x, double y)
{
    return (std::abs(x - 16) <= 2.5 && std::abs(y - 16) <= 9) ||
           (std::abs(y - 16) <= 2.5 && std::abs(x - 16) <= 9);
}

bool Pencil(double x, double y)
{
    // The body from the upper right down to where the point begins, then the
    // point narrowing to the lower left.
    if (SegmentDistance(x, y, 13.5, 18.5, 22, 10) <= 3)
        return true;
    const double along = ((x - 13.5) * -1 + (y - 18.5) * 1) / std::sqrt(2.0); // towards the tip
    const double across = std::abs((x - 13.5) + (y - 18.5)) / std::sqrt(2.0);
    return along >= 0 && along <= 6 && across <= 3 * (1 - along / 6);
}

bool InfoMark(double x, double y)
{
    return std::hypot(x - 16, y - 9) <= 2.4 || SegmentDistance(x, y, 16, 14, 16, 23.5) <= 2.2;
}

// One 32-bit icon image: info header (height doubled for the mask), colour
// rows bottom-up as blue, green, red, alpha, then an all-clear mask. Edges are
// smoothed by sampling each pixel 4 x 4 times.
std::vector<uint8_t> IconImage(const Pictogram& p)
{
    const int size = kHeaderIconSize;
    ludexa::ByteWriter w;
    w.u32le(40), w.u32le(uint32_t(size)), w.u32le(uint32_t(size * 2));
    w.u16le(1), w.u16le(32);
    w.zeros(24);
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x) {
            double disc = 0, mark = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
                    if (std::hypot(px - 16, py - 16) <= 15) {
                        disc += 1.0 / 16;
                        if (p.symbol(px, py))
                            mark += 1.0 / 16;
                    }
                }
            // Lit from above: lighter at the top, darker at the bottom. The
            // colour is the disc's mixed with the symbol's white; coverage is alpha.
            const double light = 1.25 - 0.45 * (y + 0.5) / size;
            const double white = disc > 0 ? mark / disc : 0;
            auto straight = [&](uint8_t c) {
                const double shaded = std::clamp(c * light, 0.0, 255.0);
                return uint8_t(std::lround(shaded * (1 - white) + 255 * white));
            };
            const uint8_t alpha = uint8_t(std::lround(disc * 255));
            w.u8(straight(p.blue)), w.u8(straight(p.green)), w.u8(straight(p.red)), w.u8(alpha);
        }
    w.zeros(size_t(size / 8) * size_t(size)); // mask rows are 4 bytes for 32 pixels
    return w.take();
}

// Every resource of the program, one line each.
std::vector<PendingResource> ProgramResources()
{
    std::vector<PendingResource> r;
    auto add = [&](ResourceId type, std::u16string name, uint16_t language,
                   std::vector<uint8_t> bytes) {
        r.push_back(
            {std::move(type), ResourceId::Name(std::move(name)), language, std::move(bytes)});
    };
    // The empty module every GDF binary is built from.
    add(ResourceId::Name(u"DATA"), u"DLL", kLangRussian, ludexa::pe::BuildTemplateDll());

    // The window's header icons, loaded by name: one 32 x 32 32-bit image each.
    const std::pair<std::u16string, Pictogram> headers[] = {
        {u"zAdd", {46, 160, 67, Plus}},
        {u"zEdit", {232, 140, 20, Pencil}},
        {u"zInfo", {30, 110, 200, InfoMark}},
    };
    uint16_t id = 1;
    for (const auto& [name, pictogram] : headers) {
        std::vector<uint8_t> image = IconImage(pictogram);
        ludexa::ByteWriter group;
        group.u16le(0), group.u16le(1), group.u16le(1);
        group.u8(kHeaderIconSize), group.u8(kHeaderIconSize), group.u8(0), group.u8(0);
        group.u16le(1), group.u16le(32), group.u32le(uint32_t(image.size())), group.u16le(id);
        r.push_back(
            {ResourceId::Number(kRtIcon), ResourceId::Number(id), kLangEnglish, std::move(image)});
        add(ResourceId::Number(kRtGroupIcon), name, kLangEnglish, group.take());
        ++id;
    }
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ludexa-resgen OUTFILE\n");
        return 2;
    }
    try {
        const auto image = ludexa::pe::BuildResourceSection(ProgramResources(), 0);
        ludexa::WriteFileAtomic(argv[1], image);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ludexa-resgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
