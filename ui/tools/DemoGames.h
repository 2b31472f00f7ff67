#pragma once

// Demo games for the window's tests, screenshots and benchmark: real GDF
// binaries written by our own builder (with an icon and box art) and
// registered in the Game Explorer store in use.

#include "catalogue/GameExplorer.h"
#include "platform/graphics/Bitmap.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ludexa::demo {

struct DemoGame {
    std::string name;
    std::string description;
    std::vector<std::string> genres;
    Color color = MakeColor(40, 110, 190);
    std::string binaryName = "GDF.dll"; // the GDF binary's file name in the game folder
    std::vector<std::pair<std::string, std::string>> developers = {}; // name, link
    std::vector<std::pair<std::string, std::string>> publishers = {};
    std::string savedGames = {}; // a folder; written only when it exists
};

// Icon file bytes: a 16 x 16 and a 32 x 32 image with alpha, a disc in `color`.
std::vector<uint8_t> DemoIconFile(Color color);
// Box art of width x height in `color`.
Bitmap DemoCover(Color color, int width, int height);

// Writes the game's folder below `gamesFolder` (named after the game and a
// number, so equal names get their own folders), builds its GDF binary and
// registers it. Returns the GDF binary's path. Raises Exception on failure.
std::filesystem::path InstallDemoGame(TGameExplorer& explorer,
                                      const std::filesystem::path& gamesFolder,
                                      const DemoGame& game);

} // namespace ludexa::demo
