/*
 * Checks the list command against a store filled directly through TGameExplorer rather than
 * through the tool. The store holds two games: Alpha, which has a play task, and Beta Two, which
 * has none. SetUp sets LUDEXA_GAMEUX_ROOT in the process environment only while it builds the
 * store and unsets it afterwards; each test then passes the same root to the in-process run
 * through Env. The cases cover the tab-separated text form, the JSON form, stored names that
 * contain control characters, an empty store and a root that is an ordinary file.
 */
#include "catalogue/GameExplorer.h"
#include "platform/text/Text.h"
#include "support/CliRun.h"
#include "support/GdfFixtures.h"
#include "support/StoreTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ludexa;
using namespace ludexa::test;
namespace fs = std::filesystem;

namespace {

class ListCommandTest : public ::testing::Test {
  protected:
    // The explorer reads the store root from the environment, so the variable must be set before
    // it is constructed and removed once the store is built, leaving later runs to depend only on
    // the variables they are given.
    void SetUp() override
    {
        ::setenv("LUDEXA_GAMEUX_ROOT", (dir / "store").c_str(), 1);
        TGameExplorer explorer;
        for (const auto& [folder, id, name] :
             {std::tuple{"alpha", "{A1A1A1A1-0000-4000-8000-000000000001}", "Alpha"},
              std::tuple{"beta", "{B2B2B2B2-0000-4000-8000-000000000002}", "Beta Two"}}) {
            fs::create_directories(dir / folder);
            WriteGdfBinary(dir / folder / "GDF.dll", id, name);
            // Both games use install scope 3, which the JSON listing reports back as installScope
            // 3.
            ASSERT_TRUE(explorer.InstallGame(Utf8ToUtf16((dir / folder / "GDF.dll").string()),
                                             Utf8ToUtf16((dir / folder).string()), 3));
            // The ID is read straight after each install, so instances[0] is Alpha and
            // instances[1] is Beta Two.
            instances.push_back(GuidToString(explorer.LastInstanceID()));
        }
        // Only Alpha gets a play task, so Beta Two's play-task field stays empty.
        explorer.CreatePlayTask(*GuidFromString(instances[0]), "Alpha",
                                (dir / "alpha" / "a.exe").string(), (dir / "alpha").string());
        ::unsetenv("LUDEXA_GAMEUX_ROOT");
    }
    std::vector<std::pair<std::string, std::string>> Env() const
    {
        return {{"LUDEXA_GAMEUX_ROOT", (dir / "store").string()}};
    }

    TempDir dir;
    std::vector<std::string> instances;
};

TEST_F(ListCommandTest, PrintsOneLinePerGame)
{
    const CliResult r = RunCliInProcess({"list"}, Env());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Each line holds name, instance ID, install folder, GDF path and play-task path, separated by
    // tabs. Beta Two's empty play task leaves a tab followed directly by the newline.
    const std::string expected = "Alpha\t" + instances[0] + "\t" + (dir / "alpha").string() + "\t" +
                                 (dir / "alpha" / "GDF.dll").string() + "\t" +
                                 (dir / "alpha" / "a.exe").string() + "\n" + "Beta Two\t" +
                                 instances[1] + "\t" + (dir / "beta").string() + "\t" +
                                 (dir / "beta" / "GDF.dll").string() + "\t\n";
    EXPECT_EQ(r.out, expected);
}

TEST_F(ListCommandTest, PrintsJson)
{
    const CliResult r = RunCliInProcess({"list", "--json"}, Env());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto games = nlohmann::json::parse(r.out);
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0]["name"], "Alpha");
    EXPECT_EQ(games[0]["instanceID"], instances[0]);
    EXPECT_EQ(games[0]["gameID"], "{A1A1A1A1-0000-4000-8000-000000000001}");
    EXPECT_EQ(games[0]["installFolder"], (dir / "alpha").string());
    EXPECT_EQ(games[0]["gdfBinaryPath"], (dir / "alpha" / "GDF.dll").string());
    EXPECT_EQ(games[0]["installScope"], 3);
    EXPECT_EQ(games[0]["playTask"], (dir / "alpha" / "a.exe").string());
    EXPECT_EQ(games[0]["playTasks"][0]["number"], 0);
    EXPECT_EQ(games[1]["playTask"], "");
    EXPECT_TRUE(games[1]["playTasks"].empty());
}

TEST_F(ListCommandTest, StoredLineBreaksDoNotSplitLines)
{
    // Scope-3 games are kept in the all-users database, so this edit changes Beta Two's stored
    // name to contain a newline and a tab.
    ExecuteSql(dir / "store" / "all-users" / "games.db",
               "UPDATE Games SET Name = 'Evil' || char(10) || 'Fake\t' "
               "WHERE Name = 'Beta Two'");
    const CliResult r = RunCliInProcess({"list"}, Env());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Still two lines: in text form the newline and tab inside the name each become '?', so only
    // the real field separator follows it. The JSON form keeps the name exactly as stored.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
    EXPECT_NE(r.out.find("Evil?Fake?\t" + instances[1]), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(RunCliInProcess({"list", "--json"}, Env()).out)[1]["name"],
              "Evil\nFake\t");
}

// A store directory that does not exist yet gives an empty listing and exit code 0. A root that is
// an ordinary file fails with exit code 1 and exactly this message.
TEST(ListCommandEmpty, ListsNothingForAnEmptyStoreAndFailsForABrokenOne)
{
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> env = {
        {"LUDEXA_GAMEUX_ROOT", (dir / "store").string()}};
    CliResult r = RunCliInProcess({"list"}, env);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(RunCliInProcess({"list", "--json"}, env).out, "[]\n");

    WriteFile(dir / "file", {'x'});
    r = RunCliInProcess({"list"}, {{"LUDEXA_GAMEUX_ROOT", (dir / "file").string()}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Error creating GameExplorer object\n");
}

} // namespace
