// Listing resources as `ludexa-cli resources` does: a module whose icon group
// names N icon images (read from the file, every entry resolved and measured),
// and a version block without a fixed part holding N keys (up to 65 KB). Both
// should grow linearly with N.
#include "app/ModuleStartup.h"
#include "platform/io/ByteReader.h"
#include "platform/io/File.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/pe/TemplateDll.h"
#include "resources/NTModule.h"
#include "resources/ResourceGraphics.h"
#include "resources/ResourceVersionInfo.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace ludexa;

// A 1 x 1 1-bit icon image.
std::vector<uint8_t> TinyImage()
{
    ByteWriter w;
    w.u32le(40), w.u32le(1), w.u32le(2), w.u16le(1), w.u16le(1);
    w.zeros(24);
    w.zeros(8);     // two colours
    w.zeros(4 + 4); // one colour row, one mask row
    return w.take();
}

// A module file with one icon group of `count` entries, image i + 1 each.
std::filesystem::path IconModule(int count)
{
    const auto path =
        std::filesystem::temp_directory_path() /
        ("ludexa-bench-icons-" + std::to_string(getpid()) + "-" + std::to_string(count) + ".dll");
    std::vector<pe::PendingResource> resources;
    ByteWriter group;
    group.u16le(0), group.u16le(1), group.u16le(uint16_t(count));
    const auto image = TinyImage();
    for (int i = 0; i < count; ++i) {
        resources.push_back(
            {pe::ResourceId::Number(3), pe::ResourceId::Number(uint16_t(i + 1)), 1033, image});
        group.u8(1), group.u8(1), group.u8(2), group.u8(0), group.u16le(1), group.u16le(1);
        group.u32le(uint32_t(image.size())), group.u16le(uint16_t(i + 1));
    }
    resources.push_back(
        {pe::ResourceId::Number(14), pe::ResourceId::Name(u"ICON"), 1033, group.take()});
    WriteFileAtomic(path, pe::ReplaceResources(pe::BuildTemplateDll(), resources));
    return path;
}

void ListIconGroup(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const auto path = IconModule(count);
    for (auto _ : state) {
        TNTModule module;
        module.ReadFromFile(path.string());
        const TIconImageIndex index(module);
        int64_t pixels = 0;
        for (int i = 0; i < module.ItemCount(); ++i)
            if (auto* group = dynamic_cast<TIconCursorGroupResourceDetails*>(module.Items(i)))
                for (const TIconCursorResourceDetails* image : group->Images(index))
                    pixels += image ? image->ImageWidth() * image->ImageHeight() : 0;
        if (pixels != count)
            state.SkipWithError("entries not listed");
        benchmark::DoNotOptimize(pixels);
    }
    std::filesystem::remove(path);
    state.SetComplexityN(count);
}
BENCHMARK(ListIconGroup)
    ->RangeMultiplier(2)
    ->Range(2500, 20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// A version block without a fixed part: root, StringFileInfo, one table and
// `count` strings "K0000" = "v0000" of 32 bytes each.
std::vector<uint8_t> KeysWithoutFixedPart(int count)
{
    auto header = [](ByteWriter& w, uint16_t valueLength, uint16_t type,
                     const std::u16string& key) {
        w.u16le(0), w.u16le(valueLength), w.u16le(type);
        w.utf16(key);
        w.u16le(0);
        w.align(4);
    };
    ByteWriter w;
    header(w, 0, 0, u"VS_VERSION_INFO");
    header(w, 0, 1, u"StringFileInfo");
    header(w, 0, 1, u"040904B0");
    for (int i = 0; i < count; ++i) {
        char key[16], value[16];
        std::snprintf(key, sizeof key, "K%04d", i);
        std::snprintf(value, sizeof value, "v%04d", i);
        w.align(4);
        const size_t at = w.size();
        header(w, 6, 1, std::u16string(key, key + 5));
        w.utf16(std::u16string(value, value + 5));
        w.u16le(0);
        w.patchU16(at, static_cast<uint16_t>(w.size() - at));
    }
    w.patchU16(0, static_cast<uint16_t>(w.size()));
    w.patchU16(40, static_cast<uint16_t>(w.size() - 40));
    w.patchU16(76, static_cast<uint16_t>(w.size() - 76));
    return w.take();
}

void ListVersionBlock(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const auto block = KeysWithoutFixedPart(count);
    for (auto _ : state) {
        auto item = TResourceDetails::CreateWithData<TVersionInfoResourceDetails>(
            nullptr, 1033, "1", "16", std::span<const uint8_t>(block));
        size_t length = 0;
        for (int i = 0; i < item->KeyCount(); ++i)
            length += item->Keys(i).Key.size() + item->Keys(i).Value.size();
        if (length != size_t(count) * 10)
            state.SkipWithError("keys not listed");
        benchmark::DoNotOptimize(length);
    }
    state.SetComplexityN(count);
    state.counters["bytes"] = double(block.size());
}
// 2040 keys make a block of 65,380 bytes, the largest a version block holds.
BENCHMARK(ListVersionBlock)->Arg(255)->Arg(510)->Arg(1020)->Arg(2040)->Complexity(benchmark::oN);

} // namespace

int main(int argc, char** argv)
{
    ModuleStartup modules; // the item classes the module reader makes
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
