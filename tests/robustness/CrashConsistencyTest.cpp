// Kills ludexa-cli at random moments while it writes, then checks that nothing
// was torn: the file holds its old or its new bytes, the next run leaves no
// temporary file behind, and the store names the game as the GDF binary does.
#include "support/IconSamples.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace ludexa;
using Clock = std::chrono::steady_clock;

std::set<std::string> Listing(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class CrashConsistency : public ::testing::Test {
  protected:
    void SetUp() override
    {
        fs::create_directories(dir_ / "store");
        fs::create_directories(dir_ / "game");
        exe_ = dir_ / "game" / "star.exe";
        test::WriteGameExecutable(exe_);
    }

    test::CliResult Run(const std::vector<std::string>& args)
    {
        return test::RunThroughShell(LUDEXA_CLI_PATH, args,
                                     {{"LUDEXA_GAMEUX_ROOT", (dir_ / "store").string()}});
    }

    // Starts ludexa-cli straight (no shell between, so the kill reaches it),
    // kills it after `delay` unless it ended before, and reaps it.
    void RunAndKill(const std::vector<std::string>& args, Clock::duration delay)
    {
        std::vector<std::string> argv = {LUDEXA_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargs;
        for (auto& a : argv)
            cargs.push_back(a.data());
        cargs.push_back(nullptr);
        const std::string root = (dir_ / "store").string();
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
            ::setenv("LUDEXA_GAMEUX_ROOT", root.c_str(), 1);
            ::execv(cargs[0], cargs.data());
            ::_exit(127);
        }
        std::this_thread::sleep_for(delay);
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    }

    // How long a whole run of the command takes here, to spread the kills over.
    Clock::duration TimedRun(const std::vector<std::string>& args)
    {
        const auto start = Clock::now();
        const auto r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return Clock::now() - start;
    }

    test::TempDir dir_;
    fs::path exe_;
    std::mt19937 random_{20240611}; // fixed: a failure can be replayed
};

// Each round kills one run, then runs the same command to its end: the killed
// run left the old bytes or the bytes the whole run writes, and the finished
// run left no temporary file.
TEST_F(CrashConsistency, SetResourceKilledAtRandomMoments)
{
    constexpr int kRounds = 150;
    const fs::path target = dir_ / "game" / "target.dll";
    test::WriteModule(target, {});
    // Two large payloads so the write spans most of a run.
    std::vector<fs::path> payloads;
    for (int i = 0; i < 2; ++i) {
        payloads.push_back(dir_ / ("payload" + std::to_string(i)));
        std::vector<uint8_t> bytes(size_t(400 + 300 * i) * 1024);
        for (size_t n = 0; n < bytes.size(); ++n)
            bytes[n] = uint8_t(n * (i + 3));
        test::WriteBytes(payloads.back(), bytes);
    }
    auto command = [&](int round) {
        return std::vector<std::string>{"set-resource",
                                        target.string(),
                                        "RCDATA",
                                        "PAYLOAD",
                                        "0",
                                        payloads[size_t(round % 2)].string()};
    };
    const auto runTime = TimedRun(command(1));
    const auto folder = Listing(dir_ / "game");
    std::uniform_int_distribution<Clock::rep> delay(0, (runTime * 5 / 4).count());

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto before = test::ReadBytes(target);
        RunAndKill(command(round), Clock::duration(delay(random_)));
        const auto killed = test::ReadBytes(target);
        const auto r = Run(command(round));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto after = test::ReadBytes(target);
        ASSERT_TRUE(killed == before || killed == after) << "torn file after a kill";
        ASSERT_EQ(Listing(dir_ / "game"), folder) << "a temporary file survived the next run";
    }
}

TEST_F(CrashConsistency, UpdateKilledAtRandomMoments)
{
    constexpr int kRounds = 60;
    auto r = Run({"install", "--exe", exe_.string(), "--folder", (dir_ / "game").string(), "--name",
                  "Star 0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto listed = nlohmann::json::parse(Run({"list", "--json"}).out);
    ASSERT_EQ(listed.size(), 1u);
    const std::string id = listed[0]["instanceID"];
    const fs::path gdf = dir_ / "game" / "GDF.dll";
    auto command = [&](int round) {
        return std::vector<std::string>{"update", id, "--name",
                                        "Star " + std::to_string(round + 1)};
    };
    const auto runTime = TimedRun(command(-1));
    const auto folder = Listing(dir_ / "game");
    std::uniform_int_distribution<Clock::rep> delay(0, (runTime * 5 / 4).count());

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto before = test::ReadBytes(gdf);
        RunAndKill(command(round), Clock::duration(delay(random_)));
        const auto killed = test::ReadBytes(gdf);
        r = Run(command(round));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto after = test::ReadBytes(gdf);
        ASSERT_TRUE(killed == before || killed == after) << "torn GDF binary after a kill";
        ASSERT_EQ(Listing(dir_ / "game"), folder) << "a temporary file survived the next run";

        const auto games = nlohmann::json::parse(Run({"list", "--json"}).out);
        ASSERT_EQ(games.size(), 1u);
        const auto shown = nlohmann::json::parse(Run({"show", "--json", gdf.string()}).out);
        EXPECT_EQ(games[0]["name"], shown["name"]) << "the store and the GDF binary disagree";
        ASSERT_EQ(shown["name"], "Star " + std::to_string(round + 1));
    }
}

} // namespace
