#pragma once

// The GDF binary of a game: building it from a game's values and reading a game
// definition's values.

#include "catalogue/GameRegistration.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ludexa {

// The bytes of a GDF binary named fileName (for "OriginalFilename"): the
// template module with the GDF document, icon group, thumbnail and version
// information. An empty GameID gets a new one. Raises with the cause.
std::vector<uint8_t> BuildGdfBinary(const std::string& exePath, const std::string& fileName,
                                    const GameValues& values, SavedGamesRule savedGames,
                                    const Picture* cover, const Graphic* icon);

// The values of a game definition, its comma texts split into lists.
GameValues GameValuesOf(const TGameDefinition& definition);

} // namespace ludexa
