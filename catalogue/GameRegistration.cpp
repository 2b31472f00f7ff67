/*
 * Runs the install, update and remove flows against a TGameExplorer and reports each outcome as a
 * RegistrationResult, built by Failure or set to Done. Each flow checks its input first, then
 * takes a FolderLock on the game folder (remove goes on without one) and clears leftovers of
 * killed runs. Install and update write the GDF binary before asking the Game Explorer and undo
 * their own file change when it refuses; remove asks first and deletes afterwards. Because a
 * successful explorer change rebuilds the list, TGameInfo pointers are found again after locking
 * and their values copied before such a change.
 */
#include "catalogue/GameRegistration.h"

#include "catalogue/GdfModule.h"
#include "gameux/StoreRoot.h"
#include "icons/ExIcon.h"
#include "icons/KIcon.h"
#include "platform/errors/Errors.h"
#include "platform/io/File.h"
#include "platform/io/SafeCreate.h"
#include "platform/text/Text.h"
#include "resources/ResourceGraphics.h"

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace ludexa {
namespace {

namespace fs = std::filesystem;

// Install always writes this name into the game folder; replace_extension turns it into the update
// backup GDF.ldxbak beside it.
constexpr const char* kGdfFileName = "GDF.dll";
constexpr const char* kBackupExtension = ".ldxbak";

std::string Quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// Instance stays all zero in every failure built here; only the Done results fill it.
RegistrationResult Failure(RegistrationStatus status, std::string cause, std::string message = {})
{
    RegistrationResult r;
    r.Status = status;
    r.Cause = std::move(cause);
    r.Message = std::move(message);
    return r;
}

// Takes the folder's lock for this flow; a folder that cannot be locked is
// the flow's result.
std::optional<RegistrationResult> LockFolder(std::optional<FolderLock>& lock,
                                             const fs::path& folder)
{
    // The lock lives in the caller's optional, so the folder stays locked until the caller's flow
    // returns.
    try {
        lock.emplace(folder);
        return std::nullopt;
    } catch (const std::exception& e) {
        return Failure(RegistrationStatus::Invalid,
                       "Cannot use the folder " + Quoted(folder) + ": " + e.what());
    }
}

// Paths are bytes here, but the Game Explorer keeps them as text.
bool IsUtf8(const std::string& text)
{
    // A text counts as UTF-8 only when converting it to UTF-16 and back gives the same bytes.
    return Utf16ToUtf8(Utf8ToUtf16(text)) == text;
}

std::string NotUtf8(const fs::path& path)
{
    return Quoted(path) + " is not valid UTF-8: the Game Explorer keeps paths as text, so a "
                          "folder or file name must be UTF-8. Rename it.";
}

// The cast prints negative codes as eight hex digits: E_FAIL gives "0x80004005", followed by the
// system text when HResultMessage has one.
std::string ResultText(HRESULT result)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
    const std::string text = HResultMessage(result);
    return text.empty() ? std::string(code) : std::string(code) + " " + text;
}

mode_t NewFileMode()
{
    // umask can only be read by setting it, so it is set to 0 and restored at once; with a umask
    // of 022 the result is 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A file as it is now, without following a symbolic link.
bool Exists(const fs::path& path)
{
    struct stat st {};
    // lstat counts a symbolic link as present even when its target is missing.
    return ::lstat(path.c_str(), &st) == 0;
}

// Checks the executable: given, a file, and made absolute.
std::optional<std::string> CheckedExecutable(const std::string& exe, std::string& cause)
{
    // The UTF-8 check runs before the existence check, so a badly named file gets the rename
    // advice instead of "is not a file"; a relative path resolves against the current folder.
    if (exe.empty()) {
        cause = "Please select game application: no executable is given.";
        return std::nullopt;
    }
    std::error_code ec;
    const fs::path full = fs::absolute(exe, ec).lexically_normal();
    if (!IsUtf8(full.string())) {
        cause = NotUtf8(full);
        return std::nullopt;
    }
    if (ec || !fs::is_regular_file(full, ec)) {
        cause = "Please select game application: " + Quoted(full) + " is not a file.";
        return std::nullopt;
    }
    return full.string();
}

// Removes what killed runs leave in a game folder: the atomic writes'
// temporaries and a backup of an update that never finished. The folder is
// locked, so no other run is using them. A backup that is not a plain file
// (a planted symbolic link) is left alone and makes the caller refuse.
void CleanUp(const fs::path& folder, const fs::path& backup)
{
    // Runs under the caller's folder lock, so no temporary or backup removed here belongs to a
    // live run.
    RemoveStaleTemporaries(folder / kGdfFileName);
    struct stat st {};
    if (::lstat(backup.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(backup.c_str());
}

// Used only for messages; it falls back to the bare "Play.lnk" when the instance is not listed or
// its game-task folder cannot be named.
std::string PlayShortcutPath(const TGameExplorer& explorer, const Guid& instance)
{
    for (int i = 0; i < explorer.Count(); ++i) {
        const TGameInfo* game = explorer.Game(i);
        if (game->InstanceID == GuidToString(instance)) {
            try {
                return (fs::path(GameTasksFolder(game->InstallScope)) / game->InstanceID /
                        "PlayTasks" / "0" / "Play.lnk")
                    .string();
            } catch (const std::exception&) {
                break;
            }
        }
    }
    return "Play.lnk";
}

const TGameInfo* FindGame(const TGameExplorer& explorer, const Guid& instance)
{
    for (int i = 0; i < explorer.Count(); ++i) {
        const TGameInfo* game = explorer.Game(i);
        // Compares parsed GUIDs, while PlayShortcutPath compares the text form of the instance.
        if (GuidFromString(game->InstanceID) == instance)
            return game;
    }
    return nullptr;
}

RegistrationResult NotRegistered(const Guid& instance)
{
    return Failure(RegistrationStatus::NotFound,
                   "No registered game has the instance " + GuidToString(instance) + ".");
}

// Takes icon index 0 of the module; failures pass to the caller, which treats them as a binary
// without an icon group.
std::unique_ptr<Graphic> IconOfModule(const std::string& path)
{
    auto icon = std::make_unique<TKIcon>();
    icon->LoadFromModule(path, 0);
    return icon;
}

} // namespace

std::unique_ptr<Graphic> LoadGameIcon(const std::string& path)
{
    // Icons load as TExIcon so that every image, the 256-pixel PNG ones too,
    // reaches the GDF binary's icon group byte for byte.
    const std::string ext = fs::path(path).extension().string();
    // The extension test ignores case, so "GAME.ICO" is read as an icon file; any other extension
    // is loaded as a module.
    const bool iconFile = SameTextIgnoringCase(ext, std::string_view(".ico")) ||
                          SameTextIgnoringCase(ext, std::string_view(".cur"));
    auto icon = std::make_unique<TExIcon>();
    bool cursor = false;
    try {
        if (iconFile) {
            const std::vector<uint8_t> bytes = ReadFileBytes(path);
            // Icon and cursor files share one header; its type word says which.
            cursor = bytes.size() >= 4 && bytes[2] == 2 && bytes[3] == 0;
            if (!cursor)
                icon->LoadFromStream(bytes);
        } else {
            LoadIconFromModule(path, *icon);
        }
    } catch (const std::exception& e) {
        throw Exception("Cannot use " + Quoted(path) + " as the icon: " + e.what());
    }
    // Checked after the try so this message is not wrapped into "Cannot use".
    if (cursor)
        throw Exception(Quoted(path) + " is a cursor, not an icon. Give an icon file (.ico) or a "
                                       "module with an icon group.");
    return icon;
}

RegistrationResult InstallGame(TGameExplorer& explorer, const GameValues& values,
                               const GameFiles& files, int32_t scope)
{
    // All checks up to the rights test run before the lock and before any write, so Invalid and
    // NoRights results leave the disk untouched.
    if (values.Name.empty())
        return Failure(RegistrationStatus::Invalid, "Please enter game name.");
    std::string cause;
    const auto exe = CheckedExecutable(files.Executable, cause);
    if (!exe)
        return Failure(RegistrationStatus::Invalid, cause);
    if (files.Folder.empty())
        return Failure(RegistrationStatus::Invalid,
                       "Please select game folder: no folder is given.");
    std::error_code ec;
    const fs::path folder = fs::absolute(files.Folder, ec).lexically_normal();
    if (!IsUtf8(folder.string()))
        return Failure(RegistrationStatus::Invalid, NotUtf8(folder));
    if (ec || !fs::is_directory(folder, ec))
        return Failure(RegistrationStatus::Invalid,
                       "Please select game folder: " + Quoted(folder) + " is not a folder.");
    // GIS_ALL_USERS is 3 and GIS_CURRENT_USER is 2, as the message tells the user.
    if (scope != GIS_ALL_USERS && scope != GIS_CURRENT_USER)
        return Failure(RegistrationStatus::Invalid,
                       "The install scope must be 3 (all users) or 2 (the current user).");
    if (scope == GIS_ALL_USERS && !CanWriteAllUsersStore())
        return Failure(RegistrationStatus::NoRights,
                       "Registering a game for all users needs the right to write the all-users "
                       "Game Explorer store " +
                           Quoted(GameStoreRoot(GIS_ALL_USERS)) + ".");

    // One flow at a time in a folder: the check for GDF.dll and its creation
    // are then one step for every run of this program.
    std::optional<FolderLock> lock;
    if (auto failed = LockFolder(lock, folder))
        return *failed;
    const fs::path target = folder / kGdfFileName;
    // Leftovers are removed before the existence test, so temporaries of a killed run do not stay
    // behind in the folder.
    CleanUp(folder, fs::path(target).replace_extension(kBackupExtension));
    // Any entry named GDF.dll, a dangling link included, stops the install, because an existing
    // binary is never replaced.
    if (Exists(target))
        return Failure(RegistrationStatus::Invalid,
                       Quoted(target) + " already exists; it may be the GDF binary of a registered "
                                        "game. Update that game, or remove the file first.");
    try {
        // OnlyExisting writes a user-given saved-games folder only when it exists; WriteNewFile
        // creates a file that did not exist under the lock.
        const auto bytes = BuildGdfBinary(*exe, kGdfFileName, values, SavedGamesRule::OnlyExisting,
                                          files.Cover, files.Icon);
        WriteNewFile(target, bytes, NewFileMode());
    } catch (const std::exception& e) {
        return Failure(RegistrationStatus::BuildFailed,
                       "Could not write the GDF binary " + Quoted(target) + ": " + e.what());
    }

    const std::string failedMessage = "Error during install '" + values.Name + "'.";
    // Both paths passed the UTF-8 check, so the UTF-16 conversion carries them unchanged.
    if (!explorer.InstallGame(Utf8ToUtf16(target.string()), Utf8ToUtf16(folder.string()), scope)) {
        const HRESULT result = explorer.LastResult();
        ::unlink(target.c_str()); // created above by this run
        // S_FALSE means the binary is registered already; in both failure cases the file this run
        // made has just been deleted.
        if (result == S_FALSE)
            return Failure(RegistrationStatus::AlreadyInstalled,
                           "The Game Explorer has " + Quoted(target) + " registered already.",
                           failedMessage);
        return Failure(RegistrationStatus::Refused,
                       "The Game Explorer refused " + Quoted(target) + ": " + ResultText(result),
                       failedMessage);
    }
    // LastInstanceID is valid here only because InstallGame returned true.
    const Guid instance = explorer.LastInstanceID();
    if (const HRESULT shortcut =
            explorer.CreatePlayTask(instance, values.Name, *exe, folder.string());
        Failed(shortcut)) {
        std::string undone = "the registration was undone";
        // The binary is deleted only when the registration is gone; a game that stays registered
        // keeps the file its entry points to.
        if (explorer.RemoveGame(instance))
            ::unlink(target.c_str());
        else
            undone = "the game stays registered as " + GuidToString(instance) + " with " +
                     Quoted(target);
        return Failure(RegistrationStatus::Incomplete,
                       "Could not write the play shortcut " +
                           Quoted(PlayShortcutPath(explorer, instance)) + ": " +
                           ResultText(shortcut) + "; " + undone + ".",
                       failedMessage);
    }
    RegistrationResult done;
    done.Status = RegistrationStatus::Done;
    done.Message = "Game '" + values.Name + "' successfully installed.";
    done.Instance = instance;
    return done;
}

RegistrationResult UpdateGame(TGameExplorer& explorer, const Guid& instance,
                              const GameChanges& changes)
{
    // Looked up before locking only to learn which folder to lock; the entry is checked again once
    // the lock is held.
    const TGameInfo* game = FindGame(explorer, instance);
    if (!game)
        return NotRegistered(instance);
    const fs::path target = game->GDFBinaryPath;
    const fs::path folder = target.parent_path();
    const fs::path backup = fs::path(target).replace_extension(kBackupExtension);

    std::optional<FolderLock> lock;
    if (auto failed = LockFolder(lock, folder))
        return *failed;
    // Another run may have removed or changed the game while this one waited.
    explorer.Refresh();
    game = FindGame(explorer, instance);
    // A binary moved to another path while this run waited counts as not registered, so the wrong
    // folder is never changed.
    if (!game || game->GDFBinaryPath != target.string())
        return NotRegistered(instance);
    CleanUp(folder, backup);

    GdfDeclaration current;
    try {
        // A binary whose declaration cannot be read stops the update before any backup or write.
        current = ReadGdfDeclaration(target);
    } catch (const std::exception& e) {
        return Failure(RegistrationStatus::Invalid, e.what());
    }

    // What is not changed stays exactly as the document has it.
    GameValues values{current.GameID,
                      changes.Name.value_or(current.Name),
                      changes.Description.value_or(current.Description.value_or("")),
                      changes.Genres.value_or(current.Genres),
                      changes.SavedGames.value_or(current.SavedGames),
                      changes.Developers.value_or(current.Developers),
                      changes.Publishers.value_or(current.Publishers)};
    // The name can be emptied only by a change, since the kept one comes from the declaration.
    if (values.Name.empty())
        return Failure(RegistrationStatus::Invalid, "Please enter game name.");
    // A changed saved-games folder must exist here; one kept from the document is written back as
    // it was, even when it does not exist.
    const SavedGamesRule savedGames =
        changes.SavedGames ? SavedGamesRule::OnlyExisting : SavedGamesRule::AsGiven;

    std::string cause;
    // Without a given executable the first play task's target is used; an empty one then gets its
    // own message, while an explicitly empty one falls to CheckedExecutable.
    std::string givenExe = changes.Executable.value_or(game->GetApplicationPath());
    if (givenExe.empty() && !changes.Executable)
        return Failure(RegistrationStatus::Invalid,
                       "The game's play shortcut is missing, so its executable is not known. "
                       "Please select game application.");
    const auto exe = CheckedExecutable(givenExe, cause);
    if (!exe)
        return Failure(RegistrationStatus::Invalid, cause);

    std::unique_ptr<Graphic> keptIcon;
    const Graphic* icon = nullptr;
    // A given icon, nullptr included, wins; otherwise the current binary's icon is carried over,
    // and a failed read leaves the new binary without one.
    if (changes.Icon) {
        icon = *changes.Icon;
    } else {
        try {
            keptIcon = IconOfModule(target.string());
            icon = keptIcon.get();
        } catch (const std::exception&) {
            // a GDF binary without an icon group keeps having none
        }
    }
    Picture keptCover;
    const Picture* cover = nullptr;
    if (changes.Cover) {
        cover = *changes.Cover;
    } else {
        // Unlike the icon, a thumbnail that fails to load stops the update; keptCover must outlive
        // the build because cover points into it.
        try {
            game->LoadThumbnail(&keptCover);
            cover = &keptCover;
        } catch (const std::exception& e) {
            return Failure(RegistrationStatus::Invalid,
                           "Cannot read the box art of " + Quoted(target) + ": " + e.what());
        }
    }

    // The backup: the previous binary, byte for byte, in a file this run creates.
    try {
        struct stat st {};
        // stat follows links, and st_mode & 07777 keeps only the permission bits, so the backup,
        // and a binary renamed back from it, keep the old permissions.
        if (::stat(target.c_str(), &st) != 0)
            RaiseLastErrno();
        WriteNewFile(backup, ReadFileBytes(target), st.st_mode & 07777);
    } catch (const std::exception& e) {
        return Failure(RegistrationStatus::BuildFailed, "Could not write the backup " +
                                                            Quoted(backup) + ": " + e.what() +
                                                            " The GDF binary is unchanged.");
    }
    try {
        const auto bytes =
            BuildGdfBinary(*exe, target.filename().string(), values, savedGames, cover, icon);
        // The target is replaced only by a complete file, so a failed build leaves the previous
        // binary as it was.
        WriteFileAtomic(target, bytes);
    } catch (const std::exception& e) {
        // The atomic write left the previous binary in place: nothing to restore.
        ::unlink(backup.c_str());
        return Failure(RegistrationStatus::BuildFailed, "Could not write the GDF binary " +
                                                            Quoted(target) + ": " + e.what() +
                                                            " The previous one is unchanged.");
    }

    const std::string name = values.Name;
    if (!explorer.UpdateGame(instance)) {
        const HRESULT result = explorer.LastResult();
        std::string restored = "the previous GDF binary is back in place";
        // The backup sits in the same folder, so rename swaps it back over the new binary in one
        // step.
        if (::rename(backup.c_str(), target.c_str()) != 0)
            restored = "the previous GDF binary could not be put back; it is " + Quoted(backup);
        return Failure(RegistrationStatus::Refused,
                       "The Game Explorer refused " + Quoted(target) + ": " + ResultText(result) +
                           "; " + restored + ".",
                       "Error during update information about '" + name + "'.");
    }
    ::unlink(backup.c_str());
    // The registration already accepted the new binary, so a shortcut failure is reported as
    // Incomplete with no window message and nothing is undone.
    if (const HRESULT shortcut = explorer.UpdatePlayTask(instance, name, *exe, folder.string());
        Failed(shortcut))
        return Failure(RegistrationStatus::Incomplete,
                       "The game was updated, but its play shortcut " +
                           Quoted(PlayShortcutPath(explorer, instance)) +
                           " could not be written: " + ResultText(shortcut) + ".");
    RegistrationResult done;
    done.Status = RegistrationStatus::Done;
    done.Message = "Information about '" + name + "' updated successfully.";
    done.Instance = instance;
    return done;
}

RegistrationResult RemoveGame(TGameExplorer& explorer, const Guid& instance)
{
    const TGameInfo* game = FindGame(explorer, instance);
    if (!game)
        return NotRegistered(instance);
    const fs::path target = game->GDFBinaryPath;
    const fs::path folder = target.parent_path();
    // Taken when the folder is there; a game whose folder is gone is still removed.
    std::optional<FolderLock> lock;
    try {
        // A folder that cannot be locked does not stop the removal; the flow then goes on unlocked
        // and skips the clean-up.
        lock.emplace(folder);
    } catch (const std::exception&) {
    }
    explorer.Refresh();
    game = FindGame(explorer, instance);
    if (!game)
        return NotRegistered(instance);
    // Copied because a successful RemoveGame rebuilds the list and invalidates game.
    const std::string name = game->Name;
    if (!explorer.RemoveGame(instance))
        return Failure(RegistrationStatus::Refused,
                       "The Game Explorer refused to remove " + GuidToString(instance) + ": " +
                           ResultText(explorer.LastResult()) + ".",
                       "Error during removing '" + name + "'.");
    // Leftovers are removed only under the lock, where no other run can be using them.
    if (lock)
        CleanUp(folder, fs::path(target).replace_extension(kBackupExtension));
    // A binary that is already gone counts as deleted.
    if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
        // errno is saved before the strings are built, since building them could change it.
        const int err = errno;
        return Failure(RegistrationStatus::Incomplete,
                       "The game was removed, but its GDF binary " + Quoted(target) +
                           " could not be deleted: " + EOSError(Win32ErrorFromErrno(err)).what());
    }
    RegistrationResult done;
    done.Status = RegistrationStatus::Done;
    done.Message = "Game '" + name + "' removed successfully.";
    done.Instance = instance;
    return done;
}

} // namespace ludexa
