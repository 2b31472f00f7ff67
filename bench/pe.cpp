// Reading and writing the resources of large PE files, each measured against
// a plain read (and, for writing, a plain atomic write) of the same file in the
// same run: the counter "ratio" is resource time / plain time.
//
// The modules are made here with our own writer: the template DLL with
// N resources of 64..1087 bytes spread over 20 types (named and numeric types
// and names, two languages), and the template DLL with 100 resources of 1 MB.
#include "platform/io/File.h"
#include "platform/pe/PeResources.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/pe/TemplateDll.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace {

using namespace ludexa;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

std::vector<pe::PendingResource> ManySmall(size_t count)
{
    std::vector<pe::PendingResource> set;
    set.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t type = i % 20;
        pe::PendingResource r;
        r.type = type < 10 ? pe::ResourceId::Name(u"TYPE" + std::u16string(1, u'A' + type))
                           : pe::ResourceId::Number(static_cast<uint16_t>(100 + type));
        const size_t n = i / 40;
        r.name = n % 2 ? pe::ResourceId::Number(static_cast<uint16_t>(n))
                       : pe::ResourceId::Name(u"NAME" + std::u16string(1, u'0' + n % 10) +
                                              std::u16string(1, u'A' + (n / 10) % 26) +
                                              std::u16string(1, u'A' + (n / 260) % 26));
        r.language = (i / 20) % 2 ? 1049 : 1033;
        r.data.assign(64 + (i * 37) % 1024, static_cast<uint8_t>(i));
        set.push_back(std::move(r));
    }
    return set;
}

std::vector<pe::PendingResource> FewLarge()
{
    std::vector<pe::PendingResource> set;
    for (uint16_t i = 0; i < 100; ++i)
        set.push_back({pe::ResourceId::Name(u"DATA"), pe::ResourceId::Number(i), 1033,
                       std::vector<uint8_t>(1 << 20, static_cast<uint8_t>(i))});
    return set;
}

// The generated modules, made once, in a folder removed at exit.
class Modules {
  public:
    static Modules& Get()
    {
        static Modules m;
        return m;
    }
    const std::filesystem::path& Path(const std::string& key)
    {
        auto it = paths_.find(key);
        if (it != paths_.end())
            return it->second;
        const auto path = folder_ / (key + ".dll");
        const auto set = key == "large" ? FewLarge() : ManySmall(std::stoul(key));
        const auto bytes = pe::ReplaceResources(pe::BuildTemplateDll(), set);
        WriteFileAtomic(path, bytes);
        return paths_[key] = path;
    }
    const std::filesystem::path& Folder() const { return folder_; }
    ~Modules() { std::filesystem::remove_all(folder_); }

  private:
    Modules()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ludexa-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        folder_ = pattern;
    }
    std::filesystem::path folder_;
    std::map<std::string, std::filesystem::path> paths_;
};

std::string Key(const benchmark::State& state)
{
    return state.range(0) == 0 ? "large" : std::to_string(state.range(0));
}

// All resources of the module: the file read and its directory walked, giving
// every resource's identity and bytes, against reading the file's bytes alone.
void BM_ReadAllResources(benchmark::State& state)
{
    const auto& path = Modules::Get().Path(Key(state));
    double plain = 0, resources = 0;
    size_t count = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(ReadFileBytes(path));
        plain += Seconds(start);

        start = Clock::now();
        const auto image = pe::ResourceImage::Load(path);
        uint64_t total = 0;
        for (const auto& e : image.Entries())
            total += e.data.size() + e.type.name.size() + e.name.name.size();
        benchmark::DoNotOptimize(total);
        count = image.Entries().size();
        const double t = Seconds(start);
        resources += t;
        state.SetIterationTime(t);
    }
    state.counters["resources"] = double(count);
    state.counters["plain_ms"] = benchmark::Counter(plain * 1e3 / double(state.iterations()));
    state.counters["ratio"] = resources / plain;
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(std::filesystem::file_size(path)));
}

// Every resource read and written back through a resource update, against a
// plain read and atomic write of the same bytes.
void BM_WriteAllResourcesBack(benchmark::State& state)
{
    const auto& source = Modules::Get().Path(Key(state));
    const auto target = Modules::Get().Folder() / "target.dll";
    const auto pristine = ReadFileBytes(source);
    double plain = 0, resources = 0;
    for (auto _ : state) {
        WriteFileAtomic(target, pristine);

        auto start = Clock::now();
        const auto bytes = ReadFileBytes(target);
        WriteFileAtomic(target, bytes);
        plain += Seconds(start);

        start = Clock::now();
        pe::ResourceUpdate::Begin(target, false).End(false);
        const double t = Seconds(start);
        resources += t;
        state.SetIterationTime(t);
    }
    state.counters["plain_ms"] = benchmark::Counter(plain * 1e3 / double(state.iterations()));
    state.counters["ratio"] = resources / plain;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pristine.size()));
}

// 0 stands for the 100 MB module; other arguments are resource counts (1,000
// to 60,000: the time per resource stays flat when nothing is quadratic).
void ModuleSizes(benchmark::internal::Benchmark* b)
{
    for (const int64_t size : {1000, 10000, 60000, 0})
        b->Arg(size);
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ReadAllResources)->Apply(ModuleSizes);
BENCHMARK(BM_WriteAllResourcesBack)->Apply(ModuleSizes);

} // namespace

BENCHMARK_MAIN();
