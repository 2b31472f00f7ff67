/*
 * Builds demo game content in memory and on disk. DemoIconFile packs two IconImage renderings of a
 * shaded disc into an icon file, and DemoCover paints striped box art. InstallDemoGame writes a
 * game folder with a stub executable, turns the icon and cover into a GDF binary through
 * TGameExplorer::CreateGDFBinary, registers the binary and adds a play task. Shade is the lighting
 * step both images share: it scales one colour channel and clamps the result to a byte.
 */
#include "ui/tools/DemoGames.h"

#include "catalogue/GdfModule.h"
#include "icons/KIcon.h"
#include "platform/errors/Errors.h"
#include "platform/graphics/Png.h"
#include "platform/io/ByteReader.h"
#include "platform/io/File.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace ludexa::demo {
namespace {

namespace fs = std::filesystem;

uint8_t Shade(uint8_t c, double factor)
{
    return uint8_t(std::clamp(c * factor, 0.0, 255.0));
}

// One 32-bit icon image: info header (height doubled for the mask), colour
// rows bottom-up as blue, green, red, alpha, then an all-clear mask.
std::vector<uint8_t> IconImage(Color color, int size)
{
    ByteWriter w;
    // Header size 40, then width, then a height of twice the size because the image holds both the
    // colour rows and the mask; size 16 gives 16 and 32.
    w.u32le(40), w.u32le(uint32_t(size)), w.u32le(uint32_t(size * 2));
    // One plane, 32 bits per pixel.
    w.u16le(1), w.u16le(32);
    // The six remaining 4-byte header fields (compression, sizes, resolutions, colour counts) stay
    // zero.
    w.zeros(24);
    // r is both the disc's centre in pixel coordinates and its radius; for size 16 it is 7.5,
    // midway between pixels 7 and 8.
    const double r = size / 2.0 - 0.5;
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x) {
            const double dx = x - r, dy = y - r, d = std::sqrt(dx * dx + dy * dy);
            // Alpha ramps over one pixel at the rim: it is 1 where d <= r - 0.5 and 0 where d >= r
            // + 0.5, which smooths the edge.
            const double alpha = std::clamp(r + 0.5 - d, 0.0, 1.0);
            // For size 16, light runs from 1.35 at y = 0 down to 0.7875 at y = 15, the row written
            // first.
            const double light = 1.35 - 0.6 * y / size; // lit from above
            w.u8(Shade(BlueOf(color), light));
            w.u8(Shade(GreenOf(color), light));
            w.u8(Shade(RedOf(color), light));
            w.u8(uint8_t(alpha * 255));
        }
    // The 1-bit mask: each row is padded to a 4-byte boundary, (size + 31) / 32 * 4 bytes, which
    // is 4 bytes per row for both 16 and 32.
    w.zeros(size_t((size + 31) / 32 * 4) * size_t(size));
    return w.take();
}

} // namespace

std::vector<uint8_t> DemoIconFile(Color color)
{
    const std::vector<std::vector<uint8_t>> images = {IconImage(color, 16), IconImage(color, 32)};
    ByteWriter w;
    // Directory header: reserved 0, type 1, then the image count.
    w.u16le(0), w.u16le(1), w.u16le(uint16_t(images.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image, so 6 + 16 * 2 =
    // 38 for the first image; each later offset adds the previous image's length.
    uint32_t offset = uint32_t(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        // The sizes must follow the order in which images was built: index 0 is 16 and index 1 is
        // 32.
        const uint8_t size = i == 0 ? 16 : 32;
        // Width, height, colour count 0, reserved 0, planes 1, 32 bits per pixel.
        w.u8(size), w.u8(size), w.u8(0), w.u8(0), w.u16le(1), w.u16le(32);
        w.u32le(uint32_t(images[i].size())), w.u32le(offset);
        offset += uint32_t(images[i].size());
    }
    // The images follow in entry order, so the offsets computed above point at them.
    for (const auto& image : images)
        w.bytes(image);
    return w.take();
}

Bitmap DemoCover(Color color, int width, int height)
{
    Bitmap cover(width, height, BitmapFormat::Bits24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Brightness falls from 1.3 on the top row to about 0.5 on the bottom row.
            const double light = 1.3 - 0.8 * y / height;
            // Diagonal bands 24 pixels wide along x + y; every other band is dimmed to 85%.
            const bool stripe = ((x + y) / 24) % 2 == 0;
            const double f = stripe ? light : light * 0.85;
            cover.SetPixel(x, y,
                           MakeColor(Shade(RedOf(color), f), Shade(GreenOf(color), f),
                                     Shade(BlueOf(color), f)));
        }
    return cover;
}

fs::path InstallDemoGame(TGameExplorer& explorer, const fs::path& gamesFolder, const DemoGame& game)
{
    fs::path folder;
    // Tries the plain name, then "name 1", "name 2" and so on; create_directories returns false
    // when the folder already exists, so the loop stops at the first new folder.
    for (int n = 0;; ++n) {
        folder = gamesFolder / (game.name + (n ? " " + std::to_string(n) : std::string()));
        if (fs::create_directories(folder))
            break;
    }
    const fs::path exe = folder / "game.exe";
    // A placeholder executable; its path goes to CreateGDFBinary and to the play task.
    std::ofstream(exe) << "#!/bin/sh\n";

    TKIcon icon;
    icon.LoadFromStream(DemoIconFile(game.color));
    Picture cover;
    cover.SetGraphic(std::make_unique<PngGraphic>(DemoCover(game.color, 300, 400)));

    TGameDefinition definition;
    definition.Name = game.name;
    definition.Description = game.description;
    definition.Genres = JoinCommaText(game.genres);
    definition.SavedGames = game.savedGames;
    // Each pair becomes "name=link", and the items are joined into one comma text.
    auto people = [](const std::vector<std::pair<std::string, std::string>>& list) {
        std::vector<std::string> items;
        for (const auto& [name, link] : list)
            items.push_back(name + "=" + link);
        return JoinCommaText(items);
    };
    definition.Developers = people(game.developers);
    definition.Publishers = people(game.publishers);
    const fs::path binary = folder / game.binaryName;
    if (!TGameExplorer::CreateGDFBinary(exe.string(), binary.string(), definition, &cover, &icon))
        throw Exception("Could not write the GDF binary '" + binary.string() + "'.");
    if (!explorer.InstallGame(Utf8ToUtf16(binary.string()), Utf8ToUtf16(folder.string()), 3))
        throw Exception("Could not register '" + game.name + "'.");
    // LastInstanceID is read right after InstallGame, so the play task is attached to the game
    // just registered.
    explorer.CreatePlayTask(explorer.LastInstanceID(), game.name, exe.string(), folder.string());
    return binary;
}

} // namespace ludexa::demo
