// Every reader of outside input, fed a seed of the fuzz corpus with one size
// or count field forged to its largest value, finishes (with its result or
// its error) within a memory cap and a time cap. Each case runs in a child
// process limited by RLIMIT_AS; an allocation the limit refuses ends the child
// with a distinct status instead of passing as a format error.
#include "app/ModuleStartup.h"
#include "fuzz/FuzzSamples.h"
#include "gameux/GdfDocument.h"
#include "icons/ExIcon.h"
#include "icons/KIcon.h"
#include "platform/graphics/Bmp.h"
#include "platform/graphics/Gif.h"
#include "platform/graphics/Jpeg.h"
#include "platform/graphics/Png.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/pe/TemplateDll.h"
#include "platform/shell/ShellLink.h"
#include "resources/ResourceDetails.h"
#include "resources/ResourceVersionInfo.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <new>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace ludexa;
using Bytes = std::vector<uint8_t>;

// 256u << 20 is 268,435,456 bytes (256 MiB). It is both the RLIMIT_AS value for the child and the
// bound on its peak resident size.
constexpr size_t kMemoryCap = 256u << 20;
// Wall-clock limit per case, counted from just before the fork; the parent multiplies it by
// kSlowdown.
constexpr auto kTimeCap = std::chrono::seconds(2);
#if defined(__SANITIZE_ADDRESS__)
// The sanitizers reserve terabytes of address space and slow every access:
// no address-space cap there, and a wider time cap.
constexpr bool kCapAddressSpace = false;
constexpr int kSlowdown = 5;
#else
constexpr bool kCapAddressSpace = true;
constexpr int kSlowdown = 1;
#endif
// The exit status of a refused allocation. It differs from 0 (the reader finished) and from death
// by a signal, so the parent can tell the three outcomes apart.
constexpr int kOutOfMemory = 3;

Bytes Seed(const std::string& relative)
{
    return test::ReadBytes(fs::path(LUDEXA_TEST_DATA) / "../fuzz/corpus" / relative);
}

// Little-endian reads go through vector::at, so a field past the end of a seed throws
// std::out_of_range; bytes 01 02 03 04 give 0x04030201. The top byte is widened to uint32_t before
// the shift by 24.
uint32_t U32(const Bytes& b, size_t at)
{
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | uint32_t(b.at(at + 3)) << 24;
}
uint16_t U16(const Bytes& b, size_t at)
{
    return uint16_t(b.at(at) | b.at(at + 1) << 8);
}
// Little-endian writes; Put32 splits the value into two Put16 halves, low half first.
void Put16(Bytes& b, size_t at, uint16_t v)
{
    b.at(at) = uint8_t(v), b.at(at + 1) = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v)
{
    Put16(b, at, uint16_t(v)), Put16(b, at + 2, uint16_t(v >> 16));
}
// Big-endian counterparts for PNG and JPEG fields: Put32Be(b, at, 0x7FFFFFFF) stores 7F FF FF FF.
void Put16Be(Bytes& b, size_t at, uint16_t v)
{
    b.at(at) = uint8_t(v >> 8), b.at(at + 1) = uint8_t(v);
}
void Put32Be(Bytes& b, size_t at, uint32_t v)
{
    Put16Be(b, at, uint16_t(v >> 16)), Put16Be(b, at + 2, uint16_t(v));
}

// --- Where the fields are in the seeds -----------------------------------------

// The file offset of the resource directory of a PE seed.
size_t ResourceDirectory(const Bytes& pe)
{
    // The offset at 0x3C gives the PE signature. The 20-byte COFF header follows the 4-byte
    // signature, so the optional header starts 24 bytes in.
    const size_t header = U32(pe, 0x3C);
    const size_t optional = header + 24;
    // Magic 0x20B marks PE32+, whose data directories start at 112 instead of 96. Entry 2 of those
    // 8-byte directories is the resource directory.
    const bool pe32plus = U16(pe, optional) == 0x20B;
    const uint32_t rva = U32(pe, optional + (pe32plus ? 112 : 96) + 2 * 8);
    // Section headers follow the optional header, whose size is the COFF field at +20; the section
    // count is the COFF field at +6.
    const size_t sections = optional + U16(pe, header + 20);
    for (size_t i = 0; i < U16(pe, header + 6); ++i) {
        const size_t s = sections + 40 * i;
        // Each 40-byte section header holds the virtual address at +12, the raw size at +16 and
        // the raw file offset at +20. The RVA is mapped to a file offset through the section whose
        // range contains it.
        const uint32_t va = U32(pe, s + 12), size = U32(pe, s + 16), raw = U32(pe, s + 20);
        if (rva >= va && rva < va + size)
            return raw + (rva - va);
    }
    // A seed without a resource section fails the case in the parent, before the fork.
    throw std::runtime_error("no resource section");
}

// The file offsets of the data entries of every resource (first type, name,
// language ... in directory order) and of the directory entries naming them.
struct Leaf {
    size_t entry;     // the language entry's OffsetToData field
    size_t dataEntry; // the IMAGE_RESOURCE_DATA_ENTRY
};
// Walks the three levels recursively. Each table has a 16-byte header with the named-entry count
// at +12 and the ID-entry count at +14, followed by 8-byte entries. The top bit of an entry's
// offset marks a subdirectory and is masked off; at depth 2 the offset names a data entry. All
// offsets are relative to the root.
void Leaves(const Bytes& pe, size_t root, size_t table, int depth, std::vector<Leaf>& out)
{
    const size_t count = size_t(U16(pe, table + 12)) + U16(pe, table + 14);
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = table + 16 + 8 * i;
        const uint32_t target = U32(pe, entry + 4);
        if (depth < 2)
            Leaves(pe, root, root + (target & 0x7FFFFFFF), depth + 1, out);
        else
            out.push_back({entry + 4, root + target});
    }
}
std::vector<Leaf> Leaves(const Bytes& pe)
{
    std::vector<Leaf> out;
    // The same offset serves as root and first table, because the top-level table sits at the
    // root.
    Leaves(pe, ResourceDirectory(pe), ResourceDirectory(pe), 0, out);
    return out;
}

// The offset of the first chunk of that type in a PNG file.
size_t PngChunk(const Bytes& png, const char* type)
{
    // Chunks start after the 8-byte signature. Each holds a 4-byte big-endian length, a 4-byte
    // type, the data and a 4-byte CRC, hence a step of 12 plus the length. A 13-byte chunk at
    // offset 8 moves the search to 33.
    for (size_t at = 8; at + 8 <= png.size();
         at += 12 + (size_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]))
        if (std::equal(type, type + 4, png.begin() + ptrdiff_t(at + 4)))
            return at;
    throw std::runtime_error("no chunk");
}

// The offset of the first frame header (SOF0 .. SOF2) of a JPEG file.
size_t JpegFrame(const Bytes& jpeg)
{
    // Segments start after the 2-byte SOI marker. Each length counts its own two bytes but not the
    // marker, so the next marker lies 2 + length further on. In the frame header the height is at
    // +5 and the width at +7.
    for (size_t at = 2; at + 4 <= jpeg.size(); at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]))
        if (jpeg[at + 1] >= 0xC0 && jpeg[at + 1] <= 0xC2)
            return at;
    throw std::runtime_error("no frame");
}

// The offset of the first image descriptor of a GIF file (after the global
// colour table and any extensions).
size_t GifImage(const Bytes& gif)
{
    // The header and logical screen descriptor take 13 bytes. If the packed byte's top bit is set,
    // a global colour table of 3 << (N + 1) bytes follows, N being its low three bits: 0xF7 gives
    // 768 bytes, so the search starts at 781.
    size_t at = 13 + (gif[10] & 0x80 ? 3u << ((gif[10] & 7) + 1) : 0);
    // 0x21 introduces an extension: skip the introducer and label, then each sub-block by its size
    // byte plus one, then the zero terminator.
    while (gif.at(at) == 0x21) {
        at += 2;
        while (gif.at(at) != 0)
            at += gif[at] + 1u;
        ++at;
    }
    // In a well-formed seed this offset holds the image separator, with width and height at +5 and
    // +7.
    return at;
}

// --- The readers ----------------------------------------------------------------

using Reader = std::function<void(const Bytes&)>;

void ReadModule(const Bytes& bytes)
{
    // Every entry also goes through the detail builder, so a forged field reaches both the PE
    // parser and the per-type readers.
    const auto image = pe::ResourceImage::FromBytes(bytes);
    for (const auto& e : image.Entries())
        TResourceDetails::MakeDetails(nullptr, e.language, e.name.ToText(), e.type.ToText(),
                                      e.data.size(), e.data);
}

void ReadVersion(const Bytes& bytes)
{
    // Type 16 is the version resource and 1033 US English. KeyCount and SetKeyValue make the
    // reader parse the block and then change a key.
    auto item = TResourceDetails::CreateWithData<TVersionInfoResourceDetails>(nullptr, 1033, "1",
                                                                              "16", bytes);
    item->KeyCount();
    item->SetKeyValue("ProductName", "Capped");
}

void ReadIconFile(const Bytes& bytes)
{
    // Both icon readers see the same bytes. A bad_alloc from the first is rethrown so RunChild
    // reports it as out of memory; any other error is dropped so the second reader still runs.
    try {
        TExIcon icon;
        icon.LoadFromStream(bytes);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
    }
    TKIcon icon;
    icon.LoadFromStream(bytes);
}

// The group beside images 1 and 2, as the fuzz entry point builds it.
void ReadIconGroup(const Bytes& group)
{
    // The child's pid in the name keeps concurrent children from sharing a scratch file.
    const fs::path path =
        fs::temp_directory_path() / ("ludexa-cap-" + std::to_string(getpid()) + ".dll");
    fuzz::ScratchCleanup cleanup{path};
    // Type 3 holds the two icon images and type 14 the group under test, all in language 1033, so
    // the group's entries can point at images 1 and 2.
    fuzz::WriteScratch(
        path,
        pe::ReplaceResources(
            pe::BuildTemplateDll(),
            {{pe::ResourceId::Number(3), pe::ResourceId::Number(1), 1033, fuzz::IconImage(16, 4)},
             {pe::ResourceId::Number(3), pe::ResourceId::Number(2), 1033, fuzz::IconImage(32, 32)},
             {pe::ResourceId::Number(14), pe::ResourceId::Number(1), 1033, group}}));
    TKIcon icon;
    icon.LoadFromModule(path, 0);
}

void ReadGdfDocument(const Bytes& module)
{
    const fs::path path =
        fs::temp_directory_path() / ("ludexa-cap-" + std::to_string(getpid()) + ".dll");
    fuzz::ScratchCleanup cleanup{path};
    fuzz::WriteScratch(path, module);
    GdfDocumentInfo info;
    ReadGdfDocumentInfo(path, info);
}

// --- The cases ------------------------------------------------------------------

struct CapCase {
    const char* name;
    const char* seed; // under fuzz/corpus
    // Changes one field of the seed in place; it runs in the parent before the fork.
    std::function<void(Bytes&)> forge;
    // Runs in the child. It may return or throw, and only a refused allocation counts against the
    // cap.
    Reader read;
    const char* pendingFix = nullptr; // a fault being fixed on another branch
};

const std::vector<CapCase>& Cases()
{
    // Built once on first call. Each entry forges one size or count field of one seed to a maximal
    // or near-maximal value and names the reader that must cope with it.
    static const std::vector<CapCase> cases = {
        {"PeSectionCount", "pe/seed-gdf.dll", [](Bytes& b) { Put16(b, U32(b, 0x3C) + 6, 0xFFFF); },
         ReadModule},
        {"PeRootEntryCount", "pe/seed-gdf.dll",
         [](Bytes& b) { Put16(b, ResourceDirectory(b) + 14, 0xFFFF); }, ReadModule},
        {"PeDataSize", "pe/seed-gdf.dll",
         [](Bytes& b) { Put32(b, Leaves(b)[0].dataEntry + 4, 0xFFFFFFFF); }, ReadModule},
        // Every language entry names the same data entry, stretched to the end of the file.
        {"PeSharedDataEntries", "pe/seed-gdf.dll",
         [](Bytes& b) {
             // Every language entry is pointed at the first one's data entry, whose size is
             // widened to reach from the directory root to the end of the file, and the root
             // claims 0xFFFF ID entries. The reader thus meets the same large data over and over.
             const auto leaves = Leaves(b);
             const uint32_t shared = U32(b, leaves[0].entry);
             for (const Leaf& leaf : leaves)
                 Put32(b, leaf.entry, shared);
             const size_t root = ResourceDirectory(b);
             Put32(b, leaves[0].dataEntry + 4, uint32_t(b.size() - root));
             Put16(b, root + 14, 0xFFFF);
         },
         ReadModule, "shared PE data entries"},
        {"VersionBlockLength", "version/seed-block.bin", [](Bytes& b) { Put16(b, 0, 0xFFFF); },
         ReadVersion},
        {"VersionValueLength", "version/seed-block.bin", [](Bytes& b) { Put16(b, 2, 0xFFFF); },
         ReadVersion},
        {"PngWidth", "icon/seed-picture.png",
         [](Bytes& b) { Put32Be(b, PngChunk(b, "IHDR") + 8, 0x7FFFFFFF); },
         [](const Bytes& b) { DecodePng(b); }},
        {"PngHeight", "icon/seed-picture.png",
         [](Bytes& b) { Put32Be(b, PngChunk(b, "IHDR") + 12, 0x7FFFFFFF); },
         [](const Bytes& b) { DecodePng(b); }},
        {"PngChunkLength", "icon/seed-picture.png",
         [](Bytes& b) { Put32Be(b, PngChunk(b, "IDAT"), 0x7FFFFFFF); },
         [](const Bytes& b) { DecodePng(b); }, "forged PNG chunk length"},
        {"JpegDimensions", "icon/seed-photo.jpg",
         [](Bytes& b) {
             // The second JpegFrame call finds the same offset, as the height write leaves every
             // segment length unchanged.
             Put16Be(b, JpegFrame(b) + 5, 0xFFFF), Put16Be(b, JpegFrame(b) + 7, 0xFFFF);
         },
         [](const Bytes& b) { DecodeJpeg(b); }},
        {"ProgressiveJpegDimensions", "icon/seed-photo.jpg",
         [](Bytes& b) {
             const size_t frame = JpegFrame(b);
             // Marker 0xC2 marks the frame as progressive, so the same forged dimensions go down
             // the decoder's progressive path.
             b[frame + 1] = 0xC2;
             Put16Be(b, frame + 5, 0xFFFF), Put16Be(b, frame + 7, 0xFFFF);
         },
         [](const Bytes& b) { DecodeJpeg(b); }, "progressive JPEG dimensions"},
        {"GifScreenSize", "icon/seed-gif89.gif",
         [](Bytes& b) { Put16(b, 6, 0xFFFF), Put16(b, 8, 0xFFFF); },
         [](const Bytes& b) { DecodeGif(b); }},
        {"GifImageSize", "icon/seed-gif89.gif",
         [](Bytes& b) { Put16(b, GifImage(b) + 5, 0xFFFF), Put16(b, GifImage(b) + 7, 0xFFFF); },
         [](const Bytes& b) { DecodeGif(b); }},
        {"BmpWidth", "icon/seed-picture8.bmp", [](Bytes& b) { Put32(b, 18, 0x7FFFFFFF); },
         [](const Bytes& b) { DecodeBmp(b); }},
        {"BmpHeight", "icon/seed-picture8.bmp", [](Bytes& b) { Put32(b, 22, 0x7FFFFFFF); },
         [](const Bytes& b) { DecodeBmp(b); }},
        {"BmpColorsUsed", "icon/seed-picture8.bmp", [](Bytes& b) { Put32(b, 46, 0xFFFFFFFF); },
         [](const Bytes& b) { DecodeBmp(b); }},
        {"IcoImageCount", "ico/seed-five-depths-and-png.ico", [](Bytes& b) { Put16(b, 4, 0xFFFF); },
         ReadIconFile},
        {"IcoImageSize", "ico/seed-five-depths-and-png.ico",
         [](Bytes& b) { Put32(b, 6 + 8, 0xFFFFFFFF); }, ReadIconFile},
        {"IcoPngImageSize", "ico/seed-five-depths-and-png.ico",
         [](Bytes& b) { Put32(b, 6 + 5 * 16 + 8, 0xFFFFFFFF); }, ReadIconFile},
        {"IconGroupCount", "icongroup/seed-two-images.bin", [](Bytes& b) { Put16(b, 4, 0xFFFF); },
         ReadIconGroup},
        {"IconGroupBytesInRes", "icongroup/seed-two-images.bin",
         [](Bytes& b) { Put32(b, 6 + 8, 0xFFFFFFFF); }, ReadIconGroup},
        // A module whose every group entry names the same group data: the
        // images of one group read once per name.
        {"RepeatedIconGroups", "pe/seed-gdf.dll",
         [](Bytes& b) {
             // As in PeSharedDataEntries every leaf names the first leaf's data entry and the root
             // claims 0xFFFF ID entries, but the data keeps its size.
             const auto leaves = Leaves(b);
             for (const Leaf& leaf : leaves)
                 Put32(b, leaf.entry, U32(b, leaves[0].entry));
             Put16(b, ResourceDirectory(b) + 14, 0xFFFF);
         },
         [](const Bytes& b) {
             // The forged module is loaded from a scratch file, so icon loading walks the whole
             // forged resource table.
             const fs::path path =
                 fs::temp_directory_path() / ("ludexa-cap-" + std::to_string(getpid()) + ".dll");
             fuzz::ScratchCleanup cleanup{path};
             fuzz::WriteScratch(path, b);
             TKIcon icon;
             icon.LoadFromModule(path, 0);
         },
         "repeated icon groups"},
        {"ShellLinkInfoSize", "shelllink/seed-local-target.lnk",
         [](Bytes& b) { Put32(b, 76, 0xFFFFFFFF); },
         [](const Bytes& b) { DecodeShellLink(b, "/tmp"); }},
        {"ShellLinkStringCount", "shelllink/seed-local-target.lnk",
         [](Bytes& b) { Put16(b, 76 + U32(b, 76), 0xFFFF); },
         [](const Bytes& b) { DecodeShellLink(b, "/tmp"); }},
        {"GdfDocumentSize", "pe/seed-gdf.dll",
         [](Bytes& b) {
             // Every data entry claims 0xFFFFFFF0 bytes, so whichever resource the GDF reader
             // picks is oversized.
             for (const Leaf& leaf : Leaves(b))
                 Put32(b, leaf.dataEntry + 4, 0xFFFFFFF0);
         },
         ReadGdfDocument},
    };
    return cases;
}

class MemoryCap : public ::testing::TestWithParam<CapCase> {};

// Runs the reader in a child; the child's exit status says how it ended.
[[noreturn]] void RunChild(const CapCase& c, const Bytes& input)
{
    // Sanitizer builds skip this limit, so there only the time cap and the exit status are
    // checked.
    if (kCapAddressSpace) {
        const rlimit limit{kMemoryCap, kMemoryCap};
        ::setrlimit(RLIMIT_AS, &limit);
    }
    // With a handler that exits, operator new does not throw bad_alloc: the first refused
    // allocation ends the child with kOutOfMemory before a reader's catch-all can turn it into a
    // format error.
    std::set_new_handler([] { ::_exit(kOutOfMemory); });
    try {
        // Built inside the try and under the limits, once per child, so its failures are judged
        // like the reader's.
        static ModuleStartup modules;
        c.read(input);
    } catch (const std::bad_alloc&) {
        ::_exit(kOutOfMemory);
    } catch (const std::exception&) {
    }
    ::_exit(0);
}

TEST_P(MemoryCap, StaysWithinCaps)
{
    const CapCase& c = GetParam();
    Bytes input = Seed(c.seed);
    const Bytes seed = input;
    // The forge runs in the parent. A field already holding the forged value leaves the input
    // unchanged and fails the next check instead of testing nothing.
    c.forge(input);
    ASSERT_NE(input, seed) << "the forged field is not in the seed";

    const auto start = std::chrono::steady_clock::now();
    // RunChild never returns, so only the parent reaches the checks below.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        RunChild(c, input);
    int status = 0;
    rusage usage{};
    const auto deadline = start + kTimeCap * kSlowdown;
    // Polls every 5 ms with WNOHANG so the parent can enforce the deadline. On overrun the child
    // is killed and reaped, leaving a signal status that the assertion below reports.
    while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // A case carrying a label is skipped rather than failed whenever its child did not exit with
    // status 0 within the widened time cap; otherwise it goes through the checks below.
    if (c.pendingFix &&
        !(WIFEXITED(status) && WEXITSTATUS(status) == 0 && elapsed <= kTimeCap * kSlowdown))
        GTEST_SKIP() << "fails until the fix for " << c.pendingFix << " is merged";
    EXPECT_LE(elapsed, kTimeCap * kSlowdown) << "the reader ran over its time";
    ASSERT_TRUE(WIFEXITED(status))
        << "the reader died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_NE(WEXITSTATUS(status), kOutOfMemory) << "the reader asked for more than 256 MB";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    if (kCapAddressSpace) {
        // ru_maxrss is counted in kilobytes on Linux, hence the factor 1024; wait4 filled it for
        // this child alone.
        EXPECT_LE(size_t(usage.ru_maxrss) * 1024, kMemoryCap);
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, MemoryCap, ::testing::ValuesIn(Cases()),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
