/*
 * Names the folders of the two Game Explorer stores from environment variables and creates them
 * with permissions that match who may read them. GameStoreRoot only computes a path;
 * EnsureStoreFolders makes that folder and its GameTasks folder.
 */
#include "gameux/StoreRoot.h"

#include "platform/errors/Errors.h"

#include "gameux/Elevation.h"
#include "gameux/GameStore.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace ludexa {
namespace {

const char* NonEmptyVariable(const char* name)
{
    const char* value = std::getenv(name);
    // An empty value counts as unset.
    return value && *value ? value : nullptr;
}

// mkdir -p with the given permissions for every folder it makes.
void MakeFolders(const std::filesystem::path& folder, mode_t mode)
{
    struct stat st {};
    // An existing entry ends the walk, and it must be a folder; permissions of existing folders
    // are left alone.
    if (::stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            RaiseOSError(win32::ERROR_DIRECTORY);
        return;
    }
    // Parents are made first; the walk stops at the root, whose parent path is itself.
    if (folder.has_parent_path() && folder.parent_path() != folder)
        MakeFolders(folder.parent_path(), mode);
    // EEXIST is accepted for a folder another process made between the stat and here.
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
        RaiseLastErrno();
    // The umask must not take the others' read access from the shared store.
    if (mode != 0700)
        ::chmod(folder.c_str(), mode);
}

} // namespace

std::filesystem::path GameStoreRoot(int32_t scope)
{
    const bool allUsers = scope == kInstallScopeAllUsers;
    std::filesystem::path root;
    if (const char* explicitRoot = NonEmptyVariable(kGameStoreRootVariable)) {
        root = std::filesystem::path(explicitRoot) /
               (allUsers ? kAllUsersStoreName : kCurrentUserStoreName);
    } else if (allUsers) {
        root = kSystemStoreFolder;
    } else if (const char* data = NonEmptyVariable("XDG_DATA_HOME");
               data && std::filesystem::path(data).is_absolute()) {
        // A relative XDG_DATA_HOME is invalid and ignored, as the XDG rules say.
        root = std::filesystem::path(data) / "ludexa" / "GameExplorer";
    } else if (const char* home = NonEmptyVariable("HOME")) {
        root = std::filesystem::path(home) / ".local" / "share" / "ludexa" / "GameExplorer";
    } else {
        RaiseOSError(win32::ERROR_PATH_NOT_FOUND);
    }
    std::error_code ec;
    // Normalising can leave a trailing separator, e.g. /srv/gx/../gx/ becomes /srv/gx/, which the
    // next step trims to /srv/gx; the bare root / is kept as it is.
    root = std::filesystem::absolute(root, ec).lexically_normal();
    if (ec)
        RaiseOSError(win32::ERROR_PATH_NOT_FOUND);
    if (root.has_relative_path() && root.filename().empty())
        root = root.parent_path(); // no trailing separator
    return root;
}

std::filesystem::path GameTasksFolderOf(const std::filesystem::path& root)
{
    return root / "GameTasks";
}

void EnsureStoreFolders(const std::filesystem::path& root, StoreSharing sharing)
{
    const mode_t mode = sharing == StoreSharing::Shared ? 0755 : 0700;
    MakeFolders(root, mode);
    MakeFolders(GameTasksFolderOf(root), mode);
}

bool CanWriteAllUsersStore()
{
    // Root is taken as able to write without checking the store; any failure to name or check the
    // store counts as not writable.
    if (::geteuid() == 0)
        return true;
    try {
        return CanWriteStore(GameStoreRoot(kInstallScopeAllUsers));
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace ludexa
