/*
 * Checks how GetKnownFolderPath maps the per-user and all-users game task folder IDs onto
 * directories under the store root, and how it reports failures. The root comes from
 * LUDEXA_GAMEUX_ROOT, XDG_DATA_HOME or HOME. Each variable is set or cleared by a ScopedEnv that
 * restores it when its scope ends, so cases can change the environment one after another.
 */
#include "gameux/KnownFolder.h"
#include "platform/com/HResult.h"
#include "platform/errors/Errors.h"
#include "platform/guid/Guid.h"
#include "support/ScopedEnv.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using namespace ludexa;
using namespace ludexa::test;
namespace fs = std::filesystem;

namespace {

TEST(KnownFolder, GameTasksIsTheTaskFolderOfEachScopesStore)
{
    TempDir dir;
    ScopedEnv root("LUDEXA_GAMEUX_ROOT", (dir / "store").string());
    EXPECT_EQ(GetKnownFolderPath(FOLDERID_GameTasks, KF_FLAG_DONT_UNEXPAND | KF_FLAG_DEFAULT_PATH),
              (dir / "store" / "user" / "GameTasks").string());
    EXPECT_EQ(
        GetKnownFolderPath(FOLDERID_PublicGameTasks, KF_FLAG_DONT_UNEXPAND | KF_FLAG_DEFAULT_PATH),
        (dir / "store" / "all-users" / "GameTasks").string());
    // Asking for the default path only names the folder on disk; only KF_FLAG_CREATE makes it.
    EXPECT_FALSE(fs::exists(dir / "store"));
    GetKnownFolderPath(FOLDERID_GameTasks, KF_FLAG_CREATE);
    EXPECT_TRUE(fs::is_directory(dir / "store" / "user" / "GameTasks"));
}

TEST(KnownFolder, FailuresAreComResultErrors)
{
    try {
        // A folder ID the function does not know is an invalid argument, raised as EOleError with
        // the matching system message.
        GetKnownFolderPath(*GuidFromString("{FDD39AD0-238F-46AF-ADB4-6C85480369C7}"), 0);
        ADD_FAILURE() << "an unknown folder was found";
    } catch (const EOleError& e) {
        EXPECT_EQ(e.ErrorCode(), E_INVALIDARG);
        EXPECT_EQ(std::string(e.what()), "The parameter is incorrect.");
    }
    ScopedEnv root("LUDEXA_GAMEUX_ROOT", std::nullopt);
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    // With none of the three variables set there is no base for the per-user folder, so the lookup
    // fails with a path-not-found code.
    ScopedEnv home("HOME", std::nullopt);
    try {
        GetKnownFolderPath(FOLDERID_GameTasks, 0x2400);
        ADD_FAILURE() << "a folder was named without a home";
    } catch (const EOleError& e) {
        EXPECT_EQ(e.ErrorCode(), static_cast<HRESULT>(0x80070003));
        EXPECT_EQ(std::string(e.what()), "The system cannot find the path specified.");
    }
}

TEST(KnownFolder, StoreRootFollowsTheEnvironment)
{
    // This guard restores the root variable after the loop, while the guards inside the loop
    // restore after each case.
    ScopedEnv root("LUDEXA_GAMEUX_ROOT", std::nullopt);
    struct Case {
        std::optional<std::string> explicitRoot, dataHome, home;
        std::string expected;
    } cases[] = {
        {"/srv/gx/", "/data", "/home/u", "/srv/gx/user/GameTasks"},
        {std::nullopt, "/data", "/home/u", "/data/ludexa/GameExplorer/GameTasks"},
        {"", "relative/data", "/home/u", "/home/u/.local/share/ludexa/GameExplorer/GameTasks"},
        {std::nullopt, std::nullopt, "/home/u",
         "/home/u/.local/share/ludexa/GameExplorer/GameTasks"},
    };
    // Traced from the cases: a non-empty explicit root wins, with its trailing slash dropped; then
    // an absolute XDG_DATA_HOME; then HOME/.local/share. An empty root or a relative data home is
    // ignored, and the all-users folder uses the explicit root or else a fixed system path.
    for (const auto& c : cases) {
        ScopedEnv r("LUDEXA_GAMEUX_ROOT", c.explicitRoot);
        ScopedEnv d("XDG_DATA_HOME", c.dataHome);
        ScopedEnv h("HOME", c.home);
        EXPECT_EQ(GetKnownFolderPath(FOLDERID_GameTasks, 0x2400), c.expected);
        EXPECT_EQ(GetKnownFolderPath(FOLDERID_PublicGameTasks, 0x2400),
                  c.explicitRoot && !c.explicitRoot->empty()
                      ? "/srv/gx/all-users/GameTasks"
                      : "/var/lib/ludexa/GameExplorer/GameTasks");
    }
}

} // namespace
