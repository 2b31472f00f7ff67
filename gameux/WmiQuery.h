#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ludexa {

// A WMI result as a text table: row 0 is "Instance" and the property names,
// row r (1 to n) is r in decimal and the values in select-list order; a null
// value reads "NULL", integers are decimal.
using WmiTable = std::vector<std::vector<std::string>>;

// The namespace of the registered-games class.
inline constexpr std::string_view kGamesNamespace = "ROOT\\CIMV2\\Applications\\Games";

// Runs a WQL query on the local computer (".") over both Game Explorer stores:
// the rows of the all-users store, then those of the current user's. Understands "SELECT
// <properties or *> FROM GAME" over the properties of the GAME class; anything else fails. Returns
// the number of properties, 0 when no instance matched, -1 on any failure. Never raises.
int WmiQuery(std::string_view computer, std::string_view nameSpace, std::string_view query,
             WmiTable& result);

// The same over the store at `root`.
int WmiQueryStore(const std::filesystem::path& root, std::string_view query, WmiTable& result);

} // namespace ludexa
