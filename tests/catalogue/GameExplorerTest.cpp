/*
 * Tests TGameExplorer, the catalogue that lists registered games from a store on disk and passes
 * install, update and remove on to an IGameExplorer back end. Most tests run against the real
 * store of the CatalogueTest fixture. They build GDF binaries with MakeGame or WriteGdfBinary,
 * then read back Count, Game(i) and LastInstanceID, while messages.shown records any message the
 * catalogue raises. Tests compare pointers from Game() before and after a call to prove that a
 * failed call did not rebuild the list. The last tests inject a gmock MockGameExplorer through the
 * constructor, so the back end's throws and HRESULTs can be driven directly.
 */
#include "catalogue/GameExplorer.h"
#include "platform/errors/Errors.h"
#include "platform/text/Text.h"
#include "support/CatalogueFixture.h"
#include "support/StoreTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace ludexa;
using namespace ludexa::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kAlphaId = "{A1A1A1A1-0000-4000-8000-000000000001}";
constexpr const char* kBetaId = "{B2B2B2B2-0000-4000-8000-000000000002}";

// Converts a path to the UTF-16 form InstallGame takes, going through the path's narrow string and
// the library's UTF-8 conversion.
std::u16string U(const fs::path& p)
{
    return Utf8ToUtf16(p.string());
}

class GameExplorerTest : public CatalogueTest {
  protected:
    // Writes a GDF binary for the game into games()/folder with MakeGame and registers it with
    // scope 3, using the game folder as the install folder; returns InstallGame's boolean.
    bool Install(TGameExplorer& explorer, const std::string& folder, const std::string& gameId,
                 const std::string& name)
    {
        return explorer.InstallGame(U(MakeGame(folder, gameId, name)), U(games() / folder), 3);
    }
};

TEST_F(GameExplorerTest, StartsEmptyWithoutGames)
{
    TGameExplorer explorer;
    // Both ends of the index range are checked: 0 is past the end of an empty list and -1 is below
    // it, and each yields nullptr instead of throwing.
    EXPECT_EQ(explorer.Count(), 0);
    EXPECT_EQ(explorer.Game(0), nullptr);
    EXPECT_EQ(explorer.Game(-1), nullptr);
    // With no install yet, the last instance id is still the null GUID.
    EXPECT_TRUE(explorer.LastInstanceID().IsNull());
    // A store is made by the first registration in it, not by listing.
    EXPECT_FALSE(fs::exists(root()));
}

TEST_F(GameExplorerTest, InstallRegistersAndRebuildsTheList)
{
    TGameExplorer explorer;
    ASSERT_TRUE(Install(explorer, "alpha", kAlphaId, "Alpha"));
    ASSERT_TRUE(Install(explorer, "beta", kBetaId, "Beta"));
    // Successful installs raise no message at all.
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_EQ(explorer.Count(), 2);
    // Game(Count()) is one past the end and returns nullptr.
    EXPECT_EQ(explorer.Game(2), nullptr);
    EXPECT_EQ(explorer.Game(-1), nullptr);

    const TGameInfo* beta = explorer.Game(1); // registration order
    // The list holds the instance id as a string, and for the second install it matches the GUID
    // that LastInstanceID kept.
    EXPECT_EQ(beta->InstanceID, GuidToString(explorer.LastInstanceID()));
    EXPECT_EQ(beta->GameID, kBetaId);
    EXPECT_EQ(beta->GameInstallPath, (games() / "beta").string());
    EXPECT_EQ(beta->GDFBinaryPath, (games() / "beta" / "GDF.dll").string());
    EXPECT_EQ(beta->InstallScope, 3);
    EXPECT_EQ(beta->Name, "Beta");
    // PlayTasks is empty because no play task was created for this game.
    EXPECT_EQ(beta->ResourceIDForGDFInfo, "__GDF_XML");
    EXPECT_TRUE(beta->PlayTasks.empty());
    EXPECT_EQ(explorer.Game(0)->Name, "Alpha");

    TGameExplorer another; // a second catalogue sees the same store
    EXPECT_EQ(another.Count(), 2);
}

TEST_F(GameExplorerTest, AlreadyInstalledIsShownOnceAndChangesNothing)
{
    TGameExplorer explorer;
    ASSERT_TRUE(Install(explorer, "alpha", kAlphaId, "Alpha"));
    // The id and the row pointer are kept so the test can show that a second install of the same
    // binary changes neither.
    const Guid last = explorer.LastInstanceID();
    const TGameInfo* before = explorer.Game(0);

    // Registering the same GDF binary again fails, and unlike the silent failures it shows one
    // OK-only information box.
    EXPECT_FALSE(explorer.InstallGame(U(games() / "alpha" / "GDF.dll"), U(games() / "alpha"), 3));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Game already installed.");
    EXPECT_EQ(messages.shown[0].kind, MessageKind::Information);
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(explorer.LastInstanceID(), last);
    EXPECT_EQ(explorer.Game(0), before); // not rebuilt
    EXPECT_EQ(explorer.Count(), 1);
}

TEST_F(GameExplorerTest, FailuresAreSilentAndRebuildNothing)
{
    TGameExplorer explorer;
    ASSERT_TRUE(Install(explorer, "alpha", kAlphaId, "Alpha"));
    const Guid last = explorer.LastInstanceID();
    const TGameInfo* before = explorer.Game(0);
    // A binary whose gameID is not a GUID; the bad-scope case reuses it with scope 7.
    fs::create_directories(games() / "bad");
    WriteGdfBinary(games() / "bad" / "GDF.dll", "not-a-guid", "Bad");

    struct Case {
        const char* what;
        fs::path binary;
        int32_t scope;
    } cases[] = {
        {"missing binary", games() / "none" / "GDF.dll", 3},
        {"bad gameID", games() / "bad" / "GDF.dll", 3},
        {"bad scope", games() / "bad" / "GDF.dll", 7},
    };
    // Each case must fail; the streamed name tells which case broke.
    for (const auto& c : cases)
        EXPECT_FALSE(explorer.InstallGame(U(c.binary), U(c.binary.parent_path()), c.scope))
            << c.what;
    // Fresh GUIDs were never registered, so update and remove fail as well.
    EXPECT_FALSE(explorer.UpdateGame(NewGuid()));
    EXPECT_FALSE(explorer.RemoveGame(NewGuid()));

    // None of the failures raised a message, moved the last id or rebuilt the list.
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(explorer.LastInstanceID(), last);
    EXPECT_EQ(explorer.Game(0), before);
    EXPECT_EQ(explorer.Count(), 1);
}

TEST_F(GameExplorerTest, UpdateAndRemoveRebuildTheList)
{
    TGameExplorer explorer;
    ASSERT_TRUE(Install(explorer, "alpha", kAlphaId, "Alpha"));
    ASSERT_TRUE(Install(explorer, "beta", kBetaId, "Beta"));
    // Recovers alpha's instance GUID from the string in its row; the dereference relies on that
    // string parsing.
    const Guid alpha = *GuidFromString(explorer.Game(0)->InstanceID);

    // Rewrites alpha's binary under a new name, so the list can only show Alpha II if UpdateGame
    // re-reads the binary.
    WriteGdfBinary(games() / "alpha" / "GDF.dll", kAlphaId, "Alpha II");
    ASSERT_TRUE(explorer.UpdateGame(alpha));
    EXPECT_EQ(explorer.Game(0)->Name, "Alpha II");

    // After the removal, beta moves down to index 0.
    ASSERT_TRUE(explorer.RemoveGame(alpha));
    ASSERT_EQ(explorer.Count(), 1);
    EXPECT_EQ(explorer.Game(0)->Name, "Beta");
    // The removed instance is no longer known, so updating it fails.
    EXPECT_FALSE(explorer.UpdateGame(alpha));
}

TEST_F(GameExplorerTest, AStoreThatCannotBeOpenedFailsTheConstructor)
{
    // A one-byte regular file where the store directory should be makes the store fail to open;
    // the constructor turns this into EOleError carrying ERROR_DIRECTORY as an HRESULT.
    fs::create_directories(root().parent_path());
    WriteFile(root(), {'x'});
    try {
        TGameExplorer explorer;
        FAIL() << "the catalogue was created";
    } catch (const EOleError& e) {
        EXPECT_EQ(std::string(e.what()), "Error creating GameExplorer object");
        EXPECT_EQ(e.Source(), "Ludexa");
        EXPECT_EQ(e.ErrorCode(), HResultFromWin32(win32::ERROR_DIRECTORY));
    }
}

TEST_F(GameExplorerTest, NoStoreToNameFailsTheConstructor)
{
    // With these three variables unset, the catalogue has no path for a store and the constructor
    // throws with ERROR_PATH_NOT_FOUND.
    ScopedEnv root("LUDEXA_GAMEUX_ROOT", std::nullopt);
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    try {
        TGameExplorer explorer;
        FAIL() << "the catalogue was created";
    } catch (const EOleError& e) {
        EXPECT_EQ(std::string(e.what()), "Error creating GameExplorer object");
        EXPECT_EQ(e.Source(), "Ludexa");
        EXPECT_EQ(e.ErrorCode(), HResultFromWin32(win32::ERROR_PATH_NOT_FOUND));
    }
}

// Rows another program left in the store: nulls read "NULL", a scope that is
// no number reads 0, and an instance id that is no GUID never becomes a path.
TEST_F(GameExplorerTest, ReadsHostileRowsSafely)
{
    // Writes the Games table straight with SQL, bypassing the catalogue: one row is all NULL
    // except for a path-like instance id, and the other has the non-numeric scope 'three'.
    fs::create_directories(root());
    ExecuteSql(
        root() / "games.db",
        "CREATE TABLE Games (InstanceID, GameID, GameInstallPath, GDFBinaryPath, InstallScope,"
        " Name, Description, ResourceIDForGDFInfo);"
        "INSERT INTO Games VALUES ('../outside', NULL, NULL, NULL, NULL, NULL, NULL, NULL);"
        "INSERT INTO Games VALUES ('{C3C3C3C3-0000-4000-8000-000000000003}', 'g', 'p', 'b',"
        " 'three', 'n', NULL, 'r');"
        "PRAGMA user_version = 1;");
    // Plants a Play.lnk where the '../outside' id would reach if it were used as a path part; the
    // row must still list no play tasks.
    const fs::path outside = root() / "outside" / "PlayTasks" / "0";
    fs::create_directories(outside);
    WriteFile(outside / "Play.lnk", {});

    TGameExplorer explorer;
    ASSERT_EQ(explorer.Count(), 2);
    const TGameInfo* first = explorer.Game(0);
    EXPECT_EQ(first->InstanceID, "../outside");
    EXPECT_TRUE(first->PlayTasks.empty());
    EXPECT_EQ(first->GameID, "NULL");
    EXPECT_EQ(first->Name, "NULL");
    EXPECT_EQ(first->GDFBinaryPath, "NULL");
    EXPECT_EQ(first->ResourceIDForGDFInfo, "NULL");
    EXPECT_EQ(first->InstallScope, 0);
    EXPECT_EQ(explorer.Game(1)->InstallScope, 0);
    EXPECT_EQ(explorer.Game(1)->Name, "n");
}

// gmock double of the back end; AddGame hands the assigned instance back through its Guid& out
// parameter.
class MockGameExplorer : public IGameExplorer {
  public:
    MOCK_METHOD(HRESULT, AddGame, (std::u16string_view, std::u16string_view, int32_t, Guid&),
                (override));
    MOCK_METHOD(HRESULT, RemoveGame, (Guid), (override));
    MOCK_METHOD(HRESULT, UpdateGame, (Guid), (override));
    MOCK_METHOD(HRESULT, VerifyAccess, (std::u16string_view, bool&), (override));
};

TEST_F(GameExplorerTest, ErrorsRaisedByTheGameExplorerBecomeFalse)
{
    auto mock = std::make_shared<MockGameExplorer>();
    // Two AddGame calls in order: the first throws a plain std::runtime_error and the second
    // returns a non-zero HRESULT, and InstallGame must turn both into false.
    EXPECT_CALL(*mock, AddGame(testing::_, testing::_, 3, testing::_))
        .WillOnce(testing::Throw(std::runtime_error("broken")))
        .WillOnce(testing::Return(static_cast<HRESULT>(0x80070005)));
    // UpdateGame fails by throwing EOSError and RemoveGame by returning S_FALSE.
    EXPECT_CALL(*mock, UpdateGame(testing::_)).WillOnce(testing::Throw(EOSError(5)));
    EXPECT_CALL(*mock, RemoveGame(testing::_)).WillOnce(testing::Return(S_FALSE));

    TGameExplorer explorer(mock);
    EXPECT_FALSE(explorer.InstallGame(u"/a/GDF.dll", u"/a", 3));
    EXPECT_FALSE(explorer.InstallGame(u"/a/GDF.dll", u"/a", 3));
    EXPECT_FALSE(explorer.UpdateGame(NewGuid()));
    EXPECT_FALSE(explorer.RemoveGame(NewGuid())); // only 0 is success
    // Back-end errors stay silent: no message box is shown.
    EXPECT_TRUE(messages.shown.empty());

    // A catalogue built over a null back end returns false for each of the three calls instead of
    // using it.
    TGameExplorer none(nullptr);
    EXPECT_FALSE(none.InstallGame(u"/a/GDF.dll", u"/a", 3));
    EXPECT_FALSE(none.UpdateGame(NewGuid()));
    EXPECT_FALSE(none.RemoveGame(NewGuid()));
}

TEST_F(GameExplorerTest, InstallPassesANullInstanceAndKeepsWhatComesBack)
{
    auto mock = std::make_shared<MockGameExplorer>();
    const Guid assigned = NewGuid();
    // Matches the exact paths and scope, so any slip in how InstallGame converts or forwards them
    // fails the expectation.
    EXPECT_CALL(*mock, AddGame(std::u16string_view(u"/g/GDF.dll"), std::u16string_view(u"/g"), 3,
                               testing::_))
        .WillOnce([&](std::u16string_view, std::u16string_view, int32_t, Guid& instance) {
            // InstallGame must pass a null GUID in, and whatever the back end writes into it
            // becomes LastInstanceID.
            EXPECT_TRUE(instance.IsNull());
            instance = assigned;
            return S_OK;
        });
    TGameExplorer explorer(mock);
    EXPECT_TRUE(explorer.InstallGame(u"/g/GDF.dll", u"/g", 3));
    EXPECT_EQ(explorer.LastInstanceID(), assigned);
}

} // namespace
