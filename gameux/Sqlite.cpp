#include "gameux/Sqlite.h"

#include <sqlite3.h>

#include <dlfcn.h>

namespace ludexa::sqlite {
namespace {

// SQLite is loaded when a store is first opened, not at start: binding its
// symbols was a third of a short run that never touches a store. The same
// shared library as ever, so a process that also links it gets one copy.
struct SqliteApi {
    decltype(&sqlite3_bind_int64) bind_int64;
    decltype(&sqlite3_bind_null) bind_null;
    decltype(&sqlite3_bind_text64) bind_text64;
    decltype(&sqlite3_busy_timeout) busy_timeout;
    decltype(&sqlite3_changes64) changes64;
    decltype(&sqlite3_clear_bindings) clear_bindings;
    decltype(&sqlite3_close_v2) close_v2;
    decltype(&sqlite3_column_bytes) column_bytes;
    decltype(&sqlite3_column_count) column_count;
    decltype(&sqlite3_column_int64) column_int64;
    decltype(&sqlite3_column_text) column_text;
    decltype(&sqlite3_column_type) column_type;
    decltype(&sqlite3_db_readonly) db_readonly;
    decltype(&sqlite3_errmsg) errmsg;
    decltype(&sqlite3_errstr) errstr;
    decltype(&sqlite3_exec) exec;
    decltype(&sqlite3_extended_result_codes) extended_result_codes;
    decltype(&sqlite3_finalize) finalize;
    decltype(&sqlite3_open_v2) open_v2;
    decltype(&sqlite3_prepare_v2) prepare_v2;
    decltype(&sqlite3_reset) reset;
    decltype(&sqlite3_step) step;
};

template <class Function> void Load(void* library, Function& function, const char* name)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (!function)
        throw Error(SQLITE_ERROR, std::string("SQLite lacks ") + name + ".");
}

const SqliteApi& Api()
{
    static const SqliteApi api = [] {
        void* library = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            throw Error(SQLITE_CANTOPEN, std::string("Cannot load SQLite: ") + dlerror());
        SqliteApi loaded;
        Load(library, loaded.bind_int64, "sqlite3_bind_int64");
        Load(library, loaded.bind_null, "sqlite3_bind_null");
        Load(library, loaded.bind_text64, "sqlite3_bind_text64");
        Load(library, loaded.busy_timeout, "sqlite3_busy_timeout");
        Load(library, loaded.changes64, "sqlite3_changes64");
        Load(library, loaded.clear_bindings, "sqlite3_clear_bindings");
        Load(library, loaded.close_v2, "sqlite3_close_v2");
        Load(library, loaded.column_bytes, "sqlite3_column_bytes");
        Load(library, loaded.column_count, "sqlite3_column_count");
        Load(library, loaded.column_int64, "sqlite3_column_int64");
        Load(library, loaded.column_text, "sqlite3_column_text");
        Load(library, loaded.column_type, "sqlite3_column_type");
        Load(library, loaded.db_readonly, "sqlite3_db_readonly");
        Load(library, loaded.errmsg, "sqlite3_errmsg");
        Load(library, loaded.errstr, "sqlite3_errstr");
        Load(library, loaded.exec, "sqlite3_exec");
        Load(library, loaded.extended_result_codes, "sqlite3_extended_result_codes");
        Load(library, loaded.finalize, "sqlite3_finalize");
        Load(library, loaded.open_v2, "sqlite3_open_v2");
        Load(library, loaded.prepare_v2, "sqlite3_prepare_v2");
        Load(library, loaded.reset, "sqlite3_reset");
        Load(library, loaded.step, "sqlite3_step");
        return loaded;
    }();
    return api;
}

[[noreturn]] void Fail(sqlite3* db, int code)
{
    const char* message = db ? Api().errmsg(db) : Api().errstr(code);
    throw Error(code & 0xFF, message ? message : "SQLite error");
}

} // namespace

void Database::Close::operator()(sqlite3* db) const
{
    Api().close_v2(db);
}

Database::Database(const std::filesystem::path& file, Mode mode, int busyTimeoutMs)
{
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
    const int rc = Api().open_v2(file.c_str(), &raw, flags, nullptr);
    db_.reset(raw); // a handle comes back even on failure and must be closed
    if (rc != SQLITE_OK)
        Fail(raw, rc);
    Api().extended_result_codes(raw, 0);
    Api().busy_timeout(raw, busyTimeoutMs);
}

void Database::Execute(const char* fixedSql)
{
    const int rc = Api().exec(db_.get(), fixedSql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        Fail(db_.get(), rc);
}

int64_t Database::Changes() const
{
    return Api().changes64(db_.get());
}

bool Database::IsReadOnly() const
{
    return Api().db_readonly(db_.get(), "main") == 1;
}

void Statement::Finalize::operator()(sqlite3_stmt* statement) const
{
    Api().finalize(statement);
}

Statement::Statement(Database& db, const char* fixedSql) : db_(db.Handle())
{
    sqlite3_stmt* raw = nullptr;
    const int rc = Api().prepare_v2(db_, fixedSql, -1, &raw, nullptr);
    statement_.reset(raw);
    if (rc != SQLITE_OK)
        Fail(db_, rc);
}

void Statement::Bind(int index, std::string_view text)
{
    const int rc = Api().bind_text64(statement_.get(), index, text.data(), text.size(),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        Fail(db_, rc);
}

void Statement::Bind(int index, int64_t value)
{
    const int rc = Api().bind_int64(statement_.get(), index, value);
    if (rc != SQLITE_OK)
        Fail(db_, rc);
}

void Statement::BindNull(int index)
{
    const int rc = Api().bind_null(statement_.get(), index);
    if (rc != SQLITE_OK)
        Fail(db_, rc);
}

bool Statement::Step()
{
    const int rc = Api().step(statement_.get());
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    Fail(db_, rc);
}

void Statement::Reset()
{
    Api().reset(statement_.get());
    Api().clear_bindings(statement_.get());
}

int Statement::ColumnCount() const
{
    return Api().column_count(statement_.get());
}

ColumnType Statement::Type(int column) const
{
    switch (Api().column_type(statement_.get(), column)) {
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
    const auto* text = Api().column_text(statement_.get(), column);
    const int size = Api().column_bytes(statement_.get(), column);
    if (!text || size <= 0)
        return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
}

int64_t Statement::Integer(int column) const
{
    return Api().column_int64(statement_.get(), column);
}

Transaction::Transaction(Database& db, Kind kind) : db_(db)
{
    db_.Execute(kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction()
{
    if (open_)
        Api().exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit()
{
    db_.Execute("COMMIT");
    open_ = false;
}

} // namespace ludexa::sqlite
