/*
 * Checks that separate processes registering games in one store at the same time neither lose nor
 * duplicate rows. MakeGames writes numbered game folders that each hold a GDF binary.
 * StartRegistering forks a child that blocks on a shared pipe, then opens its own GameStore and
 * adds a range of those games. RunTogether releases all children at once by writing one byte per
 * child, then reaps them. Each test then reads the stored rows and compares the row count and the
 * distinct column values with the number of games.
 */
#include "gameux/GameStore.h"
#include "platform/text/Text.h"
#include "support/GdfFixtures.h"
#include "support/StoreTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace ludexa;
using namespace ludexa::test;
namespace fs = std::filesystem;

namespace {

// Games each child registers; the row-count checks below multiply it by the number of distinct
// games expected.
constexpr int kGamesPerProcess = 40;

fs::path GameBinary(const fs::path& games, int n)
{
    return games / std::to_string(n) / "GDF.dll";
}

void MakeGames(const fs::path& games, int count)
{
    for (int n = 0; n < count; ++n) {
        fs::create_directories(games / std::to_string(n));
        char id[40];
        // The index fills the first group of the gameID in hexadecimal, so game 26 gets
        // {0000001A-0000-0000-0000-000000000000} and every game has its own gameID.
        std::snprintf(id, sizeof id, "{%08X-0000-0000-0000-000000000000}", n);
        WriteGdfBinary(GameBinary(games, n), id, "Game " + std::to_string(n));
    }
}

// Forks a process that waits for the start signal, registers games [first,
// first + count) in its own connection and exits 0 when every answer was
// S_OK or S_FALSE.
pid_t StartRegistering(const fs::path& root, const fs::path& games, int first, int count,
                       int startFd)
{
    const pid_t pid = ::fork();
    // The parent gets the child's pid back at once. The child never returns from this function and
    // leaves only through _exit, so it does not go on to run the rest of the test program.
    if (pid != 0)
        return pid;
    char go;
    // Each child takes exactly one byte; exit code 3 marks a child that never got its start byte.
    if (::read(startFd, &go, 1) != 1)
        ::_exit(3);
    // S_FALSE is accepted because in the second test the other process may have registered the
    // same game first.
    int failures = 0;
    try {
        // Each child opens the store itself after the start signal, so opening and creating the
        // store also happen concurrently. Any exception from Open or AddGame ends the child with
        // code 2.
        auto store = GameStore::Open(root);
        for (int n = first; n < first + count; ++n) {
            Guid instance{};
            const auto binary = GameBinary(games, n);
            const HRESULT r =
                store->AddGame(Utf8ToUtf16(binary.string()),
                               Utf8ToUtf16(binary.parent_path().string()), 3, instance);
            failures += (r == S_OK || r == S_FALSE) ? 0 : 1;
        }
    } catch (...) {
        ::_exit(2);
    }
    ::_exit(failures == 0 ? 0 : 1);
}

void RunTogether(const fs::path& root, const fs::path& games,
                 const std::vector<std::pair<int, int>>& ranges)
{
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (const auto& [first, count] : ranges)
        children.push_back(StartRegistering(root, games, first, count, start[0]));
    // All children are forked before any byte is written, and one byte per child lets each blocked
    // read take exactly one.
    for (size_t i = 0; i < children.size(); ++i)
        ASSERT_EQ(::write(start[1], "g", 1), 1);
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Every child must exit with 0; the raw status is printed so a failure shows whether it
        // was exit code 1, 2 or 3 or a signal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// Collects the distinct values of one column; comparing the set's size with the row count shows
// whether any value repeats.
std::set<std::string> Column(const std::vector<Row>& rows, const char* name)
{
    std::set<std::string> values;
    for (const auto& row : rows)
        values.insert(row.at(name));
    return values;
}

TEST(StoreConcurrency, TwoProcessesRegisteringAtOnceLoseNothing)
{
    TempDir dir;
    MakeGames(dir / "games", 2 * kGamesPerProcess);
    // Both start on a store that does not exist yet, so they also race to create it.
    RunTogether(dir / "store", dir / "games",
                {{0, kGamesPerProcess}, {kGamesPerProcess, kGamesPerProcess}});
    const auto rows = StoredRows(dir / "store");
    // 80 rows with 80 distinct instance IDs and binary paths means neither process dropped,
    // overwrote or duplicated a registration.
    EXPECT_EQ(rows.size(), 2u * kGamesPerProcess);
    EXPECT_EQ(Column(rows, "InstanceID").size(), 2u * kGamesPerProcess);
    EXPECT_EQ(Column(rows, "GDFBinaryPath").size(), 2u * kGamesPerProcess);
}

TEST(StoreConcurrency, TwoProcessesRegisteringTheSameGamesRegisterEachOnce)
{
    TempDir dir;
    MakeGames(dir / "games", kGamesPerProcess);
    // The store is created before the children start, so here only the registrations race.
    GameStore::Open(dir / "store");
    RunTogether(dir / "store", dir / "games", {{0, kGamesPerProcess}, {0, kGamesPerProcess}});
    const auto rows = StoredRows(dir / "store");
    // Both children add all 40 games, so one row per game means every duplicate add produced no
    // second row.
    EXPECT_EQ(rows.size(), size_t{kGamesPerProcess});
    EXPECT_EQ(Column(rows, "GDFBinaryPath").size(), size_t{kGamesPerProcess});
}

} // namespace
