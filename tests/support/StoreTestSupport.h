#pragma once

// Reads a store's rows with SQLite directly, independently of the store code.

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace ludexa::test {

using Row = std::map<std::string, std::string>;

// Every row of the Games table in rowid order; a null value reads "<null>".
inline std::vector<Row> StoredRows(const std::filesystem::path& root)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((root / "games.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open games.db");
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT * FROM Games ORDER BY rowid", -1, &st, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot read Games");
    }
    std::vector<Row> rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
        Row row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            const auto* text = sqlite3_column_text(st, c);
            row[sqlite3_column_name(st, c)] = text ? reinterpret_cast<const char*>(text) : "<null>";
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// Runs fixed SQL on a database file (test set-up of hostile stores).
inline void ExecuteSql(const std::filesystem::path& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error("SQL failed: " + message);
}

} // namespace ludexa::test
