#pragma once

#include "gameux/Sqlite.h"
#include "gameux/StoreRoot.h"
#include "platform/com/HResult.h"
#include "platform/guid/Guid.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ludexa {

// Install scopes of the Game Explorer (GAME_INSTALL_SCOPE).
inline constexpr int32_t kInstallScopeCurrentUser = 2;
inline constexpr int32_t kInstallScopeAllUsers = 3;

// The Game Explorer store: games.db (one row per registered game instance) and
// the game-task folder under one root. Several processes may use one store at
// once: every change is one immediate transaction and connections wait for
// each other's locks.
//
// The operations answer with Windows result codes, as the Game Explorer does,
// and never raise. On any failure nothing is written.
class GameStore {
  public:
    // Creates the store's folders and database where missing (owner-only, or
    // readable by all for a shared store) and opens it. A store that cannot be
    // written is opened for reading; its changes then fail with
    // E_ACCESSDENIED. Raises EOSError when the store cannot be opened at all.
    static std::unique_ptr<GameStore> Open(const std::filesystem::path& root,
                                           StoreSharing sharing = StoreSharing::Private);

    // Whether an instance is registered in this store.
    bool Holds(const Guid& instanceID);
    // The instance registered with this GDF binary (a NormalizedStorePath), if any.
    std::optional<Guid> InstanceOf(const std::string& gdfBinaryPath);

    // Registers the game of a GDF binary. S_FALSE (with instanceID set to the
    // registered instance) when a game with the same GDF binary path, or with
    // the same gameID and install folder, is registered already. A null
    // instanceID is replaced by a new GUID.
    HRESULT AddGame(std::u16string_view gdfBinaryPath, std::u16string_view installFolder,
                    int32_t installScope, Guid& instanceID);
    // Re-reads the GDF binary of a registered instance into its row.
    HRESULT UpdateGame(const Guid& instanceID);
    // Unregisters an instance and deletes its game-task folder.
    HRESULT RemoveGame(const Guid& instanceID);
    // Whether the GDF binary may be installed: it must read as AddGame reads it.
    HRESULT VerifyAccess(std::u16string_view gdfBinaryPath, bool& hasAccess);

    const std::filesystem::path& Root() const { return root_; }

  private:
    GameStore(std::filesystem::path root, std::unique_ptr<sqlite::Database> db);

    std::filesystem::path root_;
    std::unique_ptr<sqlite::Database> db_;
};

// The file name of the database inside a store's root.
inline constexpr const char* kGameStoreDatabase = "games.db";

// Makes a path absolute and lexically normal, without a trailing separator.
// Empty when the text is empty or holds a NUL character.
std::string NormalizedStorePath(std::u16string_view path);

// The Windows result code that stands for a failure raised while using the store.
HRESULT HResultFromStoreFailure(const std::exception& failure);

} // namespace ludexa
