// ludexa-cli as a whole process against the programs people would use
// instead, each pair run in turn in the same benchmark so the counter "ratio"
// (our CPU time / the peer's CPU time, user + system, of the finished child
// processes) holds from machine to machine:
//
//   StartUp       `resources --json` on a 20 KB DLL      vs `cat` of it
//   ManyFiles     `resources --json` on each of 300 PE    vs `cat` of each
//                 files of 2 KB to 3 MB, one process each (ManyFilesOneCall:
//                 all of them in one call)
//   LargeModule   `resources --json` on 10,000 resources  vs `wrestool -l`
//                 (`cat` where icoutils is not installed)
//   Build         `build` with a 48 x 48 icon and a        vs ImageMagick's
//                 1024 x 1024 cover                       `convert` of the cover
//                                                         to PNG (skipped
//                                                         without ImageMagick)
//
// Every fixture is made here by our own code in a folder removed at exit;
// `ludexa_bench_cli --fixtures=DIR` writes them to DIR and ends.
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Png.h"
#include "platform/io/File.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/pe/TemplateDll.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#ifndef LUDEXA_CLI_PATH
#error "LUDEXA_CLI_PATH names the ludexa-cli to measure"
#endif

namespace {

using namespace ludexa;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

std::vector<uint8_t> Module(const std::vector<pe::PendingResource>& set)
{
    return pe::ReplaceResources(pe::BuildTemplateDll(), set);
}

pe::PendingResource Resource(pe::ResourceId type, pe::ResourceId name, size_t size, uint8_t seed)
{
    pe::PendingResource r{std::move(type), std::move(name), 1033, {}};
    r.data.resize(size);
    for (size_t i = 0; i < size; ++i)
        r.data[i] = static_cast<uint8_t>(seed + i * 131 + (i >> 7));
    return r;
}

// 10,000 resources of 64..1087 bytes over 20 types, named and numeric.
std::vector<pe::PendingResource> TenThousand()
{
    std::vector<pe::PendingResource> set;
    for (size_t i = 0; i < 10000; ++i) {
        const size_t type = i % 20;
        const size_t n = i / 20;
        set.push_back(Resource(
            type < 10 ? pe::ResourceId::Name(u"TYPE" + std::u16string(1, char16_t(u'A' + type)))
                      : pe::ResourceId::Number(static_cast<uint16_t>(100 + type)),
            n % 2 ? pe::ResourceId::Number(static_cast<uint16_t>(n + 1))
                  : pe::ResourceId::Name(u"N" + std::u16string(1, char16_t(u'A' + n % 26)) +
                                         std::u16string(1, char16_t(u'A' + n / 26 % 26))),
            64 + (i * 37) % 1024, static_cast<uint8_t>(i)));
    }
    return set;
}

// A DLL like most of a system's: a few small resources and one large block
// (standing in for its code, which a listing need not read).
std::vector<uint8_t> VariedModule(size_t index)
{
    static const size_t kBulk[] = {1 << 10, 8 << 10, 40 << 10, 150 << 10, 600 << 10, 3 << 20};
    std::vector<pe::PendingResource> set;
    set.push_back(Resource(pe::ResourceId::Number(10), pe::ResourceId::Name(u"BULK"),
                           kBulk[index % 6] + index * 97, static_cast<uint8_t>(index)));
    for (uint16_t i = 0; i < 1 + index % 12; ++i)
        set.push_back(Resource(pe::ResourceId::Number(6), pe::ResourceId::Number(i + 1),
                               200 + i * 30, static_cast<uint8_t>(i)));
    return Module(set);
}

// A picture with smooth areas and edges, as box art has.
Bitmap Cover(int size)
{
    Bitmap bitmap(size, size, BitmapFormat::Bits24);
    std::vector<uint8_t> row(size_t(size) * 4);
    uint32_t noise = 1;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            uint8_t* p = &row[size_t(x) * 4];
            const bool band = ((x / 64) + (y / 96)) % 3 == 0;
            p[0] = static_cast<uint8_t>(x * 255 / size);
            p[1] = static_cast<uint8_t>(band ? 40 : y * 255 / size);
            noise = noise * 1103515245 + 12345; // grain, as a photograph has
            p[2] = static_cast<uint8_t>(((x ^ y) & 0x3F) + (band ? 150 : 60) + (noise >> 28));
            p[3] = 255;
        }
        bitmap.WriteRow(y, 0, size, row.data());
    }
    return bitmap;
}

// An icon file holding one PNG image: ICONDIR (reserved, type 1, count) and
// one ICONDIRENTRY (width, height, colours, reserved, planes, bits, size,
// offset), then the image.
std::vector<uint8_t> IconFile(const std::vector<uint8_t>& png, uint8_t size)
{
    std::vector<uint8_t> file = {0, 0, 1, 0, 1, 0, size, size, 0, 0, 1, 0, 32, 0};
    for (uint32_t v : {uint32_t(png.size()), uint32_t(22)})
        for (int i = 0; i < 4; ++i)
            file.push_back(static_cast<uint8_t>(v >> (8 * i)));
    file.insert(file.end(), png.begin(), png.end());
    return file;
}

void WriteFixtures(const fs::path& dir)
{
    fs::create_directories(dir / "many");
    WriteFileAtomic(
        dir / "small.dll",
        Module({Resource(pe::ResourceId::Number(10), pe::ResourceId::Name(u"DATA"), 14000, 1),
                Resource(pe::ResourceId::Number(6), pe::ResourceId::Number(1), 600, 2)}));
    WriteFileAtomic(dir / "large.dll", Module(TenThousand()));
    for (size_t i = 0; i < 300; ++i)
        WriteFileAtomic(dir / "many" / ("module" + std::to_string(1000 + i) + ".dll"),
                        VariedModule(i));
    WriteFileAtomic(dir / "cover.png", EncodePng(Cover(1024)));
    WriteFileAtomic(dir / "icon.ico", IconFile(EncodePng(Cover(48)), 48));
    WriteFileAtomic(dir / "game.exe", pe::BuildTemplateDll());
}

class Fixtures {
  public:
    Fixtures()
    {
        char pattern[] = "/tmp/ludexa-bench-cli-XXXXXX";
        if (!::mkdtemp(pattern))
            std::abort();
        dir_ = pattern;
        WriteFixtures(dir_);
        for (const auto& e : fs::directory_iterator(dir_ / "many"))
            many_.push_back(e.path().string());
        std::sort(many_.begin(), many_.end());
    }
    ~Fixtures() { fs::remove_all(dir_); }
    const fs::path& Dir() const { return dir_; }
    const Args& Many() const { return many_; }

  private:
    fs::path dir_;
    Args many_;
};

const Fixtures& TheFixtures()
{
    static Fixtures fixtures;
    return fixtures;
}

// A program on PATH, or empty.
std::string Find(const std::string& name, const std::string& skipDir = {})
{
    const char* path = std::getenv("PATH");
    std::string paths = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= paths.size()) {
        const size_t end = std::min(paths.find(':', start), paths.size());
        const fs::path dir = paths.substr(start, end - start);
        const fs::path candidate = dir / name;
        if (dir != skipDir && ::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        start = end + 1;
    }
    return {};
}

// Runs a program with its output thrown away; its CPU seconds (user + system).
double Run(const Args& args)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127)
        std::abort();
    auto seconds = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double RunEach(const Args& command, const Args& files)
{
    double total = 0;
    for (const auto& file : files) {
        Args args = command;
        args.push_back(file);
        total += Run(args);
    }
    return total;
}

// Runs ours and the peer in turn; the time shown is ours, "ratio" ours / peer.
template <class Ours, class Peer> void Pair(benchmark::State& state, Ours ours, Peer peer)
{
    double oursTotal = 0, peerTotal = 0;
    for (auto _ : state) {
        const double a = ours();
        const double b = peer();
        oursTotal += a;
        peerTotal += b;
        state.SetIterationTime(a);
    }
    state.counters["peer_s"] = benchmark::Counter(peerTotal, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = peerTotal > 0 ? oursTotal / peerTotal : 0;
}

const std::string kCli = LUDEXA_CLI_PATH;

void BM_StartUp(benchmark::State& state)
{
    const std::string file = (TheFixtures().Dir() / "small.dll").string();
    const std::string cat = Find("cat");
    Pair(
        state,
        [&] {
            return Run({kCli, "resources", "--json", file});
        },
        [&] {
            return Run({cat, file});
        });
}

void BM_ManyFiles(benchmark::State& state)
{
    const std::string cat = Find("cat");
    Pair(
        state,
        [&] {
            return RunEach({kCli, "resources", "--json"}, TheFixtures().Many());
        },
        [&] { return RunEach({cat}, TheFixtures().Many()); });
}

void BM_ManyFilesOneCall(benchmark::State& state)
{
    const std::string cat = Find("cat");
    Args ours = {kCli, "resources", "--json"};
    Args peer = {cat};
    for (const auto& f : TheFixtures().Many()) {
        ours.push_back(f);
        peer.push_back(f);
    }
    Pair(
        state, [&] { return Run(ours); }, [&] { return Run(peer); });
}

void BM_LargeModule(benchmark::State& state)
{
    const std::string file = (TheFixtures().Dir() / "large.dll").string();
    const std::string wrestool = Find("wrestool");
    if (wrestool.empty())
        state.SetLabel("peer: cat (icoutils' wrestool is not installed)");
    else
        state.SetLabel("peer: wrestool -l");
    Pair(
        state,
        [&] {
            return Run({kCli, "resources", "--json", file});
        },
        [&] {
            return wrestool.empty() ? Run({Find("cat"), file}) : Run({wrestool, "-l", file});
        });
}

void BM_Build(benchmark::State& state)
{
    // /usr/local/bin may hold a stand-in that is not ImageMagick.
    const std::string convert = Find("convert", "/usr/local/bin");
    if (convert.empty()) {
        state.SkipWithError("ImageMagick's convert is not installed");
        return;
    }
    const fs::path& dir = TheFixtures().Dir();
    const std::string out = (dir / "GDF.dll").string();
    const std::string png = (dir / "convert-out.png").string();
    Pair(
        state,
        [&] {
            fs::remove(out);
            return Run({kCli, "build", "--exe", (dir / "game.exe").string(), "--name", "Bench",
                        "--icon", (dir / "icon.ico").string(), "--cover",
                        (dir / "cover.png").string(), "--out", out});
        },
        [&] {
            fs::remove(png);
            return Run({convert, (dir / "cover.png").string(), png});
        });
}

BENCHMARK(BM_StartUp)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyFiles)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyFilesOneCall)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeModule)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--fixtures=", 0) == 0) {
            WriteFixtures(arg.substr(11));
            return 0;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
