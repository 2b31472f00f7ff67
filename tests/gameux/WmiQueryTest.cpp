/*
 * Checks that WmiQueryStore and WmiQuery answer a restricted SELECT ... FROM GAME over a GameStore
 * as a table of strings. The first row is the header and the first column, Instance, numbers the
 * games from 1. The fixture's Register writes a GDF binary into a temporary folder and adds it
 * through GameStore::AddGame, and then each test queries the same store at root(). The return
 * value is the number of selected columns, 0 when there are no games, and -1 when the query is
 * rejected, in which case the table is also emptied.
 */
#include "gameux/WmiQuery.h"
#include "gameux/GameStore.h"
#include "platform/text/Text.h"
#include "support/GdfFixtures.h"
#include "support/StoreTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ludexa;
using namespace ludexa::test;
namespace fs = std::filesystem;

namespace {

// There are seven columns, so a successful query with this text returns 7, and each row of the
// table has eight cells because Instance is added in front.
constexpr const char* kSelect = "SELECT GameID, GameInstallPath, GDFBinaryPath, InstallScope, "
                                "InstanceID, Name, ResourceIDForGDFInfo FROM GAME";

class WmiQueryTest : public ::testing::Test {
  protected:
    // Writes a GDF binary for the game into its own folder below the temp dir and adds it to the
    // store at root() with install scope 3. The returned instance GUID is what the InstanceID
    // column must report, and games from successive calls build up in the same store.
    Guid Register(const std::string& folder, const std::string& gameId, const std::string& name)
    {
        auto store = GameStore::Open(root());
        fs::create_directories(dir / folder);
        WriteGdfBinary(dir / folder / "GDF.dll", gameId, name);
        Guid instance{};
        EXPECT_EQ(store->AddGame(Utf8ToUtf16((dir / folder / "GDF.dll").string()),
                                 Utf8ToUtf16((dir / folder).string()), 3, instance),
                  S_OK);
        return instance;
    }
    // The current user's store below $LUDEXA_GAMEUX_ROOT = dir / "stores".
    fs::path root() const { return dir / "stores" / "user"; }

    TempDir dir;
};

TEST_F(WmiQueryTest, AnswersTheCataloguesSelectAsATextTable)
{
    const Guid a = Register("a", "{AAAAAAAA-0000-0000-0000-000000000001}", "Alpha");
    const Guid b = Register("b", "{BBBBBBBB-0000-0000-0000-000000000002}", "Beta");
    WmiTable table;
    // The result counts the selected columns, not the rows. Rows are numbered from 1 in the
    // Instance column, in the order the games were registered here.
    ASSERT_EQ(WmiQueryStore(root(), kSelect, table), 7);
    const WmiTable expected = {
        {"Instance", "GameID", "GameInstallPath", "GDFBinaryPath", "InstallScope", "InstanceID",
         "Name", "ResourceIDForGDFInfo"},
        {"1", "{AAAAAAAA-0000-0000-0000-000000000001}", (dir / "a").string(),
         (dir / "a" / "GDF.dll").string(), "3", GuidToString(a), "Alpha", "__GDF_XML"},
        {"2", "{BBBBBBBB-0000-0000-0000-000000000002}", (dir / "b").string(),
         (dir / "b" / "GDF.dll").string(), "3", GuidToString(b), "Beta", "__GDF_XML"},
    };
    EXPECT_EQ(table, expected);
}

TEST_F(WmiQueryTest, FollowsTheSelectListAndReportsNullsAsText)
{
    Register("a", "{AAAAAAAA-0000-0000-0000-000000000001}", "Alpha");
    WmiTable table;
    // Column names match regardless of case and of the spaces around commas, while the header uses
    // the catalogue's own spelling. Description was never set, so it comes back as the text NULL.
    ASSERT_EQ(WmiQueryStore(root(), "select description , NAME,installscope from Game", table), 3);
    EXPECT_EQ(table, (WmiTable{{"Instance", "Description", "Name", "InstallScope"},
                               {"1", "NULL", "Alpha", "3"}}));
    // SELECT * gives all eight columns, which with Instance makes nine header cells.
    ASSERT_EQ(WmiQueryStore(root(), "SELECT * FROM GAME", table), 8);
    EXPECT_EQ(table[0].size(), 9u);
}

TEST_F(WmiQueryTest, NoGamesGivesZero)
{
    WmiTable table;
    // With no store on disk the query answers zero instead of failing.
    EXPECT_EQ(WmiQueryStore(root(), kSelect, table), 0); // no store yet
    EXPECT_FALSE(fs::exists(root()));                    // and a query makes none
    GameStore::Open(root());
    EXPECT_EQ(WmiQueryStore(root(), kSelect, table), 0);
    // Even with no games the header row is present.
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0][0], "Instance");
}

TEST_F(WmiQueryTest, RejectsWhatItDoesNotUnderstand)
{
    Register("a", "{AAAAAAAA-0000-0000-0000-000000000001}", "Alpha");
    const char* queries[] = {
        "",
        "SELECT FROM GAME",
        "SELECT Name FROM",
        "SELECT Name FROM GAMES",
        "SELECT Name, FROM GAME",
        "SELECT Name Name FROM GAME",
        "SELECT Password FROM GAME",
        "SELECT Name FROM GAME WHERE Name = 'x'",
        "SELECT Name FROM GAME; DROP TABLE Games",
        "SELECT Name FROM Games",
        "SELECT *, Name FROM GAME",
        "DELETE FROM GAME",
        "SELECT rowid FROM GAME",
    };
    for (const char* q : queries) {
        // The table is filled in advance so the test can see that a rejected query clears it
        // instead of leaving the old rows.
        WmiTable table{{"stale"}};
        EXPECT_EQ(WmiQueryStore(root(), q, table), -1) << q;
        EXPECT_TRUE(table.empty()) << q;
    }
    // The single row is still stored, so the DROP text in one of the queries was not run.
    EXPECT_EQ(StoredRows(root()).size(), 1u);
}

TEST_F(WmiQueryTest, OnlyTheGamesNamespaceOfThisComputerIsServed)
{
    // The query reads both stores below the variable; this test's store is the user's.
    ::setenv("LUDEXA_GAMEUX_ROOT", (dir / "stores").c_str(), 1);
    Register("a", "{AAAAAAAA-0000-0000-0000-000000000001}", "Alpha");
    WmiTable table;
    EXPECT_EQ(WmiQuery(".", "ROOT\\CIMV2\\Applications\\Games", kSelect, table), 7);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[1][0], "1");
    EXPECT_EQ(table[1][6], "Alpha");
    // The namespace is matched regardless of case. Only the local computer "." and exactly this
    // namespace are served.
    EXPECT_EQ(WmiQuery(".", "root\\cimv2\\applications\\games", kSelect, table), 7);
    EXPECT_EQ(WmiQuery("server", "ROOT\\CIMV2\\Applications\\Games", kSelect, table), -1);
    EXPECT_EQ(WmiQuery(".", "ROOT\\CIMV2", kSelect, table), -1);
    ::unsetenv("LUDEXA_GAMEUX_ROOT");
}

// Rows that another program wrote: values come back as they are, text is valid UTF-8.
TEST_F(WmiQueryTest, ReadsHostileRowsWithoutTrusting)
{
    fs::create_directories(root());
    // Builds a store directly with SQL, using untyped columns that hold a path-like string, NULL,
    // a blob, a real, text where a number is expected, and an integer.
    ExecuteSql(
        root() / "games.db",
        "CREATE TABLE Games (InstanceID, GameID, GameInstallPath, GDFBinaryPath, InstallScope,"
        " Name, Description, ResourceIDForGDFInfo);"
        "INSERT INTO Games VALUES ('../../etc', NULL, x'41FF42', 7.5, 'three', NULL, NULL, 12);"
        "PRAGMA user_version = 1;");
    WmiTable table;
    ASSERT_EQ(WmiQueryStore(root(), kSelect, table), 7);
    ASSERT_EQ(table.size(), 2u);
    // Each value is turned into text as stored, in select-list order. The blob byte that is not
    // valid UTF-8 becomes a replacement character between A and B.
    EXPECT_EQ(table[1], (std::vector<std::string>{"1", "NULL",
                                                  "A\xEF\xBF\xBD"
                                                  "B",
                                                  "7.5", "three", "../../etc", "NULL", "12"}));

    // A file of 2048 filler bytes is not a database, so the query fails with -1.
    WriteFile(root() / "games.db", std::vector<uint8_t>(2048, 0x33));
    EXPECT_EQ(WmiQueryStore(root(), kSelect, table), -1);
}

} // namespace
