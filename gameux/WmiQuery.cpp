/*
 * Answers SELECT queries over the GAME class from the Game Explorer store databases. The query is
 * tokenised and parsed into entries of a fixed property table, and only those entries' column
 * names go into the SQL, so the query text never reaches SQLite. WmiQueryStore reads one store
 * into a text table; WmiQuery checks the computer and namespace, then joins the tables of both
 * stores and renumbers their rows. Every failure gives -1 with an empty table.
 */
#include "gameux/WmiQuery.h"

#include "gameux/GameStore.h"
#include "gameux/Sqlite.h"
#include "gameux/StoreRoot.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace ludexa {
namespace {

// The GAME class's properties and the store column behind each; the SQL text
// is built only from this table, never from the query text.
struct Property {
    std::string_view name;
    const char* column;
};
// Each property is read from the column of the same name in the Games table.
constexpr std::array<Property, 8> kProperties{{
    {"InstanceID", "InstanceID"},
    {"GameID", "GameID"},
    {"GameInstallPath", "GameInstallPath"},
    {"GDFBinaryPath", "GDFBinaryPath"},
    {"InstallScope", "InstallScope"},
    {"Name", "Name"},
    {"Description", "Description"},
    {"ResourceIDForGDFInfo", "ResourceIDForGDFInfo"},
}};

bool SameAscii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// WQL tokens: identifiers, ",", "*". Anything else makes the query unknown.
std::optional<std::vector<std::string_view>> Tokens(std::string_view text)
{
    std::vector<std::string_view> tokens;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Whitespace only separates tokens, e.g. "SELECT Name,GameID FROM GAME" gives SELECT,
        // Name, ",", GameID, FROM, GAME.
        if (std::isspace(c)) {
            ++i;
        } else if (c == ',' || c == '*') {
            tokens.push_back(text.substr(i, 1));
            ++i;
        } else if (std::isalnum(c) || c == '_') {
            const size_t start = i;
            while (i < text.size() &&
                   (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
                ++i;
            tokens.push_back(text.substr(start, i - start));
        } else {
            // Quotes, dots, operators and the like make the whole query unknown.
            return std::nullopt;
        }
    }
    return tokens;
}

// "SELECT p [, p]... FROM GAME" or "SELECT * FROM GAME": the chosen properties.
std::optional<std::vector<const Property*>> ParseSelect(std::string_view query)
{
    const auto tokens = Tokens(query);
    // At least SELECT, one list token, FROM and GAME are needed; keywords match in any case.
    if (!tokens || tokens->size() < 4 || !SameAscii((*tokens)[0], "SELECT"))
        return std::nullopt;
    const size_t n = tokens->size();
    if (!SameAscii((*tokens)[n - 2], "FROM") || !SameAscii((*tokens)[n - 1], "GAME"))
        return std::nullopt;
    std::vector<const Property*> chosen;
    // "*" stands only alone: in "SELECT *, Name FROM GAME" the * sits where a property name is
    // wanted and the query fails.
    if (n == 4 && (*tokens)[1] == "*") {
        for (const auto& p : kProperties)
            chosen.push_back(&p);
        return chosen;
    }
    for (size_t i = 1; i < n - 2; ++i) {
        // List tokens alternate: odd positions are property names, even ones commas; a name may
        // repeat and then gives its column twice.
        const bool wantName = (i % 2) == 1;
        const std::string_view token = (*tokens)[i];
        if (!wantName) {
            if (token != ",")
                return std::nullopt;
            continue;
        }
        const Property* found = nullptr;
        for (const auto& p : kProperties)
            if (SameAscii(token, p.name))
                found = &p;
        if (!found)
            return std::nullopt;
        chosen.push_back(found);
    }
    // The n - 3 list tokens must be odd in number: "SELECT Name , FROM GAME" has 2 and is refused,
    // "SELECT Name, GameID FROM GAME" has 3.
    if ((n - 3) % 2 == 0)
        return std::nullopt; // a trailing comma
    return chosen;
}

// Stored values are read as hostile: text comes back as valid UTF-8.
std::string ValueText(const sqlite::Statement& row, int column)
{
    // Floats, text and blobs are all read through their text form, then passed through UTF-16 and
    // back.
    switch (row.Type(column)) {
    case sqlite::ColumnType::Null:
        return "NULL";
    case sqlite::ColumnType::Integer:
        return std::to_string(row.Integer(column));
    default:
        return Utf16ToUtf8(Utf8ToUtf16(row.Text(column)));
    }
}

} // namespace

int WmiQueryStore(const std::filesystem::path& root, std::string_view query, WmiTable& result)
{
    result.clear();
    const auto chosen = ParseSelect(query);
    if (!chosen)
        return -1;
    try {
        WmiTable table;
        table.emplace_back();
        // Row 0 is the header, built alongside the SQL so the names stay in select-list order.
        table[0].push_back("Instance");
        std::string sql = "SELECT ";
        for (size_t i = 0; i < chosen->size(); ++i) {
            table[0].emplace_back((*chosen)[i]->name);
            sql += (i ? ", " : "");
            sql += (*chosen)[i]->column;
        }
        sql += " FROM Games ORDER BY rowid";

        const auto file = root / kGameStoreDatabase;
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) {
            result = std::move(table);
            return 0; // a store nobody has used yet holds no games
        }
        // Not read-only where the file may be written: a read-only connection
        // cannot roll back what a writer killed mid-transaction left, and would
        // fail the query instead.
        sqlite::Database db(file, sqlite::Database::Mode::ReadWrite);
        sqlite::Statement rows(db, sql.c_str());
        const int columns = static_cast<int>(chosen->size());
        while (rows.Step()) {
            std::vector<std::string> line;
            line.reserve(chosen->size() + 1);
            // The instance number is the row's position: the first data row gets "1" because the
            // header is row 0.
            line.push_back(std::to_string(table.size()));
            for (int c = 0; c < columns; ++c)
                line.push_back(ValueText(rows, c));
            table.push_back(std::move(line));
        }
        const bool none = table.size() == 1;
        result = std::move(table);
        // Returns the property count, or 0 when the store holds no games even though the header
        // row is filled.
        return none ? 0 : columns;
    } catch (const std::exception&) {
        result.clear();
        return -1;
    }
}

int WmiQuery(std::string_view computer, std::string_view nameSpace, std::string_view query,
             WmiTable& result)
{
    result.clear();
    // Only the local computer, as "." or localhost in any case, and the games namespace in any
    // case are served.
    if ((computer != "." && !SameAscii(computer, "localhost")) ||
        !SameAscii(nameSpace, kGamesNamespace))
        return -1;
    try {
        // The games of both stores: all users' first, then the current user's.
        WmiTable table;
        int columns = 0;
        for (const int32_t scope : {kInstallScopeAllUsers, kInstallScopeCurrentUser}) {
            WmiTable part;
            const int found = WmiQueryStore(GameStoreRoot(scope), query, part);
            if (found < 0)
                return -1;
            // The header comes from the first store; both stores run the same query, so their
            // headers match.
            if (table.empty())
                table.push_back(part.at(0));
            // Both calls return the same count or 0, so the maximum is the count whenever either
            // store has rows.
            columns = std::max(columns, found);
            for (size_t r = 1; r < part.size(); ++r) {
                // Rows are renumbered to continue the joined table: with two all-users games, the
                // current user's first game becomes "3".
                part[r][0] = std::to_string(table.size());
                table.push_back(std::move(part[r]));
            }
        }
        result = std::move(table);
        return result.size() > 1 ? columns : 0;
    } catch (const std::exception&) {
        // GameStoreRoot may raise when no folder can be named; result was cleared at the start and
        // stays empty.
        return -1;
    }
}

} // namespace ludexa
