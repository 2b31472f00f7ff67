/*
 * Wraps a SQLite connection, prepared statements and transactions in owning objects that raise
 * sqlite::Error for each failed call they check. A Statement keeps the raw handle of the Database
 * it was made from, and a Transaction keeps a reference to it, so the Database must outlive both.
 */
#include "gameux/Sqlite.h"

#include <sqlite3.h>

namespace ludexa::sqlite {
namespace {

[[noreturn]] void Fail(sqlite3* db, int code)
{
    // With a connection its latest message is used, else the fixed text for the code; the low byte
    // keeps only the primary code, so an extended busy code reduces to SQLITE_BUSY.
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    throw Error(code & 0xFF, message ? message : "SQLite error");
}

} // namespace

void Database::Close::operator()(sqlite3* db) const
{
    sqlite3_close_v2(db);
}

Database::Database(const std::filesystem::path& file, Mode mode, int busyTimeoutMs)
{
    // NOMUTEX opens the connection in multi-thread mode, so one connection must not be used by two
    // threads at once; NOFOLLOW refuses a database path that is a symbolic link.
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    switch (mode) {
    case Mode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    case Mode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case Mode::ReadWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    }
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
    db_.reset(raw); // a handle comes back even on failure and must be closed
    if (rc != SQLITE_OK)
        Fail(raw, rc);
    // Off so that error codes, and with them Error::Code, are primary result codes.
    sqlite3_extended_result_codes(raw, 0);
    sqlite3_busy_timeout(raw, busyTimeoutMs);
}

void Database::Execute(const char* fixedSql)
{
    // sqlite3_exec runs each statement in the text in turn and stops at the first that fails.
    const int rc = sqlite3_exec(db_.get(), fixedSql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        Fail(db_.get(), rc);
}

int64_t Database::Changes() const
{
    return sqlite3_changes64(db_.get());
}

bool Database::IsReadOnly() const
{
    return sqlite3_db_readonly(db_.get(), "main") == 1;
}

void Statement::Finalize::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

Statement::Statement(Database& db, const char* fixedSql) : db_(db.Handle())
{
    sqlite3_stmt* raw = nullptr;
    // Only the first statement of the text is prepared; any text after it is ignored.
    const int rc = sqlite3_prepare_v2(db_, fixedSql, -1, &raw, nullptr);
    statement_.reset(raw);
    if (rc != SQLITE_OK)
        Fail(db_, rc);
}

void Statement::Bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive the call;
    // parameter indexes start at 1.
    const int rc = sqlite3_bind_text64(statement_.get(), index, text.data(), text.size(),
                                       SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        Fail(db_, rc);
}

void Statement::Bind(int index, int64_t value)
{
    const int rc = sqlite3_bind_int64(statement_.get(), index, value);
    if (rc != SQLITE_OK)
        Fail(db_, rc);
}

void Statement::BindNull(int index)
{
    const int rc = sqlite3_bind_null(statement_.get(), index);
    if (rc != SQLITE_OK)
        Fail(db_, rc);
}

bool Statement::Step()
{
    const int rc = sqlite3_step(statement_.get());
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    Fail(db_, rc);
}

void Statement::Reset()
{
    // Clearing the bindings as well means a reused statement sees NULL for any parameter not bound
    // again; the reset's own result is not checked.
    sqlite3_reset(statement_.get());
    sqlite3_clear_bindings(statement_.get());
}

int Statement::ColumnCount() const
{
    return sqlite3_column_count(statement_.get());
}

ColumnType Statement::Type(int column) const
{
    switch (sqlite3_column_type(statement_.get(), column)) {
    case SQLITE_INTEGER:
        return ColumnType::Integer;
    case SQLITE_FLOAT:
        return ColumnType::Float;
    case SQLITE_TEXT:
        return ColumnType::Text;
    case SQLITE_BLOB:
        return ColumnType::Blob;
    default:
        return ColumnType::Null;
    }
}

std::string Statement::Text(int column) const
{
    // The text pointer is invalid after the next step or reset, so the bytes are copied; a null or
    // empty value gives an empty string.
    const auto* text = sqlite3_column_text(statement_.get(), column);
    const int size = sqlite3_column_bytes(statement_.get(), column);
    if (!text || size <= 0)
        return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
}

int64_t Statement::Integer(int column) const
{
    return sqlite3_column_int64(statement_.get(), column);
}

Transaction::Transaction(Database& db, Kind kind) : db_(db)
{
    db_.Execute(kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction()
{
    // A destructor must not throw, so the rollback's result is ignored.
    if (open_)
        sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit()
{
    // If COMMIT raises, open_ stays true and the destructor rolls the transaction back.
    db_.Execute("COMMIT");
    open_ = false;
}

} // namespace ludexa::sqlite
