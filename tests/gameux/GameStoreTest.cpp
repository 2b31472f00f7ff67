/*
 * Drives GameStore's add, update, remove and access calls against GDF binaries built by the
 * fixture helpers, then reads the database back with StoredRows to check exactly what was written.
 * GameStoreTest gives each test a fresh temporary directory, and its SetUp creates the games
 * folder and opens the store before any test body runs. Table-driven cases cover the refusal
 * codes, which registrations count as duplicates, the choice among resource languages and the text
 * encodings. Further tests check the permissions of created files, stores that are refused, and
 * how a store owned by root behaves for an unprivileged user.
 */
#include "gameux/GameStore.h"
#include "gameux/WmiQuery.h"
#include "platform/errors/Errors.h"
#include "platform/text/Text.h"
#include "support/GdfFixtures.h"
#include "support/StoreTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ludexa;
using namespace ludexa::test;
namespace fs = std::filesystem;

namespace {

// Already in the braced upper-case form the store writes, so row values can be compared with it
// directly.
constexpr const char* kGameId = "{0F5E8C3A-1B2D-4C6E-8A9F-0123456789AB}";
constexpr const char* kOtherGameId = "{11111111-2222-3333-4444-555555555555}";

std::u16string U(const fs::path& p)
{
    return Utf8ToUtf16(p.string());
}

// Builds the deep nesting of the depth case below; for example, Repeat("<a>", 2) gives "<a><a>".
std::string Repeat(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

class GameStoreTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        fs::create_directories(games());
        // Opening the store here creates it before any test writes, so StoredRows can read it even
        // when nothing was added.
        store = GameStore::Open(root());
    }

    fs::path root() const { return dir.path() / "store"; }
    fs::path games() const { return dir.path() / "games"; }

    // A game folder with a GDF binary naming the game.
    fs::path MakeGame(const std::string& folder, const std::string& gameId, const std::string& name,
                      const std::optional<std::string>& description = std::nullopt)
    {
        fs::create_directories(games() / folder);
        const auto binary = games() / folder / "GDF.dll";
        WriteGdfBinary(binary, gameId, name, description);
        return binary;
    }

    // Scope 3 is the default; tests pass 2 where they need the other scope the store accepts.
    HRESULT Add(const fs::path& binary, const fs::path& folder, Guid& instance, int32_t scope = 3)
    {
        return store->AddGame(U(binary), U(folder), scope, instance);
    }

    TempDir dir;
    std::unique_ptr<GameStore> store;
};

TEST_F(GameStoreTest, RegistersTheGameOfAGdfBinary)
{
    // The gameID is given in lower case to check that it is stored in kGameId's upper-case form.
    const auto binary =
        MakeGame("alpha", "{0f5e8c3a-1b2d-4c6e-8a9f-0123456789ab}", "Alpha", "Fast");
    Guid instance{};
    ASSERT_EQ(Add(binary, games() / "alpha", instance, 2), S_OK);
    ASSERT_FALSE(instance.IsNull());

    const auto rows = StoredRows(root());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("InstanceID"), GuidToString(instance));
    EXPECT_EQ(rows[0].at("GameID"), kGameId); // stored in the braced upper-case form
    EXPECT_EQ(rows[0].at("GameInstallPath"), (games() / "alpha").string());
    EXPECT_EQ(rows[0].at("GDFBinaryPath"), binary.string());
    EXPECT_EQ(rows[0].at("InstallScope"), "2");
    EXPECT_EQ(rows[0].at("Name"), "Alpha");
    EXPECT_EQ(rows[0].at("Description"), "Fast");
    // The resource name the document was read from is what gets stored.
    EXPECT_EQ(rows[0].at("ResourceIDForGDFInfo"), "__GDF_XML");
}

TEST_F(GameStoreTest, AGameWithoutDescriptionStoresNull)
{
    Guid instance{};
    ASSERT_EQ(Add(MakeGame("a", kGameId, "A"), games() / "a", instance), S_OK);
    // A missing description is stored as NULL, which StoredRows renders as <null>.
    EXPECT_EQ(StoredRows(root())[0].at("Description"), "<null>");
}

TEST_F(GameStoreTest, KeepsTheCallersInstanceUnlessItIsTaken)
{
    // A non-null instance passed in becomes the new row's InstanceID. A second game asking for the
    // same one is refused with ERROR_ALREADY_EXISTS and adds no row.
    const Guid chosen = *GuidFromString("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
    Guid instance = chosen;
    ASSERT_EQ(Add(MakeGame("a", kGameId, "A"), games() / "a", instance), S_OK);
    EXPECT_EQ(instance, chosen);

    Guid again = chosen;
    EXPECT_EQ(Add(MakeGame("b", kOtherGameId, "B"), games() / "b", again),
              HResultFromWin32(win32::ERROR_ALREADY_EXISTS));
    EXPECT_EQ(StoredRows(root()).size(), 1u);
}

// Every way AddGame can refuse a GDF binary, and that nothing is written then.
TEST_F(GameStoreTest, RefusesBadGdfBinariesWithTheirCodes)
{
    // A valid document reused by the cases that change only the resource type, scope or
    // truncation.
    const auto good = GdfXml(kGameId, "Game");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make; // writes the file, or nothing
        HRESULT expected;
        int32_t scope = 3;
    };
    // The resources are captured by value, so each case's writer still holds them after the vector
    // passed in is gone.
    auto binaryWith = [](std::vector<pe::PendingResource> resources) {
        return [resources](const fs::path& p) { WriteGdfBinary(p, resources); };
    };
    auto document = [&](const std::string& xml) { return binaryWith({GdfXmlResource(xml)}); };
    // Refusals fall into groups: file access codes for a missing file, a non-module or a folder;
    // E_FAIL when the document cannot be found or parsed; CO_E_CLASSSTRING for a bad or missing
    // gameID; and E_INVALIDARG for scopes other than 2 and 3.
    const Case cases[] = {
        {"missing file", [](const fs::path&) {}, static_cast<HRESULT>(0x80070002)},
        {"not a module",
         [](const fs::path& p) {
             WriteFile(p, {'h', 'e', 'l', 'l', 'o'});
         },
         static_cast<HRESULT>(0x800700C1)},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, E_ACCESSDENIED},
        {"no resources", binaryWith({}), E_FAIL},
        {"document under another type",
         binaryWith({{pe::ResourceId::Name(u"HTML"), pe::ResourceId::Name(u"__GDF_XML"), 1033,
                      Utf16Bytes(Utf8ToUtf16(good))}}),
         E_FAIL},
        {"not XML",
         binaryWith({{pe::ResourceId::Name(u"DATA"),
                      pe::ResourceId::Name(u"__GDF_XML"),
                      1033,
                      {0xFF, 0xFE, 0x00, 0xD8, 0x41}}}),
         E_FAIL},
        {"one-byte document",
         binaryWith(
             {{pe::ResourceId::Name(u"DATA"), pe::ResourceId::Name(u"__GDF_XML"), 1033, {'<'}}}),
         E_FAIL},
        {"root never closed", document(good.substr(0, good.rfind("</"))), E_FAIL},
        {"other root",
         document("<Game><GameDefinition gameID=\"" + std::string(kGameId) +
                  "\"><Name>X</Name></GameDefinition></Game>"),
         E_FAIL},
        {"no GameDefinition", document("<GameDefinitionFile><Name>X</Name></GameDefinitionFile>"),
         E_FAIL},
        {"GameDefinition nested deeply",
         document("<GameDefinitionFile>" + Repeat("<a>", 200000) + GdfXml(kGameId, "X") +
                  Repeat("</a>", 200000) + "</GameDefinitionFile>"),
         E_FAIL},
        {"no Name",
         document("<GameDefinitionFile><GameDefinition gameID=\"" + std::string(kGameId) +
                  "\"/></GameDefinitionFile>"),
         E_FAIL},
        {"blank Name", document(GdfXml(kGameId, "  \r\n ")), E_FAIL},
        {"gameID without braces", document(GdfXml("0F5E8C3A-1B2D-4C6E-8A9F-0123456789AB", "X")),
         CO_E_CLASSSTRING},
        {"gameID not hexadecimal", document(GdfXml("{0F5E8C3A-1B2D-4C6E-8A9F-0123456789AZ}", "X")),
         CO_E_CLASSSTRING},
        {"gameID missing",
         document("<GameDefinitionFile><GameDefinition><Name>X</Name>"
                  "</GameDefinition></GameDefinitionFile>"),
         CO_E_CLASSSTRING},
        {"scope 0", document(good), E_INVALIDARG, 0},
        {"scope 1 (not installed)", document(good), E_INVALIDARG, 1},
        {"scope 4", document(good), E_INVALIDARG, 4},
    };
    // Each case gets its own folder, so a file or directory left by one case cannot affect the
    // next.
    int n = 0;
    for (const auto& c : cases) {
        const auto folder = games() / ("case" + std::to_string(n++));
        fs::create_directories(folder);
        const auto binary = folder / "GDF.dll";
        c.make(binary);
        // A recognisable non-null value shows that a refused call leaves the caller's instance
        // unchanged.
        const Guid untouched = *GuidFromString("{12345678-0000-0000-0000-000000000000}");
        Guid instance = untouched;
        EXPECT_EQ(Add(binary, folder, instance, c.scope), c.expected) << c.what;
        EXPECT_EQ(instance, untouched) << c.what;
    }
    EXPECT_TRUE(StoredRows(root()).empty());
}

TEST_F(GameStoreTest, AnEmptyPathIsAnInvalidArgument)
{
    const auto binary = MakeGame("a", kGameId, "A");
    Guid instance{};
    EXPECT_EQ(store->AddGame(u"", U(games() / "a"), 3, instance), E_INVALIDARG);
    EXPECT_EQ(store->AddGame(U(binary), u"", 3, instance), E_INVALIDARG);
    // A path with an embedded NUL is refused, even though the part before the NUL names a valid
    // binary.
    EXPECT_EQ(store->AddGame(U(binary) + std::u16string(1, u'\0') + u"x", U(games()), 3, instance),
              E_INVALIDARG);
}

// Which registrations count as the same game.
TEST_F(GameStoreTest, AnswersAlreadyInstalledForTheSameBinaryOrGameAndFolder)
{
    const auto binary = MakeGame("a", kGameId, "A");
    Guid first{};
    ASSERT_EQ(Add(binary, games() / "a", first), S_OK);

    const auto sameIdElsewhere = MakeGame("b", kGameId, "B");
    const auto otherIdSameFolder = games() / "a" / "Other.dll";
    WriteGdfBinary(otherIdSameFolder, kOtherGameId, "Other");
    const auto sameIdSameFolder = games() / "a" / "Copy.dll";
    // The lower-case gameID equals kGameId once normalised, so this binary counts as a duplicate
    // of the first registration.
    WriteGdfBinary(sameIdSameFolder, "{0f5e8c3a-1b2d-4c6e-8a9f-0123456789ab}", "Copy");

    struct Case {
        const char* what;
        fs::path binary, folder;
        HRESULT expected;
    } cases[] = {
        {"same binary", binary, games() / "a", S_FALSE},
        {"same binary, other folder", binary, games(), S_FALSE},
        {"same binary spelled with ..", games() / "a" / ".." / "a" / "." / "GDF.dll", games(),
         S_FALSE},
        {"same binary spelled with //", fs::path(games().string() + "//a//GDF.dll"), games(),
         S_FALSE},
        {"same gameID in the same folder", sameIdSameFolder, games() / "a", S_FALSE},
        {"same gameID, folder with trailing /", sameIdSameFolder,
         fs::path((games() / "a").string() + "/"), S_FALSE},
        {"same gameID, other folder", sameIdElsewhere, games() / "b", S_OK},
        {"other gameID, same folder", otherIdSameFolder, games() / "a", S_OK},
    };
    // A duplicate is the same binary after path normalisation (dot segments and doubled slashes),
    // whatever folder is given, or the same gameID in the same install folder, ignoring a trailing
    // slash. The same gameID elsewhere, or another gameID in the same folder, is a new game.
    for (const auto& c : cases) {
        Guid instance{};
        EXPECT_EQ(Add(c.binary, c.folder, instance), c.expected) << c.what;
        if (c.expected == S_FALSE) {
            EXPECT_EQ(instance, first) << c.what; // the registered instance is reported
        }
    }
    // Three rows: the first add plus the two cases expected to return S_OK.
    EXPECT_EQ(StoredRows(root()).size(), 3u);
}

TEST_F(GameStoreTest, ARelativeBinaryPathIsMadeAbsolute)
{
    const auto binary = MakeGame("a", kGameId, "A");
    const auto previous = fs::current_path();
    // The working directory is changed only around the two calls and restored before any
    // assertion, because a failing ASSERT returns early and would leave it changed for later
    // tests.
    fs::current_path(games());
    Guid first{}, second{};
    const HRESULT added = store->AddGame(u"a/GDF.dll", u"a", 3, first);
    const HRESULT again = Add(binary, games() / "a", second);
    fs::current_path(previous);
    ASSERT_EQ(added, S_OK);
    EXPECT_EQ(again, S_FALSE);
    // The relative path was stored as the absolute path of the binary.
    EXPECT_EQ(StoredRows(root())[0].at("GDFBinaryPath"), binary.string());
}

// The document's language: 1033, else neutral, else the first present.
TEST_F(GameStoreTest, ReadsTheDocumentOfThePreferredLanguage)
{
    struct Case {
        std::vector<uint16_t> languages;
        std::string expected;
    } cases[] = {
        {{1049}, "in 1049"},
        {{1049, 2052}, "in 1049"},
        {{1049, 0}, "in 0"},
        {{0, 1033, 1049}, "in 1033"},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::vector<pe::PendingResource> resources;
        // Each case gets a gameID ending in its own index and its own folder, so no case is a
        // duplicate of an earlier one.
        const std::string gameId = "{00000000-0000-0000-0000-00000000000" + std::to_string(n) + "}";
        for (uint16_t language : c.languages)
            resources.push_back(
                GdfXmlResource(GdfXml(gameId, "in " + std::to_string(language)), language));
        const auto folder = games() / std::to_string(n++);
        fs::create_directories(folder);
        WriteGdfBinary(folder / "GDF.dll", resources);
        Guid instance{};
        ASSERT_EQ(Add(folder / "GDF.dll", folder, instance), S_OK);
        // The last row is the one just added, and its Name shows which document was read; for
        // example, {1049, 0} reads the neutral one and {1049, 2052} the first one listed.
        EXPECT_EQ(StoredRows(root()).back().at("Name"), c.expected);
    }
}

TEST_F(GameStoreTest, ReadsDocumentsWithoutByteOrderMarkAndInUtf8)
{
    const std::string xml = GdfXml(kGameId, "Ж");
    auto le = Utf16Bytes(Utf8ToUtf16(xml));
    // The first two bytes are removed, leaving UTF-16 text with no byte order mark.
    le.erase(le.begin(), le.begin() + 2);
    const std::vector<uint8_t> utf8(xml.begin(), xml.end());
    // The same UTF-8 text, preceded by the three-byte UTF-8 byte order mark.
    std::vector<uint8_t> bom8{0xEF, 0xBB, 0xBF};
    bom8.insert(bom8.end(), utf8.begin(), utf8.end());
    int n = 0;
    for (const auto& bytes : {le, utf8, bom8}) {
        const auto folder = games() / std::to_string(n++);
        fs::create_directories(folder);
        WriteGdfBinary(folder / "GDF.dll", {{pe::ResourceId::Name(u"DATA"),
                                             pe::ResourceId::Name(u"__GDF_XML"), 1033, bytes}});
        Guid instance{};
        ASSERT_EQ(Add(folder / "GDF.dll", folder, instance, 2), S_OK) << n;
    }
    // Ж is non-ASCII, so each row matches only if its bytes were decoded in the right encoding.
    for (const auto& row : StoredRows(root()))
        EXPECT_EQ(row.at("Name"), "Ж");
}

TEST_F(GameStoreTest, UpdateRereadsTheBinaryAndKeepsTheRowWhenItNoLongerReads)
{
    const auto binary = MakeGame("a", kGameId, "Old", "old text");
    Guid instance{};
    ASSERT_EQ(Add(binary, games() / "a", instance), S_OK);

    // The binary is rewritten with another gameID and no description; UpdateGame replaces GameID,
    // Name and Description but keeps the InstanceID.
    WriteGdfBinary(binary, kOtherGameId, "New");
    ASSERT_EQ(store->UpdateGame(instance), S_OK);
    auto row = StoredRows(root()).at(0);
    EXPECT_EQ(row.at("InstanceID"), GuidToString(instance));
    EXPECT_EQ(row.at("GameID"), kOtherGameId);
    EXPECT_EQ(row.at("Name"), "New");
    EXPECT_EQ(row.at("Description"), "<null>");

    // Once the binary no longer reads or is gone, UpdateGame returns the read error and leaves the
    // row exactly as after the last good update.
    WriteFile(binary, {'M', 'Z'});
    EXPECT_EQ(store->UpdateGame(instance), static_cast<HRESULT>(0x800700C1));
    fs::remove(binary);
    EXPECT_EQ(store->UpdateGame(instance), static_cast<HRESULT>(0x80070002));
    EXPECT_EQ(StoredRows(root()).at(0), row);

    // An instance that was never registered gets the same code as a missing binary.
    EXPECT_EQ(store->UpdateGame(NewGuid()), static_cast<HRESULT>(0x80070002));
}

TEST_F(GameStoreTest, RemoveDeletesTheRowAndTheTaskFolderOnly)
{
    Guid a{}, b{};
    ASSERT_EQ(Add(MakeGame("a", kGameId, "A"), games() / "a", a), S_OK);
    ASSERT_EQ(Add(MakeGame("b", kOtherGameId, "B"), games() / "b", b), S_OK);
    // Task folders for both games are made by hand under GameTasks/<instance>, so removing one can
    // be checked against the other.
    for (const Guid& g : {a, b}) {
        const auto tasks = root() / "GameTasks" / GuidToString(g) / "PlayTasks" / "0";
        fs::create_directories(tasks);
        WriteFile(tasks / "Play.lnk", {1, 2, 3});
    }

    ASSERT_EQ(store->RemoveGame(a), S_OK);
    const auto rows = StoredRows(root());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("InstanceID"), GuidToString(b));
    EXPECT_FALSE(fs::exists(root() / "GameTasks" / GuidToString(a)));
    EXPECT_TRUE(
        fs::exists(root() / "GameTasks" / GuidToString(b) / "PlayTasks" / "0" / "Play.lnk"));
    // A second removal finds no such instance.
    EXPECT_EQ(store->RemoveGame(a), static_cast<HRESULT>(0x80070002));
}

TEST_F(GameStoreTest, VerifyAccessReadsTheBinary)
{
    bool access = true;
    // access starts true so that the failing call is seen to set it false; verifying reads the
    // binary but registers nothing.
    EXPECT_EQ(store->VerifyAccess(U(games() / "none.dll"), access),
              static_cast<HRESULT>(0x80070002));
    EXPECT_FALSE(access);
    EXPECT_EQ(store->VerifyAccess(U(MakeGame("a", kGameId, "A")), access), S_OK);
    EXPECT_TRUE(access);
    EXPECT_TRUE(StoredRows(root()).empty());
}

TEST(GameStoreFiles, AreCreatedOwnerOnly)
{
    TempDir dir;
    const auto root = dir.path() / "deep" / "store";
    // Open creates every missing level, including the intermediate deep folder, with owner-only
    // modes.
    GameStore::Open(root);
    struct Case {
        fs::path path;
        mode_t mode;
    } cases[] = {{dir.path() / "deep", 0700},
                 {root, 0700},
                 {root / "GameTasks", 0700},
                 {root / "games.db", 0600}};
    for (const auto& c : cases) {
        struct stat st {};
        ASSERT_EQ(::stat(c.path.c_str(), &st), 0) << c.path;
        // Only the permission bits are compared, so the file-type bits of st_mode play no part.
        EXPECT_EQ(st.st_mode & 0777, c.mode) << c.path;
    }
}

TEST(GameStoreFiles, RefusesStoresThatAreNoStores)
{
    TempDir dir;
    WriteFile(dir / "file", {1});
    // Each refused store throws EOSError: a path that is a file, a database of filler bytes, a
    // database reached through a link, or one with a higher user_version.
    EXPECT_THROW(GameStore::Open(dir / "file"), EOSError);

    fs::create_directories(dir / "garbage");
    WriteFile(dir / "garbage" / "games.db", std::vector<uint8_t>(4096, 0x5A));
    EXPECT_THROW(GameStore::Open(dir / "garbage"), EOSError);

    // A database that is a link to somewhere else is not followed.
    fs::create_directories(dir / "linked");
    // The target is a valid store, so the refusal comes from the link itself and not from what it
    // points to.
    GameStore::Open(dir / "elsewhere");
    fs::create_symlink(dir / "elsewhere" / "games.db", dir / "linked" / "games.db");
    EXPECT_THROW(GameStore::Open(dir / "linked"), EOSError);

    // A store written by a newer format is not changed.
    fs::create_directories(dir / "newer");
    ExecuteSql(dir / "newer" / "games.db", "PRAGMA user_version = 7");
    EXPECT_THROW(GameStore::Open(dir / "newer"), EOSError);
}

} // namespace

namespace {

// A store its user may read but not write: it lists, and every change is refused.
TEST(GameStoreAccess, AStoreThatMayOnlyBeReadRefusesChanges)
{
    // Only root can hand the store over to another user through AsNobody.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to compare with an unprivileged user";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const auto root = dir / "store";
    fs::create_directories(dir / "game");
    WriteGdfBinary(dir / "game" / "GDF.dll", kGameId, "Game");
    WriteGdfBinary(dir / "game" / "Other.dll", kOtherGameId, "Other");
    Guid registered{};
    ASSERT_EQ(
        GameStore::Open(root)->AddGame(U(dir / "game" / "GDF.dll"), U(dir / "game"), 3, registered),
        S_OK);
    ::chmod(root.c_str(), 0755);
    ::chmod((root / "games.db").c_str(), 0644);
    // The database bytes are kept so the comparison afterwards proves no refused call changed the
    // file.
    const auto before = ReadBytes(root / "games.db");

    EXPECT_TRUE(AsNobody([&] {
        auto store = GameStore::Open(root);
        Guid instance{};
        WmiTable table;
        // Every change must be E_ACCESSDENIED while a read still works: the query returns 1 and
        // table[1][1] holds the registered game's Name.
        return store->AddGame(U(dir / "game" / "Other.dll"), U(dir / "game"), 3, instance) ==
                   E_ACCESSDENIED &&
               store->RemoveGame(registered) == E_ACCESSDENIED &&
               store->UpdateGame(registered) == E_ACCESSDENIED &&
               WmiQueryStore(root, "SELECT Name FROM GAME", table) == 1 && table[1][1] == "Game";
    }));
    EXPECT_EQ(ReadBytes(root / "games.db"), before);

    ::chmod(root.c_str(), 0700); // owner-only again: the other user cannot open it at all
    EXPECT_TRUE(AsNobody([&] {
        try {
            GameStore::Open(root);
            return false;
        } catch (const EOSError& e) {
            // Open throws rather than returning a store, with ERROR_ACCESS_DENIED as the code.
            return e.ErrorCode() == win32::ERROR_ACCESS_DENIED;
        }
    }));
}

} // namespace
