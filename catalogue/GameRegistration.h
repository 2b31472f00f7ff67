#pragma once

// Registering, updating and removing a game: the flows the window's Save and
// Remove buttons and ludexa-cli's install, update and remove run, written
// once. Each flow checks its input, builds the GDF binary, asks the Game
// Explorer and writes the play shortcut, and answers with a result the caller
// turns into its message; it never leaves a good GDF binary damaged.

#include "catalogue/GameExplorer.h"
#include "gameux/GdfDocument.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ludexa {

// A developer or publisher: name and link apart, so neither may hold what the
// other is split at.
using GamePerson = GdfPerson;

// A game's values, the lists as lists.
struct GameValues {
    std::string GameID; // empty: a new one is made
    std::string Name;
    std::string Description;
    std::vector<std::string> Genres;
    std::string SavedGames;
    std::vector<GamePerson> Developers;
    std::vector<GamePerson> Publishers;
};

// What registering needs besides the values.
struct GameFiles {
    std::string Executable;
    std::string Folder;             // GDF.dll is written here
    const Graphic* Icon = nullptr;  // none: no icon group
    const Picture* Cover = nullptr; // none: no thumbnail
};

// What an update changes; a field left empty stays exactly as the GDF binary
// declares it (the gameID always stays).
struct GameChanges {
    std::optional<std::string> Name;
    std::optional<std::string> Description;
    std::optional<std::vector<std::string>> Genres;
    std::optional<std::string> SavedGames;
    std::optional<std::vector<GamePerson>> Developers;
    std::optional<std::vector<GamePerson>> Publishers;
    std::optional<std::string> Executable; // else the play shortcut's target
    std::optional<const Graphic*> Icon;    // else the GDF binary's icon; nullptr: none
    std::optional<const Picture*> Cover;   // else the GDF binary's box art; nullptr: none
};

enum class RegistrationStatus {
    Done,             // the success message
    Invalid,          // refused before anything was written (Cause says why)
    NoRights,         // the store of the scope cannot be written
    NotFound,         // no registered game has the instance
    BuildFailed,      // the GDF binary was not written; what was there is unchanged
    AlreadyInstalled, // the Game Explorer has that GDF binary registered already
    Refused,          // the Game Explorer refused the change; files are as before
    Incomplete,       // a later step failed: Cause says exactly what was undone or left
};

struct RegistrationResult {
    RegistrationStatus Status = RegistrationStatus::Invalid;
    // The window's message: the success message, or for AlreadyInstalled and
    // Refused its error message; empty for the other failures.
    std::string Message;
    // For a failure: what went wrong, naming the file and the cause.
    std::string Cause;
    Guid Instance{}; // the game's instance (a new one after an install)

    bool Succeeded() const { return Status == RegistrationStatus::Done; }
};

// Builds GDF.dll in the folder, registers it in the store of the scope (3 all
// users, 2 the current user) and writes its play shortcut. An existing GDF.dll
// is never replaced; a failure after the registration undoes it.
RegistrationResult InstallGame(TGameExplorer& explorer, const GameValues& values,
                               const GameFiles& files, int32_t scope);

// Rebuilds the GDF binary of a registered game with the changes and has the
// Game Explorer re-read it. The previous binary is kept as GDF.ldxbak until
// the Game Explorer has accepted the new one, and put back when it refuses.
RegistrationResult UpdateGame(TGameExplorer& explorer, const Guid& instance,
                              const GameChanges& changes);

// Unregisters a game and deletes its GDF binary.
RegistrationResult RemoveGame(TGameExplorer& explorer, const Guid& instance);

// How the builder treats a saved-games folder: a value the user gives is
// written only when that folder exists here; one kept from the document stays
// as it was.
enum class SavedGamesRule { OnlyExisting, AsGiven };

// An icon for a game: an icon file (.ico) or the first icon group of a module.
// Raises with a message naming the file, also for a cursor.
std::unique_ptr<Graphic> LoadGameIcon(const std::string& path);

} // namespace ludexa
