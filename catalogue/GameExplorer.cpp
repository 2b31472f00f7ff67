/*
 * Keeps a catalogue of registered games, read from a WMI query, and manages the play-task
 * shortcuts each game has on disk. Refresh rebuilds the whole list from the query table, and each
 * entry loads its play tasks from its scope's task folder when its instance id is set. Install,
 * update and remove go through CallExplorer to the explorer object and rebuild the list only on
 * S_OK, which frees every TGameInfo that Game handed out earlier. CreatePlayTask and
 * UpdatePlayTask write the one primary shortcut, Play.lnk in task folder "0", and then reload that
 * game's tasks.
 */
#include "catalogue/GameExplorer.h"

#include "gameux/KnownFolder.h"
#include "gameux/WmiQuery.h"
#include "platform/errors/Errors.h"
#include "platform/messages/MessageBoxes.h"
#include "platform/shell/ShellLink.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <limits>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace ludexa {
namespace {

// Folders whose name is not a decimal number get this number, so their tasks sort after those of
// any folder numbered below it.
constexpr int32_t kUnnumberedTask = 255;
constexpr const char* kPrimaryTaskFolder = "0";
constexpr const char* kPrimaryTaskLink = "Play.lnk";

// A file (not a folder) is at the path.
bool FileExists(const fs::path& path)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a file counts and a broken link does not.
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A shortcut name made from a game name must stay inside its folder.
bool IsPlainFileName(const std::string& name)
{
    // The explicit length 2 keeps the NUL in the rejected set; a bare "/\0" literal would end
    // before it.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

bool HasLinkExtension(const std::string& name)
{
    // Compares the last four characters without case, so "Play.LNK" is listed; names shorter than
    // four characters never match.
    return name.size() >= 4 && SameTextIgnoringCase(std::string_view(name).substr(name.size() - 4),
                                                    std::string_view(".lnk"));
}

// The names in a folder that do not begin with "." (which also covers the
// hidden entries: hidden and system attributes have no other form here), in
// name order so that tasks with equal numbers keep a stable order.
std::vector<std::string> VisibleNames(const fs::path& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str()); // a missing folder or a file: nothing to list
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '\0' && entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    // Byte order, so "10" comes before "9"; LoadPlayTasks reorders by number afterwards.
    std::sort(names.begin(), names.end());
    return names;
}

fs::path PlayTasksFolderOf(int32_t scope, const std::string& instanceText)
{
    return fs::path(GameTasksFolder(scope)) / instanceText / "PlayTasks";
}

HRESULT FromErrorCode(const std::error_code& ec)
{
    // A clear error code gives S_OK; otherwise its value is taken as an errno and mapped through a
    // Win32 code to an HRESULT.
    return ec ? HResultFromWin32(Win32ErrorFromErrno(ec.value())) : S_OK;
}

} // namespace

std::string GameTasksFolder(int32_t scope)
{
    // Only the all-users scope uses the public folder; every other scope value uses the per-user
    // one.
    return GetKnownFolderPath(scope == GIS_ALL_USERS ? FOLDERID_PublicGameTasks
                                                     : FOLDERID_GameTasks,
                              KF_FLAG_DONT_UNEXPAND | KF_FLAG_DEFAULT_PATH);
}

int32_t DecimalOrDefault(std::string_view text, int32_t fallback)
{
    // Accepts an optional sign followed by digits only: "+7" gives 7, while "", "-", " 7" and
    // "12a" give the fallback.
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        i = 1;
    if (i == text.size())
        return fallback;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return fallback;
        value = value * 10 + (text[i] - '0');
        // One above INT32_MAX is let through so that "-2147483648" parses; checking after each
        // digit also keeps the int64 from overflowing.
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1)
            return fallback;
    }
    value = negative ? -value : value;
    // Rejects the positive 2147483648 that the digit loop allowed.
    if (value > std::numeric_limits<int32_t>::max())
        return fallback;
    return static_cast<int32_t>(value);
}

// ---------------------------------------------------------------------------
// Play tasks

TPlayTask::TPlayTask(const std::string& linkPath, int32_t number)
    : Number(number), LinkPath(linkPath)
{
    // A missing file leaves Name and Target empty while the number and path are kept.
    if (!FileExists(LinkPath))
        return;
    ShellLinkRecord link;
    ResolveShellLink(LinkPath, link); // a shortcut that does not read leaves the target empty
    Name = fs::path(LinkPath).stem().string();
    Target = link.Target;
}

void TGameInfo::LoadPlayTasks()
{
    const std::string tasksFolder = GameTasksFolder(InstallScope);
    // Cleared before the check, so an instance id that is not a GUID leaves no tasks.
    PlayTasks.clear();
    // The instance id comes from the store: only a GUID may become part of a path.
    if (!IsGuidText(InstanceID))
        return;
    const fs::path base = fs::path(tasksFolder) / InstanceID / "PlayTasks";
    for (const std::string& folder : VisibleNames(base)) {
        // Folder "0" gives task number 0, and "Extra" gives 255.
        const int32_t number = DecimalOrDefault(folder, kUnnumberedTask);
        for (const std::string& file : VisibleNames(base / folder)) {
            if (HasLinkExtension(file))
                PlayTasks.emplace_back((base / folder / file).string(), number);
        }
    }
    // Stable, so tasks of equal number keep the name order: folders "10" and "9" end up as 9 then
    // 10, and the links within one folder stay sorted.
    std::stable_sort(PlayTasks.begin(), PlayTasks.end(),
                     [](const TPlayTask& a, const TPlayTask& b) { return a.Number < b.Number; });
}

void TGameInfo::SetInstanceID(const std::string& text)
{
    InstanceID = text;
    // Uses InstallScope to find the folder, so the scope must be set before this is called.
    LoadPlayTasks();
}

// The name is not used: the shortcut is always Play.lnk in folder "0".
HRESULT TGameExplorer::CreatePlayTask(const Guid& instanceID, const std::string& /*name*/,
                                      const std::string& applicationPath,
                                      const std::string& workingFolder)
{
    const std::string instanceText = GuidToString(instanceID);
    const fs::path folder =
        PlayTasksFolderOf(ScopeOf(instanceText), instanceText) / kPrimaryTaskFolder;
    ShellLinkRecord link;
    link.Target = applicationPath;
    link.WorkingDirectory = workingFolder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    HRESULT result = FromErrorCode(ec);
    if (Succeeded(result))
        result = CreateShellLink(link, folder / kPrimaryTaskLink);
    // Reloaded even on failure, so the list matches whatever is on disk.
    ReloadPlayTasksOf(instanceText);
    return result;
}

int32_t TGameExplorer::ScopeOf(const std::string& instanceText) const
{
    for (const auto& game : games_)
        if (game->InstanceID == instanceText)
            return game->InstallScope;
    // An instance not in the catalogue is treated as installed for all users.
    return GIS_ALL_USERS;
}

HRESULT TGameExplorer::UpdatePlayTask(const Guid& instanceID, const std::string& name,
                                      const std::string& applicationPath,
                                      const std::string& workingFolder)
{
    const std::string instanceText = GuidToString(instanceID);
    const fs::path folder =
        PlayTasksFolderOf(ScopeOf(instanceText), instanceText) / kPrimaryTaskFolder;
    const fs::path primary = folder / kPrimaryTaskLink;
    fs::path old;
    // The primary shortcut is preferred; a shortcut named after the game is used only when that
    // name cannot lead out of the folder.
    if (FileExists(primary))
        old = primary;
    else if (IsPlainFileName(name) && FileExists(folder / (name + ".lnk")))
        old = folder / (name + ".lnk");
    if (old.empty())
        return CreatePlayTask(instanceID, name, applicationPath, workingFolder);

    // Arguments, show command, description, icon and hot key carry over.
    ShellLinkRecord link;
    ResolveShellLink(old, link);
    link.Target = applicationPath;
    link.WorkingDirectory = workingFolder;
    // The new shortcut is in place before the old one goes, so a failed write
    // never leaves the game without its play shortcut.
    const HRESULT result = CreateShellLink(link, primary);
    // When the old shortcut was the primary one, it has just been overwritten and is kept.
    if (Succeeded(result) && old != primary) {
        std::error_code ec;
        fs::remove(old, ec);
    }
    ReloadPlayTasksOf(instanceText);
    return result;
}

// Only the first game with this id is reloaded; an id not in the catalogue changes nothing.
void TGameExplorer::ReloadPlayTasksOf(const std::string& instanceText)
{
    for (const auto& game : games_) {
        if (game->InstanceID == instanceText) {
            game->LoadPlayTasks();
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Catalogue

TGameExplorer::TGameExplorer()
{
    std::shared_ptr<IGameExplorer> object;
    const HRESULT result =
        CoCreateGameExplorer(CLSID_GameExplorer, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                             IID_IGameExplorer, object);
    // Anything but S_OK, S_FALSE included, is an error.
    if (result != S_OK)
        throw EOleError(result, "Error creating GameExplorer object", "Ludexa");
    explorerObject_ = std::move(object);
    Refresh();
}

TGameExplorer::TGameExplorer(std::shared_ptr<IGameExplorer> explorerObject)
    : explorerObject_(std::move(explorerObject))
{
    // The injected object may be empty; the list is still read from WMI, and CallExplorer then
    // fails with E_POINTER.
    Refresh();
}

TGameExplorer::~TGameExplorer() = default;

void TGameExplorer::Refresh()
{
    // Cleared first, so a failed or empty query leaves no games, and every TGameInfo from an
    // earlier Game call is freed.
    games_.clear();
    WmiTable table;
    const int columns = WmiQuery(".", kGamesNamespace, kRegisteredGamesQuery, table);
    if (columns <= 0 || table.size() <= 1)
        return;
    games_.reserve(table.size() - 1);
    // Row 0 names the properties: each value is found under its name, so the
    // query's select list and this reader cannot drift apart.
    const auto& names = table[0];
    auto position = [&names](std::string_view name) {
        // A name absent from row 0 gives names.size(), which column below turns into an empty
        // string, so a missing property reads as empty and its scope as 0.
        return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    const size_t gameID = position("GameID"), installPath = position("GameInstallPath"),
                 binaryPath = position("GDFBinaryPath"), scope = position("InstallScope"),
                 instanceID = position("InstanceID"), name = position("Name"),
                 resourceID = position("ResourceIDForGDFInfo");
    for (size_t r = 1; r < table.size(); ++r) {
        const auto& row = table[r];
        auto column = [&row](size_t c) { return c < row.size() ? row[c] : std::string(); };
        auto entry = std::make_unique<TGameInfo>();
        entry->GameID = column(gameID);
        entry->GameInstallPath = column(installPath);
        entry->GDFBinaryPath = column(binaryPath);
        // The scope is parsed before SetInstanceID, which loads the play tasks from the scope's
        // folder.
        entry->InstallScope = DecimalOrDefault(column(scope), 0);
        entry->SetInstanceID(column(instanceID));
        entry->Name = column(name);
        entry->ResourceIDForGDFInfo = column(resourceID);
        games_.push_back(std::move(entry));
    }
}

int TGameExplorer::Count() const
{
    return static_cast<int>(games_.size());
}

TGameInfo* TGameExplorer::Game(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return games_[static_cast<size_t>(index)].get();
}

bool TGameExplorer::InstallGame(const std::u16string& gdfBinaryPath,
                                const std::u16string& installFolder, int32_t scope)
{
    return CallExplorer([&](IGameExplorer& explorer) {
        Guid instance{};
        const HRESULT result = explorer.AddGame(gdfBinaryPath, installFolder, scope, instance);
        // Only S_OK counts as success in CallExplorer, so an already installed game shows the
        // message and returns false.
        if (result == S_OK)
            lastInstanceID_ = instance;
        else if (result == S_FALSE)
            ShowMessage(MessageKind::Information, MessageButtons::Ok, "Game already installed.");
        // Any other code is a failure the caller reports in its own words.
        return result;
    });
}

bool TGameExplorer::UpdateGame(const Guid& instanceID)
{
    return CallExplorer([&](IGameExplorer& explorer) { return explorer.UpdateGame(instanceID); });
}

bool TGameExplorer::RemoveGame(const Guid& instanceID)
{
    return CallExplorer([&](IGameExplorer& explorer) { return explorer.RemoveGame(instanceID); });
}

bool TGameExplorer::CallExplorer(const std::function<HRESULT(IGameExplorer&)>& call)
{
    // E_POINTER stays when there is no object, and E_FAIL stays when the call throws before
    // returning.
    lastResult_ = E_POINTER;
    if (!explorerObject_)
        return false;
    bool outcome = false;
    try {
        lastResult_ = E_FAIL;
        lastResult_ = call(*explorerObject_);
        outcome = lastResult_ == S_OK;
    } catch (...) {
        outcome = false;
    }
    if (outcome)
        Refresh();
    return outcome;
}

} // namespace ludexa
