#pragma once

#include <cstdint>
#include <filesystem>

namespace ludexa {

// The environment variable that, when set, holds both stores below it.
inline constexpr const char* kGameStoreRootVariable = "LUDEXA_GAMEUX_ROOT";

// Folder names of the two stores below $LUDEXA_GAMEUX_ROOT.
inline constexpr const char* kAllUsersStoreName = "all-users";
inline constexpr const char* kCurrentUserStoreName = "user";

// The all-users store's folder when no LUDEXA_GAMEUX_ROOT is set.
inline constexpr const char* kSystemStoreFolder = "/var/lib/ludexa/GameExplorer";

// The folder of the store of an install scope:
//   scope 3 (all users): $LUDEXA_GAMEUX_ROOT/all-users, else /var/lib/ludexa/GameExplorer;
//   any other scope (the current user): $LUDEXA_GAMEUX_ROOT/user, else
//   $XDG_DATA_HOME/ludexa/GameExplorer, else ~/.local/share/ludexa/GameExplorer.
// The result is absolute. Raises EOSError 3 when no folder can be named.
std::filesystem::path GameStoreRoot(int32_t scope);

// The game-task folder of a store: <root>/GameTasks.
std::filesystem::path GameTasksFolderOf(const std::filesystem::path& root);

// Who may read a store: the all-users store is read by every user (folders
// 0755, database 0644) and written by root only; a user's store is owner-only
// (0700, 0600).
enum class StoreSharing { Private, Shared };

// Creates the store's folder and its game-task folder where missing, with the
// permissions of its sharing. Raises EOSError when a folder cannot be made or
// is not a folder.
void EnsureStoreFolders(const std::filesystem::path& root,
                        StoreSharing sharing = StoreSharing::Private);

// Whether this process may write the all-users store: it runs as root or may
// create or change that store. This is what "elevated" means here.
bool CanWriteAllUsersStore();

} // namespace ludexa
