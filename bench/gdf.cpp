// Building one GDF binary with a 48 x 48 32-bit icon and a 1024 x 1024 cover,
// and reading the GDF document of a 50 MB module (the document plus 50 MB of
// other resources), beside a plain read of that file.
#include "app/ModuleStartup.h"
#include "catalogue/GameExplorer.h"
#include "catalogue/GdfModule.h"
#include "icons/ExIcon.h"
#include "platform/graphics/Png.h"
#include "platform/io/File.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/pe/TemplateDll.h"
#include "platform/text/Text.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

namespace {

using namespace ludexa;
namespace fs = std::filesystem;

// One folder per process, named by its PID and created on first use; main removes it at exit.
fs::path WorkFolder()
{
    static const fs::path folder = [] {
        auto p = fs::temp_directory_path() / ("ludexa-bench-gdf-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return folder;
}

// A 48 x 48 32-bit icon with alpha, through its file form.
TExIcon Icon48()
{
    // The alpha flag marks the 32-bit pixels as carrying alpha; red and green grow by 5 per pixel
    // along x and y, up to 235 at 47.
    Bitmap b(48, 48, BitmapFormat::Bits32);
    b.SetHasAlpha(true);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            b.SetPixel(x, y, MakeColor(uint8_t(5 * x), uint8_t(5 * y), 90));
    TExIcon icon;
    PngGraphic png(b);
    icon.SetWidth(48);
    icon.SetHeight(48);
    icon.Assign(&png);
    return icon;
}

// A 1024 x 1024 cover of noisy gradients (something a compressor must work on).
Picture Cover1024()
{
    Bitmap b(1024, 1024, BitmapFormat::Bits24);
    // A fixed seed makes the noise, and so the compressor's work, the same on every run.
    std::mt19937 random(7);
    std::vector<uint8_t> row(4 * 1024);
    for (int y = 0; y < 1024; ++y) {
        for (int x = 0; x < 1024; ++x) {
            // x / 4 spreads 0..1023 over 0..255, plus up to 7 of noise; the fourth byte of each
            // 4-byte pixel is 255.
            row[4 * x] = uint8_t(x / 4 + random() % 8);
            row[4 * x + 1] = uint8_t(y / 4);
            row[4 * x + 2] = uint8_t((x + y) / 8);
            row[4 * x + 3] = 255;
        }
        b.WriteRow(y, 0, 1024, row.data());
    }
    Picture picture;
    PngGraphic png(b);
    picture.Assign(&png);
    return picture;
}

void BM_CreateGDFBinary(benchmark::State& state)
{
    const TExIcon icon = Icon48();
    const Picture cover = Cover1024();
    TGameDefinition d{"",
                      "Bench",
                      "A benchmark game",
                      JoinCommaText({"Action", "Strategy"}),
                      "",
                      JoinCommaText({"Dev=http://dev.example/"}),
                      JoinCommaText({"Pub=http://pub.example/"})};
    const std::string target = (WorkFolder() / "GDF.dll").string();
    for (auto _ : state) {
        // Every iteration rebuilds the same target file; a failed build marks the benchmark as
        // skipped with an error.
        if (!TGameExplorer::CreateGDFBinary("/games/bench.exe", target, d, &cover, &icon))
            state.SkipWithError("build failed");
    }
    // Reports the size of the last file built.
    state.counters["bytes"] = static_cast<double>(fs::file_size(target));
}
BENCHMARK(BM_CreateGDFBinary)->Unit(benchmark::kMillisecond);

const std::string& LargeModule()
{
    static const std::string path = [] {
        const std::u16string doc =
            u"<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<GameDefinitionFile/>";
        const std::string xml = TextToUTF16Bytes(doc);
        std::vector<pe::PendingResource> set;
        set.push_back({pe::ResourceId::Name(u"DATA"), pe::ResourceId::Name(u"__GDF_XML"), 1033,
                       std::vector<uint8_t>(xml.begin(), xml.end())});
        // Fifty resources of type 10 (RCDATA), 1 MiB each and filled with their own index byte,
        // make up the 50 MB the reader must pass over.
        for (uint16_t i = 1; i <= 50; ++i)
            set.push_back({pe::ResourceId::Number(10), pe::ResourceId::Number(i), 1033,
                           std::vector<uint8_t>(1 << 20, uint8_t(i))});
        const std::string file = (WorkFolder() / "large.dll").string();
        // Written once on first use and shared by both 50 MB benchmarks.
        WriteFileAtomic(file, pe::ReplaceResources(pe::BuildTemplateDll(), set));
        return file;
    }();
    return path;
}

void BM_ReadGDFXML50MB(benchmark::State& state)
{
    TGameInfo info;
    info.GDFBinaryPath = LargeModule();
    for (auto _ : state)
        benchmark::DoNotOptimize(info.ReadGDFXML());
    // Counts the whole file on every iteration, so the throughput compares directly with
    // BM_PlainRead50MB.
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(fs::file_size(info.GDFBinaryPath)));
}
BENCHMARK(BM_ReadGDFXML50MB)->Unit(benchmark::kMillisecond);

void BM_PlainRead50MB(benchmark::State& state)
{
    const std::string file = LargeModule();
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadFileBytes(file));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(file)));
}
BENCHMARK(BM_PlainRead50MB)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Modules start before any benchmark builds pictures or icons, and stop when main returns,
    // after the work folder is removed.
    ModuleStartup modules;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(WorkFolder(), ec);
    return 0;
}
