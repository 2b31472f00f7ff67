// The registration flows against a real store and real files: each fault the
// flows once had, with the fixture that shows it.

#include "catalogue/GameRegistration.h"
#include "catalogue/GdfModule.h"
#include "gameux/GdfDocument.h"
#include "platform/errors/Errors.h"
#include "platform/io/File.h"
#include "platform/io/SafeCreate.h"
#include "platform/text/Text.h"
#include "support/CatalogueFixture.h"
#include "support/IconSamples.h"
#include "support/StoreTestSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ludexa::test {
namespace {

namespace fs = std::filesystem;

// Each test starts with an empty game folder, games()/star, holding star.exe, a module with one
// icon group; the tests install from it and inspect the stores and files it leaves.
class GameRegistrationTest : public CatalogueTest {
  protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        fs::create_directories(folder());
        std::vector<pe::PendingResource> resources;
        // Icon group 101 holds a single 16 by 16 image.
        AddGroup(resources, pe::ResourceId::Number(101), {{16, 16, 4, IconImage(16, 16, 4)}}, 1);
        WriteModule(exe(), resources);
    }
    void TearDown() override
    {
        // The fault hooks are set through free functions, so they outlive a test; clearing them
        // here keeps a fault left by a failing test away from the next one.
        SetWriteFaultHookForTesting(nullptr);
        SetNewFileFaultHookForTesting(nullptr);
        CatalogueTest::TearDown();
    }

    // The two stores sit side by side under the parent of root().
    fs::path base() const { return root().parent_path(); }
    // GIS_ALL_USERS maps to the all-users store and every other scope to the user store.
    fs::path store(int32_t scope) const
    {
        return base() / (scope == GIS_ALL_USERS ? "all-users" : "user");
    }
    fs::path folder() const { return games() / "star"; }
    fs::path gdf() const { return folder() / "GDF.dll"; }
    fs::path backup() const { return folder() / "GDF.ldxbak"; }
    fs::path exe() const { return folder() / "star.exe"; }

    // Only the name varies; the description, one genre and one developer are fixed, and the
    // remaining fields are left empty.
    static GameValues Values(const std::string& name)
    {
        return GameValues{"", name, "A game", {"Action"}, "", {{"Velmora", "http://dev.example/"}},
                          {}};
    }
    // Each call opens a fresh TGameExplorer, as a separate run of the program would, and installs
    // star.exe from the star folder.
    RegistrationResult Install(const std::string& name = "Star", int32_t scope = GIS_ALL_USERS)
    {
        TGameExplorer explorer;
        return InstallGame(explorer, Values(name), GameFiles{exe().string(), folder().string()},
                           scope);
    }
    // A failed install is recorded with its cause, but r.Instance is returned whatever the outcome
    // so the test can carry on.
    Guid Installed(const std::string& name = "Star")
    {
        const auto r = Install(name);
        EXPECT_TRUE(r.Succeeded()) << r.Cause;
        return r.Instance;
    }
    RegistrationResult Update(const Guid& instance, const GameChanges& changes)
    {
        TGameExplorer explorer;
        return UpdateGame(explorer, instance, changes);
    }
    static GameChanges Renamed(const std::string& name)
    {
        GameChanges c;
        c.Name = name;
        return c;
    }
};

TEST_F(GameRegistrationTest, EachScopeHasItsOwnStoreAndTheCatalogueListsBoth)
{
    fs::create_directories(games() / "mine");
    WriteModule(games() / "mine" / "mine.exe", {});
    // One explorer installs into both scopes, and each install lands in its own store.
    TGameExplorer explorer;
    const auto all = InstallGame(explorer, Values("Everyone"), {exe().string(), folder().string()},
                                 GIS_ALL_USERS);
    ASSERT_TRUE(all.Succeeded()) << all.Cause;
    const auto mine = InstallGame(
        explorer, Values("Mine"),
        {(games() / "mine" / "mine.exe").string(), (games() / "mine").string()}, GIS_CURRENT_USER);
    ASSERT_TRUE(mine.Succeeded()) << mine.Cause;
    EXPECT_EQ(all.Message, "Game 'Everyone' successfully installed.");

    ASSERT_EQ(StoredRows(store(GIS_ALL_USERS)).size(), 1u);
    EXPECT_EQ(StoredRows(store(GIS_ALL_USERS))[0]["Name"], "Everyone");
    ASSERT_EQ(StoredRows(store(GIS_CURRENT_USER)).size(), 1u);
    EXPECT_EQ(StoredRows(store(GIS_CURRENT_USER))[0]["Name"], "Mine");
    // Others may read the all-users store, while the per-user store grants them nothing.
    EXPECT_EQ(fs::status(store(GIS_ALL_USERS)).permissions() & fs::perms::others_read,
              fs::perms::others_read);
    EXPECT_EQ(fs::status(store(GIS_CURRENT_USER)).permissions() & fs::perms::others_all,
              fs::perms::none);

    // A fresh catalogue lists the all-users game first and the user game second.
    TGameExplorer listed;
    ASSERT_EQ(listed.Count(), 2);
    EXPECT_EQ(listed.Game(0)->InstallScope, GIS_ALL_USERS);
    EXPECT_EQ(listed.Game(1)->InstallScope, GIS_CURRENT_USER);
    for (int i = 0; i < 2; ++i) {
        const TGameInfo& game = *listed.Game(i);
        ASSERT_EQ(game.PlayTasks.size(), 1u) << game.Name;
        // Each play shortcut sits four levels under its own scope's GameTasks folder, so a game's
        // tasks follow the store that holds the game.
        EXPECT_EQ(fs::path(game.PlayTasks[0].LinkPath)
                      .parent_path()
                      .parent_path()
                      .parent_path()
                      .parent_path(),
                  store(game.InstallScope) / "GameTasks");
    }

    // Update and remove act on the store that holds the game.
    EXPECT_TRUE(Update(mine.Instance, Renamed("Mine II")).Succeeded());
    EXPECT_EQ(StoredRows(store(GIS_CURRENT_USER))[0]["Name"], "Mine II");
    TGameExplorer again;
    // Removing the user game also deletes the GDF.dll that install wrote into its folder, and
    // leaves the other store's row alone.
    const auto removed = RemoveGame(again, mine.Instance);
    EXPECT_EQ(removed.Message, "Game 'Mine II' removed successfully.");
    EXPECT_TRUE(StoredRows(store(GIS_CURRENT_USER)).empty());
    EXPECT_FALSE(fs::exists(games() / "mine" / "GDF.dll"));
    EXPECT_EQ(StoredRows(store(GIS_ALL_USERS)).size(), 1u);
}

TEST_F(GameRegistrationTest, WithoutRightsToTheAllUsersStoreInstallIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become an unprivileged user";
    ::chmod(base().parent_path().c_str(), 0755);
    ::chmod(games().c_str(), 0755);
    // base() is created while still root and is left owned by root, so the child can reach the
    // game files but cannot write the all-users store under base().
    fs::create_directories(base());
    // Only the forked child drops root. It reports through its exit code, because a gtest failure
    // inside the child would never reach the parent.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Both drops must succeed for the child to pass; the result is folded into ok instead of
        // being asserted in the child.
        bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        TGameExplorer explorer;
        const auto r = InstallGame(explorer, Values("Star"), {exe().string(), folder().string()},
                                   GIS_ALL_USERS);
        ok = ok && r.Status == RegistrationStatus::NoRights &&
             r.Cause.find(store(GIS_ALL_USERS).string()) != std::string::npos;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child must exit normally with 0, meaning the install was refused with NoRights and the
    // cause names the all-users store.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The refused install wrote no GDF.dll into the game folder.
    EXPECT_FALSE(fs::exists(gdf()));
}

TEST_F(GameRegistrationTest, UpdateKeepsUnchangedFieldsExactly)
{
    // A hand-written document with an XML comment inside the description, quotes and commas in
    // genres, equals signs in a developer name and an empty publisher URI; an update that changes
    // only the name must carry every other field through as it was.
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n"
        "<GameDefinitionFile xmlns=\"urn:schemas-microsoft-com:GameDescription.v1\">\r\n"
        "  <GameDefinition gameID=\"{0D1F8E2A-0000-4000-8000-000000000001}\">\r\n"
        "    <Name>Star</Name>\r\n"
        "    <Description>first half<!-- a remark -->, second half</Description>\r\n"
        "    <Genres><Genre>Role \"Playing\"</Genre><Genre>A, B</Genre></Genres>\r\n"
        "    <SavedGames path=\"/nowhere/on/this/machine\"/>\r\n"
        "    <Developers><Developer "
        "URI=\"http://x.example/?a=b\">Name=With=Equals</Developer></Developers>\r\n"
        "    <Publishers><Publisher URI=\"\">Quote \"Co\"</Publisher></Publishers>\r\n"
        "  </GameDefinition>\r\n</GameDefinitionFile>";
    // Registers this binary directly, then adds a play task so the later update can learn the
    // executable from the shortcut.
    WriteGdfBinary(gdf(), {GdfXmlResource(xml)});
    TGameExplorer explorer;
    ASSERT_TRUE(
        explorer.InstallGame(Utf8ToUtf16(gdf().string()), Utf8ToUtf16(folder().string()), 3));
    const Guid instance = explorer.LastInstanceID();
    ASSERT_TRUE(
        Succeeded(explorer.CreatePlayTask(instance, "Star", exe().string(), folder().string())));
    // The reader drops the XML comment, so the description reads as one joined string.
    const GdfDeclaration before = ReadGdfDeclaration(gdf());
    EXPECT_EQ(before.Description, "first half, second half");

    const auto r = Update(instance, Renamed("Star II"));
    ASSERT_TRUE(r.Succeeded()) << r.Cause;
    EXPECT_EQ(r.Message, "Information about 'Star II' updated successfully.");
    const GdfDeclaration after = ReadGdfDeclaration(gdf());
    EXPECT_EQ(after.Name, "Star II");
    EXPECT_EQ(after.GameID, before.GameID);
    EXPECT_EQ(after.Description, before.Description);
    EXPECT_EQ(after.Genres, (std::vector<std::string>{"Role \"Playing\"", "A, B"}));
    EXPECT_EQ(after.SavedGames, "/nowhere/on/this/machine");
    EXPECT_EQ(after.Developers,
              (std::vector<GamePerson>{{"Name=With=Equals", "http://x.example/?a=b"}}));
    EXPECT_EQ(after.Publishers, (std::vector<GamePerson>{{"Quote \"Co\"", ""}}));
    // A successful update leaves no backup file behind.
    EXPECT_FALSE(fs::exists(backup()));
}

TEST_F(GameRegistrationTest, AGenreWithQuotesStaysOneGenre)
{
    // Through the lists of the core ...
    TGameExplorer explorer;
    // A genre with quotes, passed as a list, must come back out of the written GDF as a single
    // item.
    GameValues values = Values("Star");
    values.Genres = {"Say \"hi\""};
    ASSERT_TRUE(InstallGame(explorer, values, {exe().string(), folder().string()}, 3).Succeeded());
    EXPECT_EQ(ReadGdfDeclaration(gdf()).Genres, std::vector<std::string>{"Say \"hi\""});
    // ... and through the comma text of a game definition.
    for (const std::vector<std::string>& items :
         {std::vector<std::string>{"Say \"hi\""}, {"\"", "a,b", " c "}, {""}}) {
        // Joining and then splitting must return the items exactly, including a lone quote, an
        // item containing a comma, surrounding spaces and a single empty item.
        EXPECT_EQ(SplitCommaText(JoinCommaText(items)), items) << JoinCommaText(items);
    }
}

TEST_F(GameRegistrationTest, APlantedSymlinkIsNeverWrittenThrough)
{
    // A file whose content must survive every attempt below.
    const auto victim = games() / "victim.txt";
    WriteFile(victim, {'k', 'e', 'e', 'p'});

    // At GDF.dll: install refuses instead of creating the link's target.
    fs::create_symlink(games() / "created-through-link", gdf());
    // With GDF.dll being a dangling symlink, install is refused as Invalid and the cause names the
    // path.
    auto r = Install();
    EXPECT_EQ(r.Status, RegistrationStatus::Invalid);
    EXPECT_NE(r.Cause.find(gdf().string()), std::string::npos) << r.Cause;
    EXPECT_FALSE(fs::exists(games() / "created-through-link"));
    // fs::remove deletes the link itself, not its target, so a clean install can follow.
    fs::remove(gdf());

    // At the backup and at a name a temporary file has: the update neither
    // writes through them nor removes them.
    const Guid instance = Installed();
    const auto gdfBefore = ReadBytes(gdf());
    // Links at the backup name and at a name in the form of a temporary file both point at the
    // victim file.
    fs::create_symlink(victim, backup());
    const auto temporary = folder() / ".GDF.dll.0badc0de";
    fs::create_symlink(victim, temporary);
    // The update must fail at the backup and name it, leaving the victim, the current binary and
    // both links exactly as they were.
    r = Update(instance, Renamed("Overwritten"));
    EXPECT_EQ(r.Status, RegistrationStatus::BuildFailed);
    EXPECT_NE(r.Cause.find(backup().string()), std::string::npos) << r.Cause;
    EXPECT_EQ(ReadBytes(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(ReadBytes(gdf()), gdfBefore);
    EXPECT_TRUE(fs::is_symlink(backup()));
    EXPECT_TRUE(fs::is_symlink(temporary));
}

TEST_F(GameRegistrationTest, AFullDiskLeavesTheGdfBinaryByteForByte)
{
    const Guid instance = Installed();
    const auto before = ReadBytes(gdf());
    // Each case raises ERROR_DISK_FULL at one stage: writing the new backup file, or the write or
    // sync of the rebuilt binary. named is the file whose path the cause must contain.
    struct Case {
        const char* name;
        void (*set)(WriteFaultHook);
        const char* stage;
        fs::path named; // the file the message must name
    } cases[] = {
        {"backup", SetNewFileFaultHookForTesting, "write", backup()},
        {"rebuild", SetWriteFaultHookForTesting, "write", gdf()},
        {"rebuild-sync", SetWriteFaultHookForTesting, "sync", gdf()},
    };
    for (const auto& c : cases) {
        // The hook throws only for the stage named by the case, so every other stage runs
        // normally.
        c.set([stage = std::string(c.stage)](std::string_view s) {
            if (s == stage)
                throw EOSError(win32::ERROR_DISK_FULL);
        });
        const auto r = Update(instance, Renamed("Star II"));
        // The hook is cleared right away, so the checks below and the next case run without
        // faults.
        c.set(nullptr);
        EXPECT_EQ(r.Status, RegistrationStatus::BuildFailed) << c.name;
        EXPECT_NE(r.Cause.find(c.named.string()), std::string::npos) << r.Cause;
        EXPECT_NE(r.Cause.find(SystemErrorMessage(win32::ERROR_DISK_FULL)), std::string::npos)
            << r.Cause;
        // After each failure the binary is unchanged, no backup remains and the store row still
        // holds the old name, so no half-done state is left.
        EXPECT_EQ(ReadBytes(gdf()), before) << c.name;
        EXPECT_FALSE(fs::exists(backup())) << c.name;
        EXPECT_EQ(StoredRows(store(GIS_ALL_USERS))[0]["Name"], "Star") << c.name;
    }
}

TEST_F(GameRegistrationTest, ARefusedUpdatePutsThePreviousBinaryBack)
{
    const Guid instance = Installed();
    const auto before = ReadBytes(gdf());
    // The store re-reads the new binary and refuses a document whose gameID is
    // not a GUID; the only way to get there is a hostile current document.
    const std::string xml = GdfXml("not-a-guid", "Star");
    WriteGdfBinary(gdf(), {GdfXmlResource(xml)});
    const auto hostile = ReadBytes(gdf());
    // The update rebuilds from the hostile document, the store refuses it, and the flow puts back
    // the bytes it had saved.
    const auto r = Update(instance, Renamed("Star II"));
    EXPECT_EQ(r.Status, RegistrationStatus::Refused);
    EXPECT_EQ(r.Message, "Error during update information about 'Star II'.");
    EXPECT_EQ(ReadBytes(gdf()), hostile);
    EXPECT_FALSE(fs::exists(backup()));
    // The bytes put back are the hostile ones, not those of the first install, so the restore
    // check above tests something real.
    EXPECT_NE(before, hostile);
}

// Runs each job in its own process, all at once, and waits for them.
void RunTogether(const std::vector<std::function<void()>>& jobs)
{
    std::vector<pid_t> children;
    for (const auto& job : jobs) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // _exit ends the child without running atexit handlers or static destructors on the
            // state it shares with the parent.
            job();
            ::_exit(0);
        }
        children.push_back(pid);
    }
    // Exit statuses are not checked; the caller judges the race by what is left on disk.
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}

TEST_F(GameRegistrationTest, TwoInstallsIntoOneFolderKeepTheRegisteredBinary)
{
    // Four rounds give the race several chances to interleave; each round removes the winner so
    // the next one starts clean.
    for (int round = 0; round < 4; ++round) {
        RunTogether({[this] { Install("First"); }, [this] { Install("Second"); }});
        const auto rows = StoredRows(store(GIS_ALL_USERS));
        // Whichever install won, there is exactly one row, and the GDF.dll on disk carries that
        // row's name.
        ASSERT_EQ(rows.size(), 1u) << round;
        ASSERT_TRUE(fs::exists(gdf())) << round;
        EXPECT_EQ(ReadGdfDeclaration(gdf()).Name, rows[0].at("Name")) << round;
        TGameExplorer explorer;
        // The instance id is read back from the row, and the removal must succeed so the next
        // round starts from an empty store.
        ASSERT_TRUE(RemoveGame(explorer, *GuidFromString(rows[0].at("InstanceID"))).Succeeded());
    }
}

TEST_F(GameRegistrationTest, UpdateAndRemoveAtOnceLeaveNoOrphanBinary)
{
    // Each round races an update against a removal of the same game.
    for (int round = 0; round < 4; ++round) {
        const Guid instance = Installed();
        RunTogether({[&] { Update(instance, Renamed("Star II")); },
                     [&] {
                         TGameExplorer explorer;
                         RemoveGame(explorer, instance);
                     }});
        // Whichever ran first, the end state is the removed one: no row, no GDF.dll and no backup.
        EXPECT_TRUE(StoredRows(store(GIS_ALL_USERS)).empty()) << round;
        EXPECT_FALSE(fs::exists(gdf())) << round;
        EXPECT_FALSE(fs::exists(backup())) << round;
    }
    // A final install shows that nothing left over blocks a new registration.
    EXPECT_TRUE(Install().Succeeded());
}

TEST_F(GameRegistrationTest, StaleTemporariesOfAKilledRunAreRemoved)
{
    const Guid instance = Installed();
    // A name in the form this program gives its temporaries, a stale backup, and a name outside
    // that form.
    WriteFile(folder() / ".GDF.dll.0a1b2c3d", {1, 2, 3});
    WriteFile(backup(), {4, 5, 6});
    WriteFile(folder() / ".GDF.dll.keep-me", {7});
    ASSERT_TRUE(Update(instance, Renamed("Star II")).Succeeded());
    EXPECT_FALSE(fs::exists(folder() / ".GDF.dll.0a1b2c3d"));
    EXPECT_FALSE(fs::exists(backup()));
    EXPECT_TRUE(fs::exists(folder() / ".GDF.dll.keep-me")); // not a name this program makes
    // After the cleanup, the store and the binary agree on the new name.
    EXPECT_EQ(StoredRows(store(GIS_ALL_USERS))[0]["Name"], ReadGdfDeclaration(gdf()).Name);
}

TEST_F(GameRegistrationTest, TheExecutableIsGivenOrKnownAndAlwaysAbsolute)
{
    // A binary registered directly with no play task, so the update has no shortcut to learn the
    // executable from.
    WriteGdfBinary(gdf(), "{0D1F8E2A-0000-4000-8000-000000000002}", "Star");
    TGameExplorer explorer;
    ASSERT_TRUE(
        explorer.InstallGame(Utf8ToUtf16(gdf().string()), Utf8ToUtf16(folder().string()), 3));
    const Guid instance = explorer.LastInstanceID();
    const auto before = ReadBytes(gdf());

    // No play shortcut and no --exe: refused, nothing written.
    auto r = Update(instance, Renamed("Star II"));
    EXPECT_EQ(r.Status, RegistrationStatus::Invalid);
    EXPECT_NE(r.Cause.find("play shortcut is missing"), std::string::npos) << r.Cause;
    // An explicitly empty executable counts the same as none.
    GameChanges empty = Renamed("Star II");
    empty.Executable = "";
    EXPECT_EQ(Update(instance, empty).Status, RegistrationStatus::Invalid);
    EXPECT_EQ(ReadBytes(gdf()), before);

    // A relative executable is accepted, but the shortcut made from it must hold the absolute
    // path.
    GameChanges relative = Renamed("Star II");
    relative.Executable = fs::relative(exe()).string();
    r = Update(instance, relative);
    ASSERT_TRUE(r.Succeeded()) << r.Cause;
    TGameExplorer listed;
    ASSERT_EQ(listed.Game(0)->PlayTasks.size(), 1u);
    EXPECT_EQ(listed.Game(0)->GetApplicationPath(), exe().string());
}

TEST_F(GameRegistrationTest, AShortcutThatCannotBeWrittenUndoesTheInstall)
{
    // A game-task folder where nothing can be created, even by root.
    fs::create_directories(store(GIS_ALL_USERS));
    fs::create_symlink("/proc/self", store(GIS_ALL_USERS) / "GameTasks");
    // Incomplete, together with a cause mentioning "undone", means the row and the GDF.dll were
    // rolled back after the shortcut failed.
    const auto r = Install();
    EXPECT_EQ(r.Status, RegistrationStatus::Incomplete);
    EXPECT_EQ(r.Message, "Error during install 'Star'.");
    EXPECT_NE(r.Cause.find("Play.lnk"), std::string::npos) << r.Cause;
    EXPECT_NE(r.Cause.find("undone"), std::string::npos) << r.Cause;
    EXPECT_TRUE(StoredRows(store(GIS_ALL_USERS)).empty());
    EXPECT_FALSE(fs::exists(gdf()));
}

TEST_F(GameRegistrationTest, ErrorsNameTheFileAndTheCause)
{
    // A name the version block cannot hold.
    auto r = Install(std::string(17000, 'n'));
    // The build fails on the overlong name; the cause names GDF.dll but must not carry the folder
    // advice.
    EXPECT_EQ(r.Status, RegistrationStatus::BuildFailed);
    EXPECT_NE(r.Cause.find(gdf().string()), std::string::npos) << r.Cause;
    EXPECT_EQ(r.Cause.find("Check that its folder"), std::string::npos) << r.Cause;
    EXPECT_FALSE(fs::exists(gdf()));

    // A missing icon and a file the loader must see as a cursor; loading either must throw with
    // the path and the reason.
    const auto missing = games() / "missing.ico";
    const auto cursor = games() / "arrow.cur";
    WriteFile(cursor, IconFile({IconEntry(32, 32, 4)}, 2));
    struct Case {
        fs::path file;
        std::string cause;
    } cases[] = {
        {missing, "Code: 2."},
        {cursor, "is a cursor, not an icon"},
    };
    for (const auto& c : cases) {
        try {
            LoadGameIcon(c.file.string());
            ADD_FAILURE() << c.file;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.file.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.cause), std::string::npos) << e.what();
        }
    }
}

TEST_F(GameRegistrationTest, AFolderNameThatIsNotUtf8IsRefusedWithTheReason)
{
    // A lone high byte makes the folder name invalid UTF-8; install must refuse it before writing
    // anything into that folder.
    const fs::path odd = games() / "caf\xE9";
    fs::create_directories(odd);
    TGameExplorer explorer;
    const auto r = InstallGame(explorer, Values("Star"), {exe().string(), odd.string()}, 3);
    EXPECT_EQ(r.Status, RegistrationStatus::Invalid);
    EXPECT_NE(r.Cause.find("not valid UTF-8"), std::string::npos) << r.Cause;
    EXPECT_FALSE(fs::exists(odd / "GDF.dll"));
}

// One reader for the window, show, update and the store.
struct DocumentCase {
    const char* name;
    std::vector<uint8_t> (*encode)(const std::string& xml);
    // XML namespace prefix for the elements; empty means the default namespace.
    std::string root;
};

// UTF-16 little-endian bytes of the text.
std::vector<uint8_t> AsUtf16Le(const std::string& xml)
{
    return Utf16Bytes(Utf8ToUtf16(xml));
}
std::vector<uint8_t> AsUtf8(const std::string& xml)
{
    return {xml.begin(), xml.end()};
}
// Swaps each byte pair of the little-endian form to get big-endian, which the reader must handle
// all the same.
std::vector<uint8_t> AsUtf16Be(const std::string& xml)
{
    auto bytes = AsUtf16Le(xml);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

class GdfDocumentReading : public GameRegistrationTest,
                           public ::testing::WithParamInterface<DocumentCase> {};

TEST_P(GdfDocumentReading, ShowUpdateAndTheStoreReadTheSameDocument)
{
    // With a prefix p, elements become p:Name and the namespace is declared as xmlns:p; without
    // one, the default namespace is used.
    const std::string p = GetParam().root.empty() ? "" : GetParam().root + ":";
    const std::string xml = "<?xml version=\"1.0\"?>\r\n<" + p + "GameDefinitionFile xmlns" +
                            (p.empty() ? "" : ":" + GetParam().root) +
                            "=\"urn:schemas-microsoft-com:GameDescription.v1\"><" + p +
                            "GameDefinition gameID=\"{0D1F8E2A-0000-4000-8000-000000000003}\"><" +
                            p + "Name>Caf\xC3\xA9</" + p + "Name><" + p + "Genres><" + p +
                            "Genre>Puzzle</" + p + "Genre></" + p + "Genres></" + p +
                            "GameDefinition></" + p + "GameDefinitionFile>";
    // The document goes into a named DATA resource called __GDF_XML, in the given encoding.
    WriteGdfBinary(gdf(), {{pe::ResourceId::Name(u"DATA"), pe::ResourceId::Name(u"__GDF_XML"), 1033,
                            GetParam().encode(xml)}});

    const GdfDeclaration d = ReadGdfDeclaration(gdf());
    EXPECT_EQ(d.Name, "Caf\xC3\xA9");
    EXPECT_EQ(d.Genres, std::vector<std::string>{"Puzzle"});
    TGameInfo file;
    file.GDFBinaryPath = gdf().string();
    // TGameInfo hands back the raw XML as text starting with the declaration, whatever the stored
    // encoding.
    EXPECT_EQ(file.ReadGDFXML().substr(0, 5), "<?xml");

    TGameExplorer explorer;
    ASSERT_TRUE(
        explorer.InstallGame(Utf8ToUtf16(gdf().string()), Utf8ToUtf16(folder().string()), 3));
    // The store's Name column comes from the same reader, so the accented name arrives intact.
    EXPECT_EQ(StoredRows(store(GIS_ALL_USERS))[0]["Name"], "Caf\xC3\xA9");
    GameChanges changes;
    changes.Executable = exe().string();
    // An update with only the executable set rewrites the binary, and the name and genre must
    // survive whatever encoding was read.
    const auto r = Update(explorer.LastInstanceID(), changes);
    ASSERT_TRUE(r.Succeeded()) << r.Cause;
    EXPECT_EQ(ReadGdfDeclaration(gdf()).Name, "Caf\xC3\xA9");
    EXPECT_EQ(ReadGdfDeclaration(gdf()).Genres, std::vector<std::string>{"Puzzle"});
}

INSTANTIATE_TEST_SUITE_P(Encodings, GdfDocumentReading,
                         ::testing::Values(DocumentCase{"Utf16Le", AsUtf16Le, ""},
                                           DocumentCase{"Utf8", AsUtf8, ""},
                                           DocumentCase{"Utf16Be", AsUtf16Be, ""},
                                           DocumentCase{"Utf8Prefixed", AsUtf8, "g"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(GameRegistrationTest, ADocumentNoneCanReadIsAnErrorNamingTheFile)
{
    // Four failures: a file that does not exist, a module without the resource (star.exe), a GDF
    // binary with no resources, and one whose XML has another root element.
    const auto none = folder() / "none.dll";
    const auto plain = folder() / "plain.dll";
    const auto junk = folder() / "junk.dll";
    WriteGdfBinary(plain, std::vector<pe::PendingResource>{});
    WriteGdfBinary(junk, {GdfXmlResource("<Other/>")});
    struct Case {
        fs::path file;
        std::string cause;
    } cases[] = {
        {none, "Code: 2."},
        {exe(), "holds no GDF document"},
        {plain, "holds no GDF document"},
        {junk, "is not a GDF document"},
    };
    for (const auto& c : cases) {
        try {
            ReadGdfDeclaration(c.file);
            ADD_FAILURE() << c.file;
        } catch (const std::exception& e) {
            // The path must appear inside single quotes in the message.
            EXPECT_NE(std::string(e.what()).find("'" + c.file.string() + "'"), std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find(c.cause), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace ludexa::test
