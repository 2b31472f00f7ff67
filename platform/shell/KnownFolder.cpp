/*
 * Resolves the game tasks folder under the game store root, creating the store folders first when
 * asked, and raises any other folder id or OS failure as an OLE error.
 */
#include "platform/shell/KnownFolder.h"

#include "platform/com/HResult.h"
#include "platform/errors/Errors.h"
#include "platform/gameux/StoreRoot.h"

namespace ludexa {

std::string GetKnownFolderPath(const Guid& folderId, uint32_t flags)
{
    if (folderId != FOLDERID_GameTasks)
        RaiseOleError(E_INVALIDARG);
    try {
        const auto root = GameStoreRoot();
        if (flags & KF_FLAG_CREATE)
            EnsureStoreFolders(root);
        return GameTasksFolderOf(root).string();
    } catch (const EOSError& e) {
        // The Win32 code of the EOSError is turned into its HRESULT; other exception types are not
        // caught here.
        RaiseOleError(HResultFromWin32(e.ErrorCode()));
    }
}

} // namespace ludexa
