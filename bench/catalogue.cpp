// The catalogue's rebuild: Refresh over a store of N registered games, each
// with a play task, and the registered-games query alone. Both must grow no
// faster than N; Refresh with 10,000 games should take well under a second.
#include "catalogue/GameExplorer.h"
#include "gameux/GameStore.h"
#include "gameux/WmiQuery.h"
#include "platform/messages/MessageBoxes.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/pe/TemplateDll.h"
#include "platform/shell/ShellLink.h"
#include "platform/text/Text.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace ludexa;

namespace {

// Builds game n's GDF document as UTF-16LE bytes; the fixture stores it as the DATA/__GDF_XML
// resource of that game's GDF.dll.
std::vector<uint8_t> Utf16Document(const std::string& gameId, int n)
{
    const std::u16string xml = Utf8ToUtf16(
        "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<GameDefinitionFile xmlns=\"urn:schemas-"
        "microsoft-com:GameDescription.v1\">\r\n  <GameDefinition gameID=\"" +
        gameId + "\">\r\n    <Name>Game " + std::to_string(n) +
        "</Name>\r\n  </GameDefinition>\r\n</GameDefinitionFile>");
    // FF FE is the little-endian byte order mark; each UTF-16 unit then follows with its low byte
    // first.
    std::vector<uint8_t> bytes{0xFF, 0xFE};
    for (char16_t c : xml) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

// A store root with `count` registered games, each with "Play.lnk"; kept for
// the whole run and removed at exit.
class BenchStore {
  public:
    explicit BenchStore(int count)
    {
        // Prefers /dev/shm, which is memory-backed on Linux, so disk cost weighs less in the
        // timings; otherwise uses the temporary folder.
        const fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::random_device rd;
        // A random suffix keeps runs that overlap from sharing a root.
        root_ = base / ("ludexa-bench-" + std::to_string(rd()));
        const fs::path games = root_ / "games";
        fs::create_directories(games);
        auto store = GameStore::Open(AllUsersStore());
        for (int n = 0; n < count; ++n) {
            char gameId[40];
            // The first group carries n in hex, e.g. n = 255 gives
            // {000000FF-0000-4000-8000-000000000000}, so every ID is distinct.
            std::snprintf(gameId, sizeof gameId, "{%08X-0000-4000-8000-000000000000}", n);
            const fs::path folder = games / std::to_string(n);
            fs::create_directory(folder);
            const auto binary =
                pe::ReplaceResources(pe::BuildTemplateDll(), {{pe::ResourceId::Name(u"DATA"),
                                                               pe::ResourceId::Name(u"__GDF_XML"),
                                                               1033, Utf16Document(gameId, n)}});
            std::ofstream(folder / "GDF.dll", std::ios::binary)
                .write(reinterpret_cast<const char*>(binary.data()),
                       static_cast<std::streamsize>(binary.size()));
            Guid instance{};
            // The store is opened on the all-users folder; any result other than S_OK stops
            // building the fixture with an exception.
            if (store->AddGame(Utf8ToUtf16((folder / "GDF.dll").string()),
                               Utf8ToUtf16(folder.string()), 3, instance) != S_OK)
                throw std::runtime_error("registration failed");
            // The play task goes under the instance GUID that AddGame returned, in PlayTasks/0.
            const fs::path task =
                AllUsersStore() / "GameTasks" / GuidToString(instance) / "PlayTasks" / "0";
            fs::create_directories(task);
            ShellLinkRecord link;
            link.Target = (folder / "game.exe").string();
            link.WorkingDirectory = folder.string();
            CreateShellLink(link, task / "Play.lnk");
        }
    }
    ~BenchStore()
    {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // $LUDEXA_GAMEUX_ROOT; the games are registered for all users below it.
    fs::path StoreRoot() const { return root_ / "store"; }
    fs::path AllUsersStore() const { return StoreRoot() / "all-users"; }

  private:
    fs::path root_;
};

BenchStore& StoreWith(int count)
{
    // One store per size, built on first use and kept until exit, so both benchmarks share the
    // fixture for a given size.
    static std::map<int, std::unique_ptr<BenchStore>> stores;
    auto& store = stores[count];
    if (!store)
        store = std::make_unique<BenchStore>(count);
    ::setenv("LUDEXA_GAMEUX_ROOT", store->StoreRoot().c_str(), 1);
    return *store;
}

void BM_Refresh(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    StoreWith(count);
    // The explorer is built once, so only Refresh is timed.
    TGameExplorer explorer;
    for (auto _ : state) {
        explorer.Refresh();
        benchmark::DoNotOptimize(explorer.Count());
    }
    // Checked after timing: every game must be listed, and the last one must hold exactly one play
    // task.
    if (explorer.Count() != count || explorer.Game(count - 1)->PlayTasks.size() != 1)
        state.SkipWithError("the catalogue does not hold every game with its play task");
    state.SetComplexityN(count);
}
BENCHMARK(BM_Refresh)
    ->RangeMultiplier(10)
    ->Range(100, 10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_RegisteredGamesQuery(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    StoreWith(count);
    WmiTable table;
    for (auto _ : state) {
        benchmark::DoNotOptimize(WmiQuery(".", kGamesNamespace, kRegisteredGamesQuery, table));
    }
    // The query must return one more row than there are games.
    if (static_cast<int>(table.size()) != count + 1)
        state.SkipWithError("the query does not report every game");
    state.SetComplexityN(count);
}
BENCHMARK(BM_RegisteredGamesQuery)
    ->RangeMultiplier(10)
    ->Range(100, 10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

} // namespace

BENCHMARK_MAIN();
