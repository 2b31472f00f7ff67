/*
 * Implements the Game Explorer object over two game stores, one per install scope, and the two
 * factories that create it. The class-id factory checks the class, context and interface, then
 * hands GameStoreRoot of each scope to the explicit-root factory. That factory rejects a root that
 * exists but is not a directory. The object keeps each scope's root and a store slot filled on
 * first use. Existing opens a store only when its slot is set or its database file is already
 * there, while Opened may create one, so lookups by binary or instance never create a store and
 * only AddGame's own scope can.
 */
#include "catalogue/GameUX.h"

#include "gameux/GameStore.h"
#include "gameux/GdfDocument.h"
#include "gameux/StoreRoot.h"
#include "platform/errors/Errors.h"

#include <cerrno>
#include <sys/stat.h>

namespace ludexa {
namespace {

// The Game Explorer object over the two stores, one per install scope. A
// store is opened when it is first needed, so that listing and a current-user
// registration never need the all-users store to exist.
class StoreGameExplorer : public IGameExplorer {
  public:
    StoreGameExplorer(std::filesystem::path allUsersRoot, std::filesystem::path currentUserRoot)
        : allUsersRoot_(std::move(allUsersRoot)), currentUserRoot_(std::move(currentUserRoot))
    {
    }

    // Any scope other than the two returns E_INVALIDARG before any store is touched. A binary
    // already held by the other scope's store gives S_FALSE with that store's instance. The
    // requested scope's own store is not consulted in this loop; the call goes on to its AddGame.
    HRESULT AddGame(std::u16string_view gdfBinaryPath, std::u16string_view gameInstallDirectory,
                    int32_t installScope, Guid& instanceID) override
    {
        if (installScope != kInstallScopeAllUsers && installScope != kInstallScopeCurrentUser)
            return E_INVALIDARG;
        // One GDF binary is registered once, whatever the scope.
        const std::string binary = NormalizedStorePath(gdfBinaryPath);
        for (const int32_t scope : {kInstallScopeAllUsers, kInstallScopeCurrentUser}) {
            // Existing opens nothing for a scope without a database yet, so this lookup never
            // creates a store. An existing store that fails to open is treated as absent.
            if (GameStore* store = Existing(scope); store && scope != installScope) {
                if (const auto registered = store->InstanceOf(binary)) {
                    instanceID = *registered;
                    return S_FALSE;
                }
            }
        }
        GameStore* store = nullptr;
        // Only now is the requested scope's store opened, and made if the rights allow; an open
        // failure is returned as its HRESULT.
        if (const HRESULT opened = Opened(installScope, store); Failed(opened))
            return opened;
        return store->AddGame(gdfBinaryPath, gameInstallDirectory, installScope, instanceID);
    }
    // Both mutators find the instance's store through Holding, all-users first. An instance that
    // no existing store holds gives the ERROR_FILE_NOT_FOUND HRESULT without opening or creating
    // any store.
    HRESULT RemoveGame(Guid instanceID) override
    {
        GameStore* store = Holding(instanceID);
        return store ? store->RemoveGame(instanceID)
                     : HResultFromWin32(win32::ERROR_FILE_NOT_FOUND);
    }
    HRESULT UpdateGame(Guid instanceID) override
    {
        GameStore* store = Holding(instanceID);
        return store ? store->UpdateGame(instanceID)
                     : HResultFromWin32(win32::ERROR_FILE_NOT_FOUND);
    }
    // Access means: the GDF binary reads, and the all-users store, where the
    // window registers games, may be written.
    HRESULT VerifyAccess(std::u16string_view gdfBinaryPath, bool& hasAccess) override
    {
        // Cleared first, so every failure path below leaves it false. An empty normalised path is
        // E_INVALIDARG, and an unreadable GDF binary returns the reader's HRESULT.
        hasAccess = false;
        const std::string binary = NormalizedStorePath(gdfBinaryPath);
        if (binary.empty())
            return E_INVALIDARG;
        GdfDocumentInfo info;
        if (const HRESULT read = ReadGdfDocumentInfo(binary, info); Failed(read))
            return read;
        hasAccess = CanWriteAllUsersStore();
        return S_OK;
    }

  private:
    const std::filesystem::path& RootOf(int32_t scope) const
    {
        return scope == kInstallScopeAllUsers ? allUsersRoot_ : currentUserRoot_;
    }
    // Any scope other than all-users maps to the current-user slot and root, so callers must pass
    // a checked scope.
    std::unique_ptr<GameStore>& SlotOf(int32_t scope)
    {
        return scope == kInstallScopeAllUsers ? allUsers_ : currentUser_;
    }

    // Opens (and, with the rights, creates) the store of a scope.
    HRESULT Opened(int32_t scope, GameStore*& store)
    {
        auto& slot = SlotOf(scope);
        // The slot caches the store, so it is opened once per object: the all-users store shared,
        // the current-user one private. If Open throws, the slot is never assigned, so a later
        // call tries again, and the exception becomes an HRESULT.
        try {
            if (!slot)
                slot = GameStore::Open(RootOf(scope), scope == kInstallScopeAllUsers
                                                          ? StoreSharing::Shared
                                                          : StoreSharing::Private);
            store = slot.get();
            return S_OK;
        } catch (const std::exception& e) {
            return HResultFromStoreFailure(e);
        }
    }
    // The store of a scope when it has a database already; none otherwise.
    GameStore* Existing(int32_t scope)
    {
        std::error_code ec;
        // A filled slot skips the file check. The error_code form of exists makes an unreadable
        // root count as having no database instead of throwing.
        if (!SlotOf(scope) && !std::filesystem::exists(RootOf(scope) / kGameStoreDatabase, ec))
            return nullptr;
        GameStore* store = nullptr;
        return Succeeded(Opened(scope, store)) ? store : nullptr;
    }
    GameStore* Holding(const Guid& instanceID)
    {
        for (const int32_t scope : {kInstallScopeAllUsers, kInstallScopeCurrentUser}) {
            GameStore* store = Existing(scope);
            if (store && store->Holds(instanceID))
                return store;
        }
        return nullptr;
    }

    std::filesystem::path allUsersRoot_;
    std::filesystem::path currentUserRoot_;
    std::unique_ptr<GameStore> allUsers_;
    std::unique_ptr<GameStore> currentUser_;
};

} // namespace

HRESULT CreateGameExplorerAt(const std::string& allUsersRoot, const std::string& currentUserRoot,
                             std::shared_ptr<IGameExplorer>& object)
{
    object.reset();
    try {
        // A store not made yet is fine; a path that cannot be a store is not.
        for (const auto& root : {allUsersRoot, currentUserRoot}) {
            struct stat st {};
            if (::stat(root.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
                return HResultFromWin32(win32::ERROR_DIRECTORY);
            if (::stat(root.c_str(), &st) != 0 && errno != ENOENT)
                return HResultFromWin32(Win32ErrorFromErrno(errno));
        }
        object = std::make_shared<StoreGameExplorer>(allUsersRoot, currentUserRoot);
        return S_OK;
    } catch (const std::exception& e) {
        return HResultFromStoreFailure(e);
    }
}

HRESULT CoCreateGameExplorer(const Guid& classId, uint32_t classContext, const Guid& interfaceId,
                             std::shared_ptr<IGameExplorer>& object)
{
    object.reset();
    // The context is a bit mask: 0x3 passes because it has the in-process server bit, while 0x2
    // alone does not. The class and context are checked before the interface.
    if (classId != CLSID_GameExplorer || !(classContext & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    if (interfaceId != IID_IGameExplorer)
        return E_NOINTERFACE;
    // GameStoreRoot may throw, so it sits inside the try; every failure leaves object empty, as it
    // was reset above.
    try {
        return CreateGameExplorerAt(GameStoreRoot(kInstallScopeAllUsers).string(),
                                    GameStoreRoot(kInstallScopeCurrentUser).string(), object);
    } catch (const std::exception& e) {
        return HResultFromStoreFailure(e);
    }
}

} // namespace ludexa
