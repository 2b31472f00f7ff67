#pragma once

#include <filesystem>

namespace ludexa {

// The environment variable that names the Game Explorer store's folder.
inline constexpr const char* kGameStoreRootVariable = "LUDEXA_GAMEUX_ROOT";

// The store's folder: $LUDEXA_GAMEUX_ROOT when set, otherwise
// $XDG_DATA_HOME/ludexa/GameExplorer, otherwise ~/.local/share/ludexa/GameExplorer.
// The result is absolute. Raises EOSError 3 when no folder can be named.
std::filesystem::path GameStoreRoot();

// The game-task folder of a store: <root>/GameTasks.
std::filesystem::path GameTasksFolderOf(const std::filesystem::path& root);

// Creates the store's folder and its game-task folder where missing, owner-only
// (0700). Raises EOSError when a folder cannot be made or is not a folder.
void EnsureStoreFolders(const std::filesystem::path& root);

} // namespace ludexa
