#include "pe/PeTestSupport.h"
#include "platform/errors/Errors.h"
#include "platform/io/ByteReader.h"
#include "platform/io/File.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/pe/TemplateDll.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace ludexa;
using namespace ludexa::test;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// What resources.rc holds, in resource-directory order: named types before
// numeric ones, names before numbers, languages ascending (windres stores
// names upper-case, so "Beta" reads as "BETA").
const std::vector<std::string> kFixtureResources = {
    "DATA/__GDF_XML/1033", "DATA/2/1033",  "6/1/1033",   "10/ALPHA/0",
    "10/ALPHA/1033",       "10/BETA/1033", "10/1/0",     "10/1/1033",
    "10/1/1049",           "10/7/1033",    "16/VI/1049", "300/3/1033",
};

int OsErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EOSError& e) {
        return e.ErrorCode();
    }
    return 0;
}

TEST(PeRead, FixturesListTheirResourcesInDirectoryOrder)
{
    for (const char* name :
         {"res32.dll", "res64.dll", "reloc-after.dll", "overlay.dll", "cert.dll"}) {
        SCOPED_TRACE(name);
        const auto bytes = ReadBytes(Fixture(name));
        const auto image = pe::ResourceImage::Load(Fixture(name));
        EXPECT_THAT(Identities(image), ElementsAreArray(kFixtureResources));

        // An independent walk of the same file finds the same bytes.
        const PeReport report = CheckPe(bytes, Strictness::Loadable);
        EXPECT_THAT(report.problems, IsEmpty());
        EXPECT_EQ(Walked(image), report.resources);
    }
    const auto nothing = pe::ResourceImage::Load(Fixture("nores.dll"));
    EXPECT_THAT(nothing.Entries(), IsEmpty());
}

TEST(PeRead, NumbersAndNamesKeepTheirKind)
{
    const auto image = pe::ResourceImage::Load(Fixture("res64.dll"));
    const auto& e = image.Entries();
    ASSERT_EQ(e.size(), kFixtureResources.size());
    EXPECT_FALSE(e[0].type.isNumeric);
    EXPECT_EQ(e[0].type.name, u"DATA");
    EXPECT_EQ(e[1].name, pe::ResourceId::Number(2));
    EXPECT_EQ(e[1].type, e[0].type);
    // RCDATA { 0x0102, 0x0304, 0x05 } stores three little-endian words.
    EXPECT_THAT(e[1].data, ElementsAreArray({0x02, 0x01, 0x04, 0x03, 0x05, 0x00}));
    EXPECT_EQ(e[11].type, pe::ResourceId::Number(300));
    EXPECT_EQ(std::string(e[8].data.begin(), e[8].data.end()), std::string("one, Russian\0", 13));
}

TEST(PeRead, MissingFileAndNonModules)
{
    TempDir dir;
    EXPECT_EQ(OsErrorOf([&] { pe::ResourceImage::Load(dir / "absent.dll"); }), 2);

    const std::vector<uint8_t> mz = {'M', 'Z'};
    std::vector<uint8_t> mzLong(0x80, 0);
    mzLong[0] = 'M', mzLong[1] = 'Z', mzLong[0x3C] = 0x40; // "PE" expected at 0x40, absent
    const std::vector<std::vector<uint8_t>> notModules = {
        {},
        mz,
        Bytes("just some text, not a module at all. just some text, not a module."),
        mzLong};
    for (const auto& bytes : notModules) {
        WriteBytes(dir / "file", bytes);
        EXPECT_EQ(OsErrorOf([&] { pe::ResourceImage::Load(dir / "file"); }), 193)
            << bytes.size() << " bytes";
    }
}

TEST(PeRead, OwnExecutableCarriesTheTemplateDll)
{
    const auto image = pe::ResourceImage::Load("/proc/self/exe");
    const pe::ResourceEntry* dll = nullptr;
    for (const auto& e : image.Entries())
        if (e.type.ToText() == "DATA" && e.name.ToText() == "DLL" && e.language == 1049)
            dll = &e;
    ASSERT_NE(dll, nullptr);
    const auto expected = pe::BuildTemplateDll();
    EXPECT_TRUE(std::equal(dll->data.begin(), dll->data.end(), expected.begin(), expected.end()));
}

// The program's own ELF file with its section table broken: no module.
TEST(PeRead, BrokenElfSectionTableIsNotAModule)
{
    const auto good = ReadFileBytes("/proc/self/exe");
    ASSERT_GT(good.size(), 0x40u);
    ASSERT_EQ(good[4], 2); // 64-bit: e_shoff at 0x28, e_shnum at 0x3C, e_shstrndx at 0x3E
    const struct {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes; // none: the file is cut at the offset
    } rows[] = {
        {"section table past the end", 0x28, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"section names index out of range", 0x3E, {0xFF, 0xFF}},
        {"more sections than the file holds", 0x3C, {0xFF, 0xFF}},
        {"only the ELF header", 0x40, {}},
    };
    for (const auto& row : rows) {
        auto bad = good;
        if (row.bytes.empty())
            bad.resize(row.offset);
        else
            std::copy(row.bytes.begin(), row.bytes.end(), bad.begin() + row.offset);
        EXPECT_EQ(OsErrorOf([&] { pe::ResourceImage::FromBytes(bad); }), 193) << row.what;
    }
}

TEST(PeRead, TemplateDllIsAMinimalResourceFreeDll)
{
    const auto dll = pe::BuildTemplateDll();
    const PeReport report = CheckPe(dll, Strictness::Written);
    EXPECT_THAT(report.problems, IsEmpty());
    EXPECT_EQ(report.sectionCount, 4u);
    EXPECT_EQ(report.resourceSectionRva, 0u);
    ByteReader r(dll);
    r.seek(0x80);
    EXPECT_EQ(r.u32le(), 0x00004550u); // "PE\0\0"
    EXPECT_EQ(r.u16le(), 0x014C);      // i386
    r.seek(0x80 + 22);
    EXPECT_EQ(r.u16le() & 0x2000, 0x2000); // a DLL
    r.seek(0x80 + 24 + 28);
    EXPECT_EQ(r.u32le(), 0x10000000u); // image base
    EXPECT_EQ(dll, pe::BuildTemplateDll());
}

// Corruptions of res32.dll: its PE header is at 0x80 and its resource
// directory (at file offset 0x1000) has the root table at 0, the DATA name
// table at 0x38 (entries at 0x48 and 0x50), the first language table at 0x58
// (entry at 0x68), the string "DATA" at 0x1C0 and the first data entry at 0x200.
enum class Anchor { File, Pe, Rsrc };
struct Corruption {
    const char* what;
    Anchor anchor;
    uint32_t offset;
    std::vector<uint8_t> bytes; // none: the file is cut at the offset
    int error;                  // 0: the file still reads
};

std::vector<uint8_t> Le16(uint16_t v)
{
    return {uint8_t(v), uint8_t(v >> 8)};
}
std::vector<uint8_t> Le32(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

const Corruption kCorruptions[] = {
    {"no MZ signature", Anchor::File, 0, {'Z', 'M'}, 193},
    {"e_lfanew past the end", Anchor::File, 0x3C, Le32(0x7FFFFFFF), 193},
    {"no PE signature", Anchor::Pe, 0, {'P', 'F'}, 193},
    {"section table past the end", Anchor::Pe, 6, Le16(0xFFFF), 193},
    {"optional header size 0", Anchor::Pe, 20, Le16(0), 193},
    {"unknown optional header magic", Anchor::Pe, 24, Le16(0x107), 193},
    {"file alignment 0", Anchor::Pe, 24 + 36, Le32(0), 193},
    {"cut inside the section table", Anchor::File, 0x200, {}, 193},
    {"resource directory outside every section", Anchor::Pe, 24 + 96 + 16, Le32(0xFF0000), 1812},
    {"resource raw data past the end", Anchor::Pe, 0xF8 + 6 * 40 + 20, Le32(0xFFFFF000), 1812},
    {"huge named count", Anchor::Rsrc, 0x0C, Le16(0xFFFF), 13},
    {"huge numeric count", Anchor::Rsrc, 0x0E, Le16(0xFFFF), 13},
    {"type table points at the root", Anchor::Rsrc, 0x14, Le32(0x80000000), 13},
    {"name table points at itself", Anchor::Rsrc, 0x54, Le32(0x80000038), 13},
    {"type name past the end", Anchor::Rsrc, 0x10, Le32(0x8FFFFFFF), 13},
    {"type name runs past the end", Anchor::Rsrc, 0x1C0, Le16(0xFFFF), 13},
    {"type entry is a leaf", Anchor::Rsrc, 0x1C, Le32(0x220), 13},
    {"language entry is a table", Anchor::Rsrc, 0x6C, Le32(0x80000070), 13},
    {"data address past the end", Anchor::Rsrc, 0x200, Le32(0xFFFFFFF0), 13},
    {"data size past the end", Anchor::Rsrc, 0x204, Le32(0xFFFFFFFF), 13},
    {"cut inside the directory", Anchor::Rsrc, 0x100, {}, 13},
    {"cut before the data", Anchor::Rsrc, 0x2C0, {}, 13},
    // The loader never finds a language stored under a name; it is skipped.
    {"named language", Anchor::Rsrc, 0x68, Le32(0x80000409), 0},
};

std::vector<uint8_t> Corrupted(const std::vector<uint8_t>& good, const Corruption& c)
{
    const uint32_t base = c.anchor == Anchor::File ? 0 : c.anchor == Anchor::Pe ? 0x80 : 0x1000;
    std::vector<uint8_t> bad = good;
    if (c.bytes.empty())
        bad.resize(base + c.offset);
    else
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + base + c.offset);
    return bad;
}

TEST(PeRead, CorruptionsGiveTheirError)
{
    const auto good = ReadBytes(Fixture("res32.dll"));
    ASSERT_EQ(CheckPe(good, Strictness::Loadable).resourceSectionFileOffset, 0x1000u);
    for (const auto& c : kCorruptions) {
        SCOPED_TRACE(c.what);
        const auto bad = Corrupted(good, c);
        EXPECT_EQ(OsErrorOf([&] { pe::ResourceImage::FromBytes(bad); }), c.error);
    }
}

// Every single byte of the headers and the resource directory set to each of
// a few values, and the file cut at every 16th byte: the reader answers or
// raises EOSError, and the writer answers or raises Exception, but nothing
// crashes, reads out of bounds (the sanitizer build checks) or hangs.
TEST(PeRead, NoByteOrLengthBreaksReaderOrWriter)
{
    const auto good = ReadBytes(Fixture("res32.dll"));
    const std::vector<pe::PendingResource> one = {
        {pe::ResourceId::Name(u"DATA"), pe::ResourceId::Number(1), 1033, {1, 2, 3}}};
    auto tryAll = [&](const std::vector<uint8_t>& bytes) {
        try {
            pe::ResourceImage::FromBytes(bytes);
        } catch (const EOSError&) {
        }
        try {
            pe::ReplaceResources(bytes, one);
        } catch (const Exception&) {
        }
    };
    std::vector<uint8_t> bad = good;
    auto sweep = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            for (uint8_t v : {0x00, 0x7F, 0x80, 0xFF}) {
                bad[i] = v;
                tryAll(bad);
            }
            bad[i] = good[i];
        }
    };
    sweep(0, 0x400);
    sweep(0x1000, 0x1000 + 0x2C0);
    for (size_t n = 0; n < good.size(); n += 16)
        tryAll(std::vector<uint8_t>(good.begin(), good.begin() + n));
}

} // namespace
