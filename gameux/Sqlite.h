#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace ludexa::sqlite {

// A failed SQLite call: the primary result code and SQLite's message.
class Error : public std::runtime_error {
  public:
    Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int Code() const { return code_; }

  private:
    int code_;
};

// One connection. Statements always take their values through bound
// parameters; Execute is for fixed SQL text only.
class Database {
  public:
    // ReadWrite opens an existing file, for reading only where it may not be
    // written (so that a hot journal a killed writer left is rolled back
    // wherever that is allowed).
    enum class Mode { ReadOnly, ReadWrite, ReadWriteCreate };

    // Opens the file with a busy timeout, so that a second process waits for
    // the other's transaction instead of failing at once.
    Database(const std::filesystem::path& file, Mode mode, int busyTimeoutMs = 10000);

    void Execute(const char* fixedSql);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int64_t Changes() const;
    bool IsReadOnly() const;
    sqlite3* Handle() const { return db_.get(); }

  private:
    struct Close {
        void operator()(sqlite3* db) const;
    };
    std::unique_ptr<sqlite3, Close> db_;
};

enum class ColumnType { Integer, Float, Text, Blob, Null };

class Statement {
  public:
    Statement(Database& db, const char* fixedSql);

    void Bind(int index, std::string_view text);
    void Bind(int index, int64_t value);
    void BindNull(int index);
    // The text, or NULL when there is none.
    void BindTextOrNull(int index, const std::optional<std::string>& text);

    // Runs to the next row; false when the statement is done.
    bool Step();
    void Reset();

    int ColumnCount() const;
    ColumnType Type(int column) const;
    // The column as UTF-8 text (a null column gives an empty text).
    std::string Text(int column) const;
    int64_t Integer(int column) const;

  private:
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const;
    };
    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, Finalize> statement_;
};

// A transaction that rolls back when it goes out of scope uncommitted.
// Immediate transactions take the write lock at once, so a check and the write
// that depends on it see no other writer in between.
class Transaction {
  public:
    enum class Kind { Deferred, Immediate };
    Transaction(Database& db, Kind kind);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Commit();

  private:
    Database& db_;
    bool open_ = true;
};

} // namespace ludexa::sqlite
