#pragma once

// The GDF binary of a game: building it from a game's values and reading a game
// definition's values.

#include "catalogue/GameRegistration.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ludexa {

// The bytes of a GDF binary named fileName (for "OriginalFilename"): the
// template module with the GDF document, icon group, thumbnail and version
// information. An empty GameID gets a new one. Raises with the cause.
std::vector<uint8_t> BuildGdfBinary(const std::string& exePath, const std::string& fileName,
                                    const GameValues& values, SavedGamesRule savedGames,
                                    const Picture* cover, const Graphic* icon);

// Splits a comma text: items separated by commas and blanks, an item in double
// quotes may hold both (two double quotes stand for one).
std::vector<std::string> SplitCommaText(std::string_view text);
// Joins items as the splitter reads them back: each in double quotes.
std::string JoinCommaText(const std::vector<std::string>& items);

// The bytes FF FE, then the text's code units, low byte first, no terminator.
std::string TextToUTF16Bytes(std::u16string_view text);

// The values of a game definition, its comma texts split into lists.
GameValues GameValuesOf(const TGameDefinition& definition);

} // namespace ludexa
