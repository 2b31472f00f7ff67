#pragma once

// The GameExplorer module: the catalogue of registered games (TGameExplorer,
// TGameInfo) and their play tasks (TPlayTask, CreatePlayTask, UpdatePlayTask).

#include "catalogue/GameUX.h"
#include "platform/graphics/Picture.h"
#include "platform/guid/Guid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ludexa {

// ---------------------------------------------------------------------------
// Game definitions

// What the user entered for a game. The lists are comma texts of
// double-quoted items; a developer or publisher item is name "=" link.
struct TGameDefinition {
    std::string GameID; // empty: the builder makes a new one
    std::string Name;
    std::string Description;
    std::string Genres;
    std::string SavedGames;
    std::string Developers;
    std::string Publishers;
};

// ---------------------------------------------------------------------------
// Play tasks

// One play task: a shortcut in a numbered subfolder of a game instance's
// play-task folder.
class TPlayTask {
  public:
    // Reads the shortcut at linkPath when a file is there.
    TPlayTask(const std::string& linkPath, int32_t number);

    int32_t Number = 0;   // the subfolder's name as a decimal number, 255 when it is none
    std::string Name;     // the shortcut's file name without extension; empty without a file
    std::string Target;   // the shortcut's target; empty when it does not read
    std::string LinkPath; // full path of the shortcut file
};

// ---------------------------------------------------------------------------
// Catalogue

// One registered game instance as the Game Explorer reports it.
class TGameInfo {
  public:
    TGameInfo() = default;
    TGameInfo(const TGameInfo&) = delete;
    TGameInfo& operator=(const TGameInfo&) = delete;

    // Stores the instance id and reloads the play tasks of that instance.
    void SetInstanceID(const std::string& text);
    // Rebuilds PlayTasks from the instance's play-task folder, sorted by number.
    // Raises EOleError when the game-task folder cannot be named.
    void LoadPlayTasks();

    std::vector<TPlayTask> PlayTasks;
    std::string InstanceID;
    std::string GameID;
    std::string GameInstallPath;
    std::string GDFBinaryPath;
    int32_t InstallScope = 0;
    std::string Name;
    std::string ResourceIDForGDFInfo;

    // The GDF XML document of the game's GDF binary; empty when the file or
    // the document is missing. Raises EOSError for a file that is not a module.
    std::string ReadGDFXML() const;
    // Fills the holder with the GDF binary's thumbnail, when it has one.
    void LoadThumbnail(Picture* picture) const;
    // The target of the first play task, or empty.
    std::string GetApplicationPath() const;
};

// The list of registered games and the operations that change the Game
// Explorer's registrations. Entries are replaced by every successful change:
// pointers obtained from Game() before it are invalid afterwards.
class TGameExplorer {
  public:
    // Connects to the Game Explorer and reads the registered games. Raises
    // EOleError "Error creating GameExplorer object" (source "Ludexa") when
    // the Game Explorer object cannot be created.
    TGameExplorer();
    // Uses a Game Explorer object made elsewhere (none: every change fails).
    explicit TGameExplorer(std::shared_ptr<IGameExplorer> explorerObject);
    ~TGameExplorer();
    TGameExplorer(const TGameExplorer&) = delete;
    TGameExplorer& operator=(const TGameExplorer&) = delete;

    // Rebuilds the list from the registered-games query. A failed query gives
    // an empty list; a failed game-task folder lookup raises EOleError.
    void Refresh();
    int Count() const;
    // The entry at a 0-based index, or nullptr outside 0 .. Count() - 1.
    TGameInfo* Game(int index) const;

    // Registers a GDF binary. "Game already installed." is shown when it is;
    // other failures are not shown. True on success, then LastInstanceID holds
    // the new instance and the list is rebuilt. Never raises a Game Explorer
    // failure (the rebuild's own failures pass).
    bool InstallGame(const std::u16string& gdfBinaryPath, const std::u16string& installFolder,
                     int32_t scope);
    // Re-reads, respectively unregisters, an instance. True on success, then
    // the list is rebuilt.
    bool UpdateGame(const Guid& instanceID);
    bool RemoveGame(const Guid& instanceID);

    // Writes a GDF binary for the game at targetPath: the GDF XML document, the
    // icon group (when an icon is given), the PNG thumbnail (when a cover is
    // given) and the version information, in a module made from the template
    // the program carries. The file is built beside the target and replaces it
    // only when complete, so a failed build leaves what was there. True when
    // the module was written; never raises.
    static bool CreateGDFBinary(const std::string& exePath, const std::string& targetPath,
                                const TGameDefinition& definition, const Picture* cover,
                                const Graphic* icon);
    // The text form of a new GUID, or empty when none can be made.
    static std::string NewGameID();

    // The Game Explorer's answer to the last InstallGame, UpdateGame or
    // RemoveGame (E_FAIL when it raised, E_POINTER without the object).
    HRESULT LastResult() const { return lastResult_; }

    // The instance of the last successful InstallGame; all zero before one.
    const Guid& LastInstanceID() const { return lastInstanceID_; }

    // Writes "Play.lnk" in subfolder "0" of the instance's play-task folder
    // (in the store of the instance's scope), replacing one that is there, and
    // reloads that entry's play tasks. The name is not used. Returns S_OK, or
    // the failure of the folder or shortcut write.
    HRESULT CreatePlayTask(const Guid& instanceID, const std::string& name,
                           const std::string& applicationPath, const std::string& workingFolder);
    // Rewrites the instance's primary shortcut ("Play.lnk", else one named after
    // the game) as "Play.lnk" with a new target and working folder, keeping its
    // other settings; without one it creates it. The new shortcut is written
    // before the old one goes. Returns as CreatePlayTask.
    HRESULT UpdatePlayTask(const Guid& instanceID, const std::string& name,
                           const std::string& applicationPath, const std::string& workingFolder);

  private:
    // Runs one call on the Game Explorer and refreshes the list when it
    // answered S_OK; the answer is kept for LastResult.
    bool CallExplorer(const std::function<HRESULT(IGameExplorer&)>& call);
    void ReloadPlayTasksOf(const std::string& instanceText);
    // The install scope of a listed instance; all users (as the window
    // registers) for one the list does not hold.
    int32_t ScopeOf(const std::string& instanceText) const;

    std::vector<std::unique_ptr<TGameInfo>> games_;
    std::shared_ptr<IGameExplorer> explorerObject_;
    Guid lastInstanceID_{};
    HRESULT lastResult_ = S_OK;
};

// The registered-games query the catalogue runs.
inline constexpr std::string_view kRegisteredGamesQuery =
    "SELECT GameID, GameInstallPath, GDFBinaryPath, InstallScope, InstanceID, Name, "
    "ResourceIDForGDFInfo FROM GAME";

// The game-task folder of an install scope: FOLDERID_PublicGameTasks for all
// users (3), FOLDERID_GameTasks otherwise, with flags 0x2400. Raises EOleError.
std::string GameTasksFolder(int32_t scope);

// A decimal integer text (optional sign, digits, within 32 bits), or `fallback`.
int32_t DecimalOrDefault(std::string_view text, int32_t fallback);

} // namespace ludexa
