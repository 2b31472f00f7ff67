/*
 * Maps the two game-task known-folder ids to the GameTasks folder of the all-users or current
 * user's store, creating it on request and reporting file errors as OLE results.
 */
#include "gameux/KnownFolder.h"

#include "gameux/GameStore.h"
#include "gameux/StoreRoot.h"
#include "platform/com/HResult.h"
#include "platform/errors/Errors.h"

namespace ludexa {

std::string GetKnownFolderPath(const Guid& folderId, uint32_t flags)
{
    if (folderId != FOLDERID_GameTasks && folderId != FOLDERID_PublicGameTasks)
        RaiseOleError(E_INVALIDARG);
    const bool allUsers = folderId == FOLDERID_PublicGameTasks;
    try {
        const auto root =
            GameStoreRoot(allUsers ? kInstallScopeAllUsers : kInstallScopeCurrentUser);
        // Without KF_FLAG_CREATE the path comes back whether or not the folder exists.
        if (flags & KF_FLAG_CREATE)
            EnsureStoreFolders(root, allUsers ? StoreSharing::Shared : StoreSharing::Private);
        return GameTasksFolderOf(root).string();
    } catch (const EOSError& e) {
        RaiseOleError(HResultFromWin32(e.ErrorCode()));
    }
}

} // namespace ludexa
