/*
 * Keeps a SQLite registry of game instances under one root folder and answers each operation with
 * an HRESULT. Open prepares the folders, pre-creates the database file with its mode, opens it and
 * makes sure the schema exists; the operations then share root_ and db_. AddGame and UpdateGame
 * first read the GDF binary through ReadGdfDocumentInfo, then do their checks and writes inside
 * one immediate transaction. StoreCall turns any raised failure into a result through
 * HResultFromStoreFailure. RemoveGame deletes the instance's task folder only after its row
 * removal has committed.
 */
#include "gameux/GameStore.h"

#include "gameux/GdfDocument.h"
#include "gameux/StoreRoot.h"
#include "platform/errors/Errors.h"
#include "platform/text/Text.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ludexa {
namespace {

// Must match the user_version set at the end of kCreateSchema; EnsureSchema refuses any other
// non-zero version.
constexpr int kSchemaVersion = 1;

// One row per registered instance. Paths are stored absolute and normal so that
// the duplicate checks compare like with like; InstanceID and GameID are braced
// upper-case GUID texts. Row order (rowid) is registration order.
constexpr const char* kCreateSchema = R"(
CREATE TABLE IF NOT EXISTS Games (
    InstanceID TEXT NOT NULL PRIMARY KEY,
    GameID TEXT NOT NULL,
    GameInstallPath TEXT NOT NULL,
    GDFBinaryPath TEXT NOT NULL,
    InstallScope INTEGER NOT NULL,
    Name TEXT NOT NULL,
    Description TEXT,
    ResourceIDForGDFInfo TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS GamesByBinary ON Games (GDFBinaryPath);
CREATE INDEX IF NOT EXISTS GamesByGameAndFolder ON Games (GameID, GameInstallPath);
PRAGMA user_version = 1;
)";

// A new database reports 0, which EnsureSchema takes to mean "no schema yet"; a statement with no
// row also gives 0.
int64_t SchemaVersion(sqlite::Database& db)
{
    sqlite::Statement query(db, "PRAGMA user_version");
    return query.Step() ? query.Integer(0) : 0;
}

void EnsureSchema(sqlite::Database& db)
{
    // The common case needs no transaction and no write access.
    if (SchemaVersion(db) == kSchemaVersion)
        return;
    if (db.IsReadOnly())
        return; // a store we may only read; its queries fail if it has no table
    // The immediate transaction takes the write lock before the version is read again. If two
    // processes create the store at once, the second sees 1 and creates nothing.
    sqlite::Transaction transaction(db, sqlite::Transaction::Kind::Immediate);
    const int64_t version = SchemaVersion(db); // another process may have made it meanwhile
    // For example, 0 creates the tables, 1 commits nothing new, and 2 raises with the transaction
    // left uncommitted.
    if (version == 0)
        db.Execute(kCreateSchema);
    else if (version != kSchemaVersion)
        RaiseOSError(win32::ERROR_INVALID_DATA); // a format this program does not know
    transaction.Commit();
}

// The database file is made owner-only before SQLite creates it with its default mode.
void PrecreateDatabaseFile(const std::filesystem::path& file, StoreSharing sharing)
{
    // A shared store may be read by every user (0644); a private one only by its owner (0600).
    const mode_t mode = sharing == StoreSharing::Shared ? 0644 : 0600;
    // O_EXCL leaves an existing file and its mode untouched, and O_NOFOLLOW refuses a symbolic
    // link in the file's place.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) {
        ::fchmod(fd, mode); // whatever the umask
        ::close(fd);
    }
    // Failures are left to the open that follows: a store we may only read opens read-only.
}

// Maps SQLite result codes to Windows error codes; 0 means there is no mapping, and each caller
// substitutes its own fallback.
int Win32FromSqlite(int code)
{
    switch (code) {
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
        return win32::ERROR_ACCESS_DENIED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return win32::ERROR_SHARING_VIOLATION;
    case SQLITE_NOMEM:
        return win32::ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_FULL:
        return win32::ERROR_DISK_FULL;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_MISMATCH:
    case SQLITE_CONSTRAINT:
        return win32::ERROR_INVALID_DATA;
    case SQLITE_IOERR:
        return win32::ERROR_IO_DEVICE;
    default:
        return 0;
    }
}

// An InstanceID that is not text, or does not parse as a GUID, gives no value rather than raising.
std::optional<Guid> InstanceInRow(const sqlite::Statement& row, int column)
{
    if (row.Type(column) != sqlite::ColumnType::Text)
        return std::nullopt;
    return GuidFromString(row.Text(column));
}

} // namespace

// Checked from the most specific failure to the least. For example, SQLITE_BUSY becomes
// ERROR_SHARING_VIOLATION wrapped as an HRESULT, and a SQLite code with no mapping becomes E_FAIL.
HRESULT HResultFromStoreFailure(const std::exception& failure)
{
    if (const auto* sql = dynamic_cast<const sqlite::Error*>(&failure)) {
        const int code = Win32FromSqlite(sql->Code());
        return code ? HResultFromWin32(code) : E_FAIL;
    }
    if (const auto* os = dynamic_cast<const EOSError*>(&failure))
        return HResultFromWin32(os->ErrorCode());
    if (dynamic_cast<const std::bad_alloc*>(&failure))
        return E_OUTOFMEMORY;
    return E_FAIL;
}

namespace {

// The document of a GDF binary about to be stored; E_ACCESSDENIED when the
// store cannot be written.
HRESULT ReadForStoring(const sqlite::Database& db, const std::string& binary, GdfDocumentInfo& info)
{
    // The binary is read before the read-only check, so a bad binary reports its own error even on
    // a store that may only be read.
    const HRESULT read = ReadGdfDocumentInfo(binary, info);
    if (Failed(read))
        return read;
    return db.IsReadOnly() ? E_ACCESSDENIED : read;
}

// Runs one piece of store work; a store failure becomes its HRESULT.
template <typename Work> HRESULT StoreCall(Work work)
{
    // Only std::exception and the types derived from it are caught here.
    try {
        return work();
    } catch (const std::exception& e) {
        return HResultFromStoreFailure(e);
    }
}

} // namespace

// For example, "games/./bin/../x.exe/" with a current folder of /home/u becomes
// "/home/u/games/x.exe". The loop keeps a lone "/" as it is.
std::string NormalizedStorePath(std::u16string_view path)
{
    if (path.empty() || path.find(u'\0') != std::u16string_view::npos)
        return {};
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(Utf16ToUtf8(path), ec);
    if (ec)
        return {};
    std::string text = full.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// The steps run in a fixed order: folders, then the file with its mode, then the SQLite
// connection, then the schema.
std::unique_ptr<GameStore> GameStore::Open(const std::filesystem::path& root, StoreSharing sharing)
{
    try {
        EnsureStoreFolders(root, sharing);
    } catch (const EOSError&) {
        std::error_code ec;
        // Only a missing root is fatal here; a root that exists but cannot be written goes on to
        // be opened.
        if (!std::filesystem::is_directory(root, ec))
            throw;
        // The root exists but may not be written: open what is there for reading.
    }
    const auto file = root / kGameStoreDatabase;
    PrecreateDatabaseFile(file, sharing);
    try {
        auto db = std::make_unique<sqlite::Database>(file, sqlite::Database::Mode::ReadWriteCreate);
        EnsureSchema(*db);
        return std::unique_ptr<GameStore>(new GameStore(root, std::move(db)));
    } catch (const sqlite::Error& e) {
        // A SQLite code with no mapping is reported as ERROR_OPEN_FAILED.
        const int code = Win32FromSqlite(e.Code());
        RaiseOSError(code ? code : win32::ERROR_OPEN_FAILED);
    }
}

GameStore::GameStore(std::filesystem::path root, std::unique_ptr<sqlite::Database> db)
    : root_(std::move(root)), db_(std::move(db))
{
}

// Any failure, such as a read-only store with no Games table, answers false.
bool GameStore::Holds(const Guid& instanceID)
{
    try {
        sqlite::Statement row(*db_, "SELECT 1 FROM Games WHERE InstanceID = ?1");
        row.Bind(1, GuidToString(instanceID));
        return row.Step();
    } catch (const std::exception&) {
        return false;
    }
}

// Compares the stored text exactly, so the argument must already be normalized. ORDER BY rowid
// picks the earliest registration.
std::optional<Guid> GameStore::InstanceOf(const std::string& gdfBinaryPath)
{
    try {
        sqlite::Statement row(*db_, "SELECT InstanceID FROM Games WHERE GDFBinaryPath = ?1 "
                                    "ORDER BY rowid LIMIT 1");
        row.Bind(1, gdfBinaryPath);
        return row.Step() ? InstanceInRow(row, 0) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

HRESULT GameStore::AddGame(std::u16string_view gdfBinaryPath, std::u16string_view installFolder,
                           int32_t installScope, Guid& instanceID)
{
    // The scope is checked before the store or the binary is touched.
    if (installScope != kInstallScopeCurrentUser && installScope != kInstallScopeAllUsers)
        return E_INVALIDARG;
    const std::string binary = NormalizedStorePath(gdfBinaryPath);
    const std::string folder = NormalizedStorePath(installFolder);
    if (binary.empty() || folder.empty())
        return E_INVALIDARG;
    // The binary is read before the transaction begins, so the write lock is held only while the
    // queries run.
    return StoreCall([&]() -> HRESULT {
        GdfDocumentInfo info;
        if (const HRESULT read = ReadForStoring(*db_, binary, info); Failed(read))
            return read;

        sqlite::Transaction transaction(*db_, sqlite::Transaction::Kind::Immediate);
        // The duplicate check runs inside the immediate transaction, so no other process can
        // insert between the check and the insert.
        sqlite::Statement existing(*db_, R"(
            SELECT InstanceID FROM Games
            WHERE GDFBinaryPath = ?1 OR (GameID = ?2 AND GameInstallPath = ?3)
            ORDER BY rowid LIMIT 1)");
        existing.Bind(1, binary);
        existing.Bind(2, info.GameID);
        existing.Bind(3, folder);
        // If the matching row's InstanceID cannot be read, S_FALSE is still returned and
        // instanceID keeps the caller's value.
        if (existing.Step()) {
            if (auto registered = InstanceInRow(existing, 0))
                instanceID = *registered;
            return S_FALSE;
        }

        Guid instance = instanceID.IsNull() ? NewGuid() : instanceID;
        sqlite::Statement taken(*db_, "SELECT 1 FROM Games WHERE InstanceID = ?1");
        taken.Bind(1, GuidToString(instance));
        // Returns without committing, so nothing is written.
        if (taken.Step())
            return HResultFromWin32(win32::ERROR_ALREADY_EXISTS); // the caller's GUID is in use

        sqlite::Statement insert(*db_, R"(
            INSERT INTO Games (InstanceID, GameID, GameInstallPath, GDFBinaryPath,
                               InstallScope, Name, Description, ResourceIDForGDFInfo)
            VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8))");
        insert.Bind(1, GuidToString(instance));
        insert.Bind(2, info.GameID);
        insert.Bind(3, folder);
        insert.Bind(4, binary);
        // The scope has already been checked to be 2 or 3.
        insert.Bind(5, int64_t{installScope});
        insert.Bind(6, info.Name);
        insert.BindTextOrNull(7, info.Description);
        insert.Bind(8, info.ResourceName);
        insert.Step();
        transaction.Commit();
        // instanceID is set only after the commit, so any failure leaves the caller's value
        // unchanged.
        instanceID = instance;
        return S_OK;
    });
}

HRESULT GameStore::UpdateGame(const Guid& instanceID)
{
    const std::string instance = GuidToString(instanceID);
    return StoreCall([&]() -> HRESULT {
        std::string binary;
        {
            sqlite::Statement row(*db_, "SELECT GDFBinaryPath FROM Games WHERE InstanceID = ?1");
            row.Bind(1, instance);
            if (!row.Step())
                return HResultFromWin32(win32::ERROR_FILE_NOT_FOUND);
            binary = row.Text(0);
        }
        GdfDocumentInfo info;
        if (const HRESULT read = ReadForStoring(*db_, binary, info); Failed(read))
            return read;

        sqlite::Transaction transaction(*db_, sqlite::Transaction::Kind::Immediate);
        // Matching both the instance and the binary path means only the row that was just read is
        // changed.
        sqlite::Statement update(*db_, R"(
            UPDATE Games SET GameID = ?1, Name = ?2, Description = ?3, ResourceIDForGDFInfo = ?4
            WHERE InstanceID = ?5 AND GDFBinaryPath = ?6)");
        update.Bind(1, info.GameID);
        update.Bind(2, info.Name);
        update.BindTextOrNull(3, info.Description);
        update.Bind(4, info.ResourceName);
        update.Bind(5, instance);
        update.Bind(6, binary);
        update.Step();
        // Returning without Commit leaves the row as it was.
        if (db_->Changes() == 0)
            return HResultFromWin32(win32::ERROR_FILE_NOT_FOUND); // removed meanwhile
        transaction.Commit();
        return S_OK;
    });
}

HRESULT GameStore::RemoveGame(const Guid& instanceID)
{
    const std::string instance = GuidToString(instanceID);
    const HRESULT removed = StoreCall([&]() -> HRESULT {
        // A read-only store is refused before any transaction is attempted.
        if (db_->IsReadOnly())
            return E_ACCESSDENIED;
        sqlite::Transaction transaction(*db_, sqlite::Transaction::Kind::Immediate);
        sqlite::Statement remove(*db_, "DELETE FROM Games WHERE InstanceID = ?1");
        remove.Bind(1, instance);
        remove.Step();
        if (db_->Changes() == 0)
            return HResultFromWin32(win32::ERROR_FILE_NOT_FOUND);
        transaction.Commit();
        return S_OK;
    });
    // The folder is removed only after the row removal has committed.
    if (removed != S_OK)
        return removed;
    // The folder name is made from a GUID value, never from stored text.
    std::error_code ec;
    // Errors while deleting the folder are ignored; the result stays S_OK once the row is gone.
    std::filesystem::remove_all(GameTasksFolderOf(root_) / instance, ec);
    return S_OK;
}

HRESULT GameStore::VerifyAccess(std::u16string_view gdfBinaryPath, bool& hasAccess)
{
    // hasAccess is cleared first, so every early return leaves it false.
    hasAccess = false;
    const std::string binary = NormalizedStorePath(gdfBinaryPath);
    if (binary.empty())
        return E_INVALIDARG;
    GdfDocumentInfo info;
    // No database access is needed, so a store opened read-only still answers.
    const HRESULT read = ReadGdfDocumentInfo(binary, info);
    // There are no parental controls here: a GDF binary that reads may be installed.
    hasAccess = Succeeded(read);
    return read;
}

} // namespace ludexa
