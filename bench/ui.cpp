// Start of the window to its first paint with many registered games: the
// catalogue read, the list filled, the window shown and the list painted
// (the game icons are read afterwards and are not part of it).
#include "app/ModuleStartup.h"
#include "ui/Application.h"
#include "ui/ldxMain.h"
#include "ui/tools/DemoGames.h"

#include <benchmark/benchmark.h>

#include <QEvent>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using namespace ludexa;

namespace {

// A store with `count` games, made once per count.
void UseStoreWith(int count)
{
    static std::map<int, fs::path> stores;
    auto it = stores.find(count);
    if (it == stores.end()) {
        char pattern[] = "/tmp/ludexa-bench-ui-XXXXXX";
        const fs::path root = ::mkdtemp(pattern);
        ::setenv("LUDEXA_GAMEUX_ROOT", (root / "store").c_str(), 1);
        TGameExplorer explorer;
        for (int i = 0; i < count; ++i)
            demo::InstallDemoGame(explorer, root / "games",
                                  {"Game " + std::to_string(count - i),
                                   "",
                                   {"Action"},
                                   MakeColor(uint8_t(i * 7), 90, 160)});
        it = stores.emplace(count, root).first;
    }
    ::setenv("LUDEXA_GAMEUX_ROOT", (it->second / "store").c_str(), 1);
}

class FirstPaint : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
    bool painted = false;
};

void BM_StartToFirstPaint(benchmark::State& state)
{
    UseStoreWith(int(state.range(0)));
    for (auto _ : state) {
        TMainForm form({"/usr/bin/ludexa"});
        FirstPaint watch;
        form.GamesList->viewport()->installEventFilter(&watch);
        form.show();
        while (!watch.painted)
            QApplication::processEvents();
        state.PauseTiming();
        form.GamesList->viewport()->removeEventFilter(&watch);
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_StartToFirstPaint)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ModuleStartup modules;
    TApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
