/*
 * Tests how TGameInfo loads play tasks from an instance's numbered PlayTasks folders, and how
 * TGameExplorer writes the primary Play.lnk. CatalogueTest supplies root() and tasksOf(). Link
 * creates shortcuts, and Tasks flattens PlayTasks into comparable triples. SetInstanceID is what
 * loads the tasks, so the reading tests set InstallScope before calling it. PlayTaskWriterTest
 * installs one game, then checks each Create/UpdatePlayTask result both on disk through ParseLink
 * and in the explorer's reloaded game entry.
 */
#include "catalogue/GameExplorer.h"
#include "platform/io/File.h"
#include "platform/shell/ShellLink.h"
#include "platform/text/Text.h"
#include "support/CatalogueFixture.h"
#include "support/LinkReader.h"

#include <gtest/gtest.h>

using namespace ludexa;
using namespace ludexa::test;
namespace fs = std::filesystem;

namespace {

// kInstance names an instance's task folder, and kGameId is the gameID of the game that
// PlayTaskWriterTest installs.
constexpr const char* kInstance = "{D4D4D4D4-0000-4000-8000-000000000004}";
constexpr const char* kGameId = "{A1A1A1A1-0000-4000-8000-000000000001}";

// Creates the parent folders first. A failed ASSERT here only returns from this helper: the test
// goes on but is marked failed.
void Link(const fs::path& file, const std::string& target)
{
    fs::create_directories(file.parent_path());
    ShellLinkRecord r;
    r.Target = target;
    ASSERT_EQ(CreateShellLink(r, file), S_OK);
}

// The defaulted == and the << operator let EXPECT_EQ compare and print whole task lists.
struct Task {
    int32_t number;
    std::string name, target;
    friend bool operator==(const Task&, const Task&) = default;
    friend std::ostream& operator<<(std::ostream& o, const Task& t)
    {
        return o << t.number << " " << t.name << " -> " << t.target;
    }
};

std::vector<Task> Tasks(const TGameInfo& game)
{
    std::vector<Task> tasks;
    for (const auto& t : game.PlayTasks)
        tasks.push_back({t.Number, t.Name, t.Target});
    return tasks;
}

using PlayTasksTest = CatalogueTest;

// Tasks sort by folder number: -1, 0, 2, 7 (from "007"), 10, 255, 300. Folder names that are not
// numbers, or that exceed 32 bits, get 255. A non-shortcut .lnk keeps its name with an empty
// target, and a folder named folder.lnk gives an empty name and target. Dotted entries and
// non-.lnk files are skipped.
TEST_F(PlayTasksTest, ReadsNumberedFoldersInNumericOrder)
{
    const fs::path base = tasksOf(kInstance);
    Link(base / "10" / "Ten.lnk", "/t/10");
    Link(base / "2" / "Two.lnk", "/t/2");
    Link(base / "0" / "Play.lnk", "/t/0");
    Link(base / "0" / "Second.LNK", "/t/0b");       // two in one folder, any letter case
    Link(base / "extra" / "Extra.lnk", "/t/extra"); // not a number: 255
    Link(base / "007" / "Seven.lnk", "/t/7");
    Link(base / "-1" / "Minus.lnk", "/t/-1");
    Link(base / "99999999999" / "Huge.lnk", "/t/huge"); // beyond 32 bits: 255
    Link(base / "300" / "Big.lnk", "/t/300");
    Link(base / ".hidden" / "Hidden.lnk", "/t/hidden"); // dotted (hidden) folder: not read
    Link(base / "0" / ".dotted.lnk", "/t/dotted");      // dotted shortcut: skipped
    WriteFile(base / "0" / "readme.txt", {'x'});        // not a shortcut
    WriteFile(base / "notes", {'x'});                   // a file among the folders
    WriteFile(base / "2" / "broken.lnk", {'n', 'o'});   // not a shortcut: no target
    fs::create_directories(base / "2" / "folder.lnk");  // a folder is no file: no name either

    TGameInfo game;

    game.InstallScope = 3; // the tasks below lie in the all-users store
    game.SetInstanceID(kInstance);
    const std::vector<Task> expected = {
        {-1, "Minus", "/t/-1"},     {0, "Play", "/t/0"},    {0, "Second", "/t/0b"},
        {2, "Two", "/t/2"},         {2, "broken", ""},      {2, "", ""},
        {7, "Seven", "/t/7"},       {10, "Ten", "/t/10"},   {255, "Huge", "/t/huge"},
        {255, "Extra", "/t/extra"}, {300, "Big", "/t/300"},
    };
    EXPECT_EQ(Tasks(game), expected);
    // LinkPath holds the full shortcut path. Index 1 is Play because the -1 task sorts first.
    EXPECT_EQ(game.PlayTasks[1].LinkPath, (base / "0" / "Play.lnk").string());
}

TEST_F(PlayTasksTest, AnInstanceWithoutTasksHasNone)
{
    TGameInfo game;
    game.InstallScope = 3; // the tasks below lie in the all-users store
    game.SetInstanceID(kInstance);
    EXPECT_TRUE(game.PlayTasks.empty());
    // A numbered folder with no shortcut still yields no tasks when LoadPlayTasks reads again.
    fs::create_directories(tasksOf(kInstance) / "0");
    game.LoadPlayTasks();
    EXPECT_TRUE(game.PlayTasks.empty());
}

TEST_F(PlayTasksTest, AnInstanceIdThatIsNoGuidNeverBecomesAPath)
{
    Link(root() / "elsewhere" / "PlayTasks" / "0" / "Play.lnk", "/t/x");
    Link(root() / "PlayTasks" / "0" / "Play.lnk", "/t/y");
    // None of these ids is a well-formed GUID (the last is one digit short and followed by "/..").
    // Shortcuts exist where they would lead, yet no tasks load.
    for (const char* id : {"../elsewhere", "..", "", "{D4D4D4D4-0000-4000-8000-00000000000}/.."}) {
        TGameInfo game;
        game.InstallScope = 3; // the tasks below lie in the all-users store
        game.SetInstanceID(id);
        EXPECT_TRUE(game.PlayTasks.empty()) << id;
    }
}

TEST_F(PlayTasksTest, SetInstanceIdReloadsTheTasks)
{
    const std::string other = "{E5E5E5E5-0000-4000-8000-000000000005}";
    Link(tasksOf(kInstance) / "0" / "Play.lnk", "/t/a");
    Link(tasksOf(other) / "0" / "Play.lnk", "/t/b");
    TGameInfo game;
    game.InstallScope = 3; // the tasks below lie in the all-users store
    game.SetInstanceID(kInstance);
    // The second SetInstanceID replaces the first instance's tasks instead of adding to them.
    game.SetInstanceID(other);
    EXPECT_EQ(Tasks(game), (std::vector<Task>{{0, "Play", "/t/b"}}));
}

// Play tasks written through the catalogue, for a registered game.
class PlayTaskWriterTest : public CatalogueTest {
  protected:
    // Installs "alpha" with scope 3, keeps the new instance id, and points primaryFolder at folder
    // "0" of that instance's tasks, where Play.lnk is written.
    void SetUp() override
    {
        CatalogueTest::SetUp();
        explorer = std::make_unique<TGameExplorer>();
        const auto binary = MakeGame("alpha", kGameId, "Alpha");
        ASSERT_TRUE(explorer->InstallGame(Utf8ToUtf16(binary.string()),
                                          Utf8ToUtf16(binary.parent_path().string()), 3));
        instance = explorer->LastInstanceID();
        primaryFolder = tasksOf(GuidToString(instance)) / "0";
    }
    ParsedLink Primary() const { return ParseLink(ReadBytes(primaryFolder / "Play.lnk")); }

    std::unique_ptr<TGameExplorer> explorer;
    Guid instance;
    fs::path primaryFolder;
};

// Play.lnk gets only the target and working folder, with no arguments or description. A second
// call replaces it, and game 0's PlayTasks follow each write.
TEST_F(PlayTaskWriterTest, CreateWritesPlayLnkAndReloadsTheEntry)
{
    explorer->CreatePlayTask(instance, "Alpha", "/games/alpha/a.exe", "/games/alpha");
    ParsedLink p = Primary();
    EXPECT_EQ(p.localBasePath, "/games/alpha/a.exe");
    EXPECT_EQ(p.workingDir, u"/games/alpha");
    EXPECT_FALSE(p.arguments);
    EXPECT_FALSE(p.name);
    EXPECT_EQ(Tasks(*explorer->Game(0)), (std::vector<Task>{{0, "Play", "/games/alpha/a.exe"}}));

    explorer->CreatePlayTask(instance, "Alpha", "/games/alpha/b.exe", "/w"); // replaces it
    EXPECT_EQ(Primary().localBasePath, "/games/alpha/b.exe");
    EXPECT_EQ(Tasks(*explorer->Game(0)), (std::vector<Task>{{0, "Play", "/games/alpha/b.exe"}}));
}

// A shortcut named after the game is removed and its arguments, show command, description, icon
// and hot key move into Play.lnk. Only the target and working folder change.
TEST_F(PlayTaskWriterTest, UpdateReplacesAShortcutNamedAfterTheGameKeepingItsSettings)
{
    ShellLinkRecord old;
    old.Target = "/old/a.exe";
    old.WorkingDirectory = "/old";
    old.Arguments = "-windowed";
    old.ShowCmd = 7;
    old.Description = "Alpha, the game";
    old.IconLocation = "/old/a.ico";
    old.IconIndex = 2;
    old.HotKey = 0x0341;
    fs::create_directories(primaryFolder);
    ASSERT_EQ(CreateShellLink(old, primaryFolder / "Alpha.lnk"), S_OK);

    explorer->UpdatePlayTask(instance, "Alpha", "/new/a.exe", "/new");
    EXPECT_FALSE(fs::exists(primaryFolder / "Alpha.lnk"));
    const ParsedLink p = Primary();
    EXPECT_EQ(p.localBasePath, "/new/a.exe");
    EXPECT_EQ(p.workingDir, u"/new");
    EXPECT_EQ(p.arguments, u"-windowed");
    EXPECT_EQ(p.showCommand, 7u);
    EXPECT_EQ(p.name, u"Alpha, the game");
    EXPECT_EQ(p.iconLocation, u"/old/a.ico");
    EXPECT_EQ(p.iconIndex, 2);
    EXPECT_EQ(p.hotKey, 0x0341);
    EXPECT_EQ(Tasks(*explorer->Game(0)), (std::vector<Task>{{0, "Play", "/new/a.exe"}}));
}

// When Play.lnk and Alpha.lnk both exist, Play.lnk is rewritten keeping its "-x" arguments and
// Alpha.lnk is left alone.
TEST_F(PlayTaskWriterTest, UpdateRewritesPlayLnkAndCreatesAMissingOne)
{
    explorer->UpdatePlayTask(instance, "Alpha", "/first.exe", "/"); // none there: created
    EXPECT_EQ(Primary().localBasePath, "/first.exe");

    ShellLinkRecord r;
    r.Target = "/first.exe";
    r.Arguments = "-x";
    ASSERT_EQ(CreateShellLink(r, primaryFolder / "Play.lnk"), S_OK);
    ASSERT_EQ(CreateShellLink(r, primaryFolder / "Alpha.lnk"), S_OK);
    explorer->UpdatePlayTask(instance, "Alpha", "/second.exe", "/w");
    EXPECT_EQ(Primary().localBasePath, "/second.exe");
    EXPECT_EQ(Primary().arguments, u"-x");
    EXPECT_TRUE(fs::exists(primaryFolder / "Alpha.lnk")); // Play.lnk was the one rewritten
}

// A failure at the "rename" stage leaves no Play.lnk and Alpha.lnk untouched. A failure at "write"
// leaves the earlier Play.lnk byte for byte. The hook is cleared after each call so later code
// runs without it.
TEST_F(PlayTaskWriterTest, AFailedWriteKeepsTheOldShortcut)
{
    fs::create_directories(primaryFolder);
    ShellLinkRecord r;
    r.Target = "/old.exe";
    ASSERT_EQ(CreateShellLink(r, primaryFolder / "Alpha.lnk"), S_OK);
    SetWriteFaultHookForTesting([](std::string_view stage) {
        if (stage == "rename")
            throw std::runtime_error("disk gone");
    });
    explorer->UpdatePlayTask(instance, "Alpha", "/new.exe", "/");
    SetWriteFaultHookForTesting(nullptr);
    EXPECT_FALSE(fs::exists(primaryFolder / "Play.lnk"));
    EXPECT_EQ(ParseLink(ReadBytes(primaryFolder / "Alpha.lnk")).localBasePath, "/old.exe");

    ASSERT_EQ(CreateShellLink(r, primaryFolder / "Play.lnk"), S_OK);
    const auto before = ReadBytes(primaryFolder / "Play.lnk");
    SetWriteFaultHookForTesting([](std::string_view stage) {
        if (stage == "write")
            throw std::runtime_error("disk full");
    });
    explorer->UpdatePlayTask(instance, "Alpha", "/new.exe", "/");
    SetWriteFaultHookForTesting(nullptr);
    EXPECT_EQ(ReadBytes(primaryFolder / "Play.lnk"), before);
}

// "../x" would lead to x.lnk beside folder "0". That file stays, and the new target still goes
// into Play.lnk.
TEST_F(PlayTaskWriterTest, AGameNameNeverReachesOutsideTheTaskFolder)
{
    const fs::path outside = primaryFolder.parent_path() / "x.lnk";
    Link(outside, "/keep.exe");
    explorer->UpdatePlayTask(instance, "../x", "/new.exe", "/");
    EXPECT_TRUE(fs::exists(outside));
    const ParsedLink p = Primary();
    EXPECT_EQ(p.localBasePath, "/new.exe");
}

// The entry's instance text is set to lower case, while CreatePlayTask is given the GUID. The file
// is still written, but that entry is not reloaded, because only an exact text match is reloaded.
TEST_F(PlayTaskWriterTest, OnlyTheEntryWithTheExactInstanceTextIsReloaded)
{
    TGameInfo* game = explorer->Game(0);
    std::string lower = GuidToString(instance);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    game->SetInstanceID(lower);
    explorer->CreatePlayTask(instance, "Alpha", "/a.exe", "/");
    EXPECT_TRUE(game->PlayTasks.empty());
    EXPECT_TRUE(fs::exists(primaryFolder / "Play.lnk"));
}

} // namespace
