/*
 * Tests the startup path, which runs the application only in an elevated process and otherwise
 * relaunches itself elevated. It also tests the argument quoting and splitting that relaunch
 * depends on. A fixture installs a fake elevation service and a recording message-box sink, and
 * restores the previous ones after each test, so RunOrRelaunch and ProgramEntry run without any
 * real prompt. Further tests cover the pkexec argument vector, an absolute argument zero, and,
 * when run as root, how the real service judges elevation.
 */
#include "app/ElevationUtils.h"
#include "app/ProgramEntry.h"
#include "gameux/Elevation.h"
#include "platform/errors/Errors.h"
#include "platform/messages/MessageBoxes.h"
#include "support/RecordingMessages.h"
#include "support/ScopedEnv.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ludexa;
using namespace ludexa::test;
namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// Reports the configured elevation and success flag, and records each launch instead of starting a
// process. launchResult is returned as the launch's outcome.
class FakeElevation : public ElevationServices {
  public:
    bool QueryElevation(uint32_t& tokenIsElevated) override
    {
        tokenIsElevated = elevated;
        return queryWorks;
    }
    int LaunchElevated(const std::string& file, const Args& arguments) override
    {
        launches.emplace_back(file, arguments);
        return launchResult;
    }
    bool queryWorks = true;
    uint32_t elevated = 0;
    int launchResult = 0;
    std::vector<std::pair<std::string, Args>> launches;
};

class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        previousServices_ = SetElevationServices(&fake);
        previousMessages_ = SetMessageBoxes(&messages);
        // RelaunchParameters is global state. Clearing it lets each test see only what its own run
        // wrote.
        RelaunchParameters.clear();
    }
    void TearDown() override
    {
        SetElevationServices(previousServices_);
        SetMessageBoxes(previousMessages_);
    }

    // The application's run, counted.
    std::function<int()> Application()
    {
        // Counting runs lets the tests show that the application body never ran when a relaunch
        // happened.
        return [this] {
            ++runs;
            return 0;
        };
    }

    FakeElevation fake;
    RecordingMessages messages;
    int runs = 0;

  private:
    ElevationServices* previousServices_ = nullptr;
    MessageBoxes* previousMessages_ = nullptr;
};

TEST(RelaunchParameters, EveryArgumentIsQuotedAndFollowedByABlank)
{
    struct Case {
        Args arguments;
        std::string text;
    } cases[] = {
        {{"/opt/ludexa"}, ""},
        {{"/opt/ludexa", "game.exe"}, "\"game.exe\" "},
        {{"/opt/ludexa", "/games/My Game/run.exe", "-x"}, "\"/games/My Game/run.exe\" \"-x\" "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteParameters(c.arguments), c.text);
        const Args back(c.arguments.begin() + 1, c.arguments.end());
        EXPECT_EQ(SplitParameters(c.text), back); // the relaunch gets the same arguments
    }
}

// Blanks are space, tab, CR and LF. Quotes group text and disappear, an unclosed quote runs to the
// end, and an empty pair yields no argument of its own.
TEST(RelaunchParameters, SplitFollowsTheRunTimesRules)
{
    struct Case {
        std::string text;
        Args arguments;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"a b", {"a", "b"}},
        {"  a\t\r\nb  ", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"y z\"w", {"xy zw"}},
        {"\"\" a", {"a"}}, // an empty pair where an argument begins is skipped
        {"a \"\" \"\" b", {"a", "b"}},
        {"a\"\"b", {"ab"}}, // inside an argument it is just an empty group
        {"\"\"\"\"", {}},
        {"\"open to the end", {"open to the end"}},
        {"caf\xC3\xA9 \xE2\x82\xAC", {"caf\xC3\xA9", "\xE2\x82\xAC"}}, // UTF-8 bytes are no blanks
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitParameters(c.text), c.arguments) << c.text;
}

TEST_F(StartupTest, AnElevatedProcessRunsTheApplication)
{
    // When the query works and reports elevation, the application runs once and nothing is
    // launched or stored for a relaunch.
    fake.elevated = 1;
    EXPECT_EQ(RunOrRelaunch({"/opt/ludexa", "/games/a b.exe"}, Application()), 0);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(fake.launches.empty());
    EXPECT_TRUE(RelaunchParameters.empty());
}

TEST_F(StartupTest, OtherProcessesRelaunchWithTheSameArgumentsAndEnd)
{
    struct Case {
        const char* what;
        bool queryWorks;
        uint32_t elevated;
        Args arguments;
    } cases[] = {
        {"not elevated", true, 0, {"/opt/ludexa", "/games/My Game/run.exe", "-x"}},
        {"query fails", false, 1, {"/opt/ludexa", "/games/a.exe"}},
        {"no arguments", true, 0, {"/opt/ludexa"}},
    };
    // A failed query counts as not elevated, even when it reports 1. The relaunch goes to argument
    // zero with the remaining arguments, and RunOrRelaunch returns 0 without running the
    // application.
    for (const auto& c : cases) {
        fake.queryWorks = c.queryWorks;
        fake.elevated = c.elevated;
        fake.launches.clear();
        EXPECT_EQ(RunOrRelaunch(c.arguments, Application()), 0) << c.what;
        ASSERT_EQ(fake.launches.size(), 1u) << c.what;
        EXPECT_EQ(fake.launches[0].first, "/opt/ludexa") << c.what;
        EXPECT_EQ(fake.launches[0].second, Args(c.arguments.begin() + 1, c.arguments.end()))
            << c.what;
        // RelaunchParameters holds the quoted form of the full argument list.
        EXPECT_EQ(RelaunchParameters, QuoteParameters(c.arguments)) << c.what;
    }
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(StartupTest, ADeclinedPromptEndsWithOneApplicationErrorAndCode1)
{
    // A cancelled launch surfaces as EOSError with code 1223. Through ProgramEntry the same
    // failure shows exactly one error box and returns 1.
    fake.launchResult = win32::ERROR_CANCELLED;
    try {
        RunOrRelaunch({"/opt/ludexa"}, Application());
        ADD_FAILURE() << "no error";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), 1223);
    }

    EXPECT_EQ(ProgramEntry({"/opt/ludexa", "x"}, Application()), 1);
    EXPECT_EQ(runs, 0);
    ASSERT_EQ(messages.shown.size(), 1u);
    const auto& box = messages.shown[0];
    EXPECT_EQ(box.kind, MessageKind::Error);
    EXPECT_EQ(box.buttons, MessageButtons::Ok);
    EXPECT_EQ(box.title, "Application Error");
    EXPECT_EQ(box.text, "Exception EOSError in module ludexa.\n"
                        "System Error.  Code: 1223.\nThe operation was canceled by the user.");
}

TEST_F(StartupTest, ProgramEntryPassesTheApplicationsExitCode)
{
    fake.elevated = 1;
    EXPECT_EQ(ProgramEntry({"/opt/ludexa"}, [] { return 0; }), 0);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(StartupTest, IsElevatedReadsEveryFailureAsFalse)
{
    struct Case {
        bool queryWorks;
        uint32_t elevated;
        bool expected;
    } cases[] = {{true, 1, true}, {true, 0, false}, {false, 1, false}, {false, 0, false}};
    for (const auto& c : cases) {
        fake.queryWorks = c.queryWorks;
        fake.elevated = c.elevated;
        EXPECT_EQ(IsElevated(), c.expected);
    }
}

TEST(ProgramArgumentsTest, ArgumentZeroIsTheRunningExecutable)
{
    // A relative argv[0] is replaced by the absolute path of the running executable; the other
    // arguments pass through unchanged.
    const char* argv[] = {"./relative-name", "one", "two words"};
    const Args args = ProgramArguments(3, argv);
    ASSERT_EQ(args.size(), 3u);
    EXPECT_TRUE(fs::path(args[0]).is_absolute());
    EXPECT_TRUE(fs::equivalent(args[0], "/proc/self/exe"));
    EXPECT_EQ(args[1], "one");
    EXPECT_EQ(args[2], "two words");
}

TEST(ElevatedLaunch, IsAnArgumentVectorThroughPkexecAndEnv)
{
    ScopedEnv root("LUDEXA_GAMEUX_ROOT", "/srv/store");
    ScopedEnv display("DISPLAY", ":7");
    // An unset variable must not appear among the passed NAME=value pairs.
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    // Shell-like text must arrive as single arguments, which holds because the result is an
    // argument vector and never a shell string.
    const Args hostile = {"/games/a b.exe", "; rm -rf /", "$(id)", "-x", "A=B"};
    const Args line = ElevatedCommandLine("/usr/bin/pkexec", "/opt/ludexa/ludexa", hostile);
    ASSERT_GE(line.size(), 4u);
    // The order is pkexec, then /usr/bin/env, then NAME=value pairs, then the file and its
    // arguments.
    EXPECT_EQ(line[0], "/usr/bin/pkexec");
    EXPECT_EQ(line[1], "/usr/bin/env");
    const auto file = std::find(line.begin(), line.end(), "/opt/ludexa/ludexa");
    ASSERT_NE(file, line.end());
    EXPECT_EQ(Args(file + 1, line.end()), hostile); // passed on untouched, each one argument
    const Args variables(line.begin() + 2, file);
    EXPECT_NE(std::find(variables.begin(), variables.end(), "DISPLAY=:7"), variables.end());
    EXPECT_NE(std::find(variables.begin(), variables.end(), "LUDEXA_GAMEUX_ROOT=/srv/store"),
              variables.end());
    for (const auto& v : variables)
        EXPECT_EQ(v.rfind("WAYLAND_DISPLAY", 0), std::string::npos);

    // A file env would misread (as a variable or an option) is not passed at all.
    for (const char* bad : {"relative/ludexa", "/opt/a=b/ludexa", "", "-i"})
        EXPECT_TRUE(ElevatedCommandLine("/usr/bin/pkexec", bad, {}).empty()) << bad;
}

TEST(ElevatedLaunch, WithoutPkexecItIsCancelled)
{
    // Without pkexec, the launch reports the same cancelled code that a declined prompt gives.
    if (::access("/usr/bin/pkexec", F_OK) == 0 || ::access("/bin/pkexec", F_OK) == 0)
        GTEST_SKIP() << "pkexec is installed; a real prompt would appear";
    SystemElevationServices system;
    EXPECT_EQ(system.LaunchElevated("/bin/true", {}), win32::ERROR_CANCELLED);
}

TEST(ElevationQuery, RootOrAWritableStoreCountsAsElevated)
{
    // Runs only as root, so root's result can be compared with runs of a less privileged user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to compare with an unprivileged user";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    fs::create_directories(dir / "closed");
    fs::create_directories(dir / "open");
    ::chmod((dir / "open").c_str(), 0777);

    SystemElevationServices system;
    uint32_t elevated = 0;
    ASSERT_TRUE(system.QueryElevation(elevated));
    EXPECT_EQ(elevated, 1u);

    // A store path that does not exist yet is judged by where it would be created: under "closed"
    // it counts as not elevated, under "open" as elevated.
    struct Case {
        fs::path root;
        bool expected;
    } cases[] = {
        {dir / "closed", false},
        {dir / "closed" / "store", false},
        {dir / "open", true},
        {dir / "open" / "deep" / "store", true},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(AsNobody([&] {
            ::setenv("LUDEXA_GAMEUX_ROOT", c.root.c_str(), 1);
            // Starting at 7 shows that the query writes the value in both outcomes.
            uint32_t value = 7;
            SystemElevationServices services;
            return services.QueryElevation(value) && (value != 0) == c.expected;
        })) << c.root;
    }
    EXPECT_TRUE(AsNobody([] {
        // Without the variable, the all-users store is the system's, which
        // only root may write.
        ::unsetenv("LUDEXA_GAMEUX_ROOT");
        uint32_t value = 7;
        return SystemElevationServices().QueryElevation(value) && value == 0;
    }));
}

} // namespace
