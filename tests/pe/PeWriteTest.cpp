/*
 * Tests the resource writer end to end: each test copies a module into a temporary folder, changes
 * its resources through a ResourceUpdate (Begin, any number of Update calls, then End), and reads
 * the result back both with ResourceImage and with the independent CheckPe walk. ExpectWrittenFrom
 * is the shared check of what any rewrite must preserve against the file it came from. The last
 * tests install a write fault hook or corrupt the header to show that a failed, refused or
 * discarded update leaves the file and its folder unchanged.
 */
#include "pe/PeTestSupport.h"
#include "platform/errors/Errors.h"
#include "platform/io/File.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/pe/TemplateDll.h"
#include "platform/text/Text.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace ludexa;
using namespace ludexa::test;
using pe::ResourceId;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Every fixture the round-trip test rewrites; the writer must handle each of these modules.
const char* const kFixtures[] = {"res32.dll",       "res64.dll",     "reloc-after.dll",
                                 "nores.dll",       "overlay.dll",   "cert.dll",
                                 "named-types.dll", "case-pair.dll", "digit-names.dll"};

// Directory shapes our writer never makes itself (made by make-shapes.py).
const char* const kShapes[] = {"named-types.dll", "case-pair.dll", "digit-names.dll"};

// Tests write only to this copy in the temporary folder, so the fixture on disk stays untouched
// for later comparisons.
std::filesystem::path CopyFixture(const TempDir& dir, const std::string& name)
{
    const auto path = dir / name;
    WriteBytes(path, ReadBytes(Fixture(name)));
    return path;
}

// Begin with true makes the set the whole new content: the existing resources are not kept, so an
// empty set leaves none. End(false) commits, whereas End(true) discards the update.
void WriteSet(const std::filesystem::path& path, const std::vector<pe::PendingResource>& set)
{
    auto update = pe::ResourceUpdate::Begin(path, true);
    for (const auto& r : set)
        update.Update(r.type, r.name, r.language, r.data);
    update.End(false);
}

// What every written file must keep, checked against the file it came from:
// the strict layout rules, every section but the resource one byte for byte,
// SizeOfInitializedData moved by exactly the raw bytes added or removed, and
// a checksum only where there was one.
void ExpectWrittenFrom(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after)
{
    // The source only has to load, but the rewritten file is held to the stricter Written rules.
    const PeReport old = CheckPe(before, Strictness::Loadable);
    const PeReport now = CheckPe(after, Strictness::Written);
    EXPECT_THAT(now.problems, IsEmpty());
    ASSERT_GE(now.sections.size(), old.sections.size());
    // Sums the raw-size change over all sections, counting a newly added one in full, so that it
    // can be matched against SizeOfInitializedData below.
    int64_t rawDelta = 0;
    for (size_t i = 0; i < now.sections.size(); ++i) {
        const auto& s = now.sections[i];
        rawDelta += s.rawSize;
        if (i < old.sections.size())
            rawDelta -= old.sections[i].rawSize;
        // The resource section is the one section whose bytes may change, so it is skipped.
        if (s.va == now.resourceSectionRva)
            continue;
        // Any other section past the old count means the writer added something other than a
        // resource section.
        ASSERT_LT(i, old.sections.size()) << "only a resource section may be added";
        const auto& o = old.sections[i];
        EXPECT_EQ(s.name, o.name);
        EXPECT_EQ(s.va, o.va);
        // The four-iterator std::equal also fails when the lengths differ, so a resized section is
        // caught as well.
        EXPECT_TRUE(
            std::equal(after.begin() + s.rawPointer, after.begin() + s.rawPointer + s.rawSize,
                       before.begin() + o.rawPointer, before.begin() + o.rawPointer + o.rawSize))
            << "section " << s.name << " changed";
    }
    // For example, a resource section growing from 0x600 to 0x5000 raw bytes must raise
    // SizeOfInitializedData by exactly 0x4A00.
    EXPECT_EQ(int64_t(now.sizeOfInitializedData) - int64_t(old.sizeOfInitializedData), rawDelta);
    EXPECT_EQ(now.checksum != 0, old.checksum != 0);
    // Every rewrite leaves no certificate directory, even when the source had one.
    EXPECT_EQ(now.securityAddress, 0u);
}

TEST(PeWrite, RoundTripKeepsEveryResource)
{
    TempDir dir;
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        const auto path = CopyFixture(dir, name);
        const auto before = ReadBytes(path);
        const auto original = Walked(pe::ResourceImage::Load(path));

        // An update with no changes still rebuilds the resource section from what it read, which
        // tests the reader and the writer together.
        pe::ResourceUpdate::Begin(path, false).End(false);

        const auto after = ReadBytes(path);
        EXPECT_EQ(Walked(pe::ResourceImage::Load(path)), original);
        // The checker's own walk, which is independent of ResourceImage, must also find the same
        // resources before and after.
        EXPECT_EQ(CheckPe(after, Strictness::Loadable).resources,
                  CheckPe(before, Strictness::Loadable).resources);
        ExpectWrittenFrom(before, after);
    }
}

// Adding one named resource rewrites every name string; each must still be
// the name its entry had, of the same kind.
TEST(PeWrite, NamedAddKeepsEveryOtherName)
{
    TempDir dir;
    for (const char* name : kShapes) {
        SCOPED_TRACE(name);
        const auto path = CopyFixture(dir, name);
        // The expected list is taken from the checker's walk before the update.
        auto expected = CheckPe(ReadBytes(path), Strictness::Loadable).resources;
        auto update = pe::ResourceUpdate::Begin(path, false);
        update.Update(ResourceId::Name(u"DATA"), ResourceId::Name(u"LUDEXA_TEST"), 1033,
                      Bytes("new"));
        update.End(false);

        const PeReport report = CheckPe(ReadBytes(path), Strictness::Written);
        EXPECT_THAT(report.problems, IsEmpty());
        auto added = std::find_if(report.resources.begin(), report.resources.end(),
                                  [](const WalkedResource& r) { return r.name == "LUDEXA_TEST"; });
        ASSERT_NE(added, report.resources.end());
        // The two trues mark the type and the name as strings rather than numbers.
        EXPECT_EQ(*added, (WalkedResource{"DATA", "LUDEXA_TEST", 1033, Bytes("new"), true, true}));
        auto rest = report.resources;
        // The entry is erased by index because added is an iterator into report.resources, not
        // into the copy.
        rest.erase(rest.begin() + (added - report.resources.begin()));
        EXPECT_EQ(rest, expected);
    }
}

// Byte i is seed + 31*i mod 256; for seed 2 that gives 2, 33, 64, 95. Distinct contents make data
// stored under the wrong entry show up.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(seed + i * 31);
    return out;
}

// A set given out of order, with odd sizes; the directory lists it sorted.
std::vector<pe::PendingResource> NewSet(size_t bigSize)
{
    // Includes an empty data block, and two languages under the same type and name.
    return {
        {ResourceId::Number(16), ResourceId::Name(u"VI"), 1049, Pattern(93, 1)},
        {ResourceId::Name(u"DATA"), ResourceId::Name(u"__GDF_THUMBNAIL"), 1033,
         Pattern(bigSize, 2)},
        {ResourceId::Number(14), ResourceId::Name(u"ICON"), 1033, Pattern(7, 3)},
        {ResourceId::Name(u"DATA"), ResourceId::Name(u"__GDF_XML"), 1033, Pattern(1, 4)},
        {ResourceId::Number(3), ResourceId::Number(1), 1033, Pattern(40, 5)},
        {ResourceId::Number(3), ResourceId::Number(1), 0, {}},
    };
}
// The order the reader must report: named types before numeric ones, numbers ascending (3, 14,
// 16), and languages ascending (0 before 1033). The big resource therefore comes first.
const std::vector<std::string> kNewSetOrder = {"DATA/__GDF_THUMBNAIL/1033",
                                               "DATA/__GDF_XML/1033",
                                               "3/1/0",
                                               "3/1/1033",
                                               "14/ICON/1033",
                                               "16/VI/1049"};

// Whether the rewritten resources stay in the module's existing resource section or go into a new
// section appended at the end.
enum class Where { SameSection, NewLastSection };

TEST(PeWrite, NewSetIntoEveryKindOfModule)
{
    struct Case {
        const char* fixture;
        size_t bigSize; // the old resource sections hold 0x600 raw bytes
        Where where;
    } cases[] = {
        {"res32.dll", 20000, Where::SameSection},         // last: grows in place
        {"res64.dll", 10, Where::SameSection},            // last: shrinks in place
        {"reloc-after.dll", 300, Where::SameSection},     // followed by .reloc, still fits
        {"reloc-after.dll", 5000, Where::NewLastSection}, // does not fit before .reloc
        {"nores.dll", 300, Where::NewLastSection},
        {"overlay.dll", 20000, Where::SameSection},
        {"cert.dll", 20000, Where::SameSection},
        {"template.dll", 300, Where::NewLastSection},
    };
    TempDir dir;
    // The template module is built in memory rather than read from a fixture, so it is written
    // into the folder first.
    WriteBytes(dir / "template.dll", pe::BuildTemplateDll());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(c.bigSize));
        // Every case overwrites the same target file with fresh bytes from its source module.
        const auto path = dir / "target.dll";
        const auto before = std::string(c.fixture) == "template.dll"
                                ? ReadBytes(dir / c.fixture)
                                : ReadBytes(Fixture(c.fixture));
        WriteBytes(path, before);
        WriteSet(path, NewSet(c.bigSize));

        const auto after = ReadBytes(path);
        const auto image = pe::ResourceImage::Load(path);
        EXPECT_THAT(Identities(image), ElementsAreArray(kNewSetOrder));
        // Entries()[0] is DATA/__GDF_THUMBNAIL, the resource whose size the case sets.
        EXPECT_EQ(image.Entries()[0].data.size(), c.bigSize);
        ExpectWrittenFrom(before, after);

        const PeReport old = CheckPe(before, Strictness::Loadable);
        const PeReport now = CheckPe(after, Strictness::Loadable);
        // In place means the section count and the resource RVA stay unchanged. Otherwise there is
        // exactly one more section, and the resources live in that last one.
        if (c.where == Where::SameSection) {
            EXPECT_EQ(now.sections.size(), old.sections.size());
            EXPECT_EQ(now.resourceSectionRva, old.resourceSectionRva);
        } else {
            EXPECT_EQ(now.sections.size(), old.sections.size() + 1);
            EXPECT_EQ(now.resourceSectionRva, now.sections.back().va);
        }
    }
}

TEST(PeWrite, DataAfterTheSectionsStaysButACertificateGoes)
{
    TempDir dir;
    const auto overlayPath = CopyFixture(dir, "overlay.dll");
    const auto overlay = ReadBytes(overlayPath);
    const auto plain = ReadBytes(Fixture("res32.dll"));
    // The bytes overlay.dll holds beyond the length of res32.dll are taken as its appended data.
    const std::vector<uint8_t> appended(overlay.begin() + plain.size(), overlay.end());
    WriteSet(overlayPath, NewSet(20000));
    const auto written = ReadBytes(overlayPath);
    ASSERT_GT(written.size(), appended.size());
    // Those appended bytes must still end the file after the resource section has grown by 20000
    // bytes.
    EXPECT_TRUE(std::equal(appended.begin(), appended.end(), written.end() - appended.size()));

    const auto certPath = CopyFixture(dir, "cert.dll");
    WriteSet(certPath, NewSet(20000));
    const auto signedBefore = ReadBytes(Fixture("cert.dll"));
    const PeReport old = CheckPe(signedBefore, Strictness::Loadable);
    const PeReport now = CheckPe(ReadBytes(certPath), Strictness::Written);
    ASSERT_NE(old.securityAddress, 0u);
    EXPECT_EQ(now.securityAddress, 0u);
    // Only the alignment padding before the certificate table remains.
    const auto& last = now.sections.back();
    // The file must end at the last section's raw data plus the gap that cert.dll had between
    // res32.dll's length and the start of its certificate table.
    EXPECT_EQ(ReadBytes(certPath).size(),
              last.rawPointer + last.rawSize + (old.securityAddress - plain.size()));
}

// Names are kept exactly: two that differ only in case are two resources, and
// a kept resource is replaced only under its exact name.
TEST(PeWrite, NamesAreStoredExactly)
{
    TempDir dir;
    const auto path = CopyFixture(dir, "case-pair.dll");
    auto update = pe::ResourceUpdate::Begin(path, false);
    // This replaces the existing DATA/myname entry. The two updates after it target a new pair and
    // must collapse into one resource.
    update.Update(ResourceId::Name(u"DATA"), ResourceId::Name(u"myname"), 1033, Bytes("replaced"));
    update.Update(ResourceId::Name(u"data"), ResourceId::Name(u"привет"), 1049, Bytes("first"));
    update.Update(ResourceId::Name(u"data"), ResourceId::Name(u"привет"), 1049, Bytes("second"));
    update.End(false);

    const auto image = pe::ResourceImage::Load(path);
    // Names sort by code unit, so 'M' (0x4D) comes before 'm' (0x6D) and DATA before data. Both
    // case variants survive as separate entries.
    EXPECT_THAT(Identities(image), ElementsAre("DATA/MYNAME/1033", "DATA/myname/1033",
                                               "DATA/other/1033", "data/привет/1049"));
    // Index 1 is DATA/myname; its 8 bytes are the length of "replaced".
    EXPECT_EQ(image.Entries()[1].data.size(), 8u);
    // The 6 bytes are the length of "second".
    EXPECT_EQ(image.Entries()[3].data.size(), 6u); // the later update replaced the first
    EXPECT_THAT(CheckPe(ReadBytes(path), Strictness::Written).problems, IsEmpty());
}

TEST(PeWrite, UpdateKeepsReplacesAndDeletes)
{
    TempDir dir;
    const auto path = CopyFixture(dir, "res64.dll");
    auto update = pe::ResourceUpdate::Begin(path, false);
    // An update with no data deletes just this language. The entries 10/1/0 and 10/1/1033 remain
    // in the listing below.
    update.Update(ResourceId::Number(10), ResourceId::Number(1), 1049, std::nullopt);
    update.Update(ResourceId::Number(10), ResourceId::Number(7), 1033, Bytes("replaced"));
    update.Update(ResourceId::Number(10), ResourceId::Number(7), 1049, Bytes("added"));
    update.End(false);

    auto ids = Identities(pe::ResourceImage::Load(path));
    EXPECT_THAT(ids, ElementsAre("DATA/__GDF_XML/1033", "DATA/2/1033", "6/1/1033", "10/ALPHA/0",
                                 "10/ALPHA/1033", "10/BETA/1033", "10/1/0", "10/1/1033",
                                 "10/7/1033", "10/7/1049", "16/VI/1049", "300/3/1033"));
    // Index 8 is 10/7/1033, now holding the 8 bytes of "replaced".
    EXPECT_EQ(pe::ResourceImage::Load(path).Entries()[8].data.size(), 8u);

    WriteSet(path, {}); // the empty set deletes every resource
    EXPECT_THAT(pe::ResourceImage::Load(path).Entries(), IsEmpty());
    EXPECT_THAT(CheckPe(ReadBytes(path), Strictness::Written).problems, IsEmpty());
}

// A directory table counts named and numeric entries in 16 bits each.
TEST(PeWrite, TableLimits)
{
    // Builds a set of count resources, the i-th made by make(i).
    auto many = [](size_t count, auto make) {
        std::vector<pe::PendingResource> set;
        for (size_t i = 0; i < count; ++i)
            set.push_back(make(i));
        return set;
    };
    // Here uint16_t(i) runs through all of 0 to 65535, so 65536 distinct numeric names end up in
    // one table, one more than a 16-bit count holds.
    const auto numericNames = [](size_t i) {
        return pe::PendingResource{ResourceId::Number(10), ResourceId::Number(uint16_t(i)), 0, {}};
    };
    const auto textNames = [](size_t i) {
        return pe::PendingResource{
            ResourceId::Number(10), ResourceId::Name(u"N" + Utf8ToUtf16(std::to_string(i))), 0, {}};
    };
    const auto languages = [](size_t i) {
        return pe::PendingResource{ResourceId::Number(10), ResourceId::Number(1), uint16_t(i), {}};
    };
    // Each of the three levels (numeric names, string names, languages) must refuse 65536 entries.
    EXPECT_THROW(pe::BuildResourceSection(many(65536, numericNames), 0), Exception);
    EXPECT_THROW(pe::BuildResourceSection(many(65536, textNames), 0), Exception);
    EXPECT_THROW(pe::BuildResourceSection(many(65536, languages), 0), Exception);

    TempDir dir;
    const auto path = dir / "many.dll";
    WriteBytes(path, pe::BuildTemplateDll());
    // Exactly 65535 entries in one table is accepted. Sorted by language, the last entry is 65534.
    WriteSet(path, many(65535, languages));
    const auto image = pe::ResourceImage::Load(path);
    ASSERT_EQ(image.Entries().size(), 65535u);
    EXPECT_EQ(image.Entries().back().language, 65534);
    EXPECT_THAT(CheckPe(ReadBytes(path), Strictness::Written).problems, IsEmpty());
}

TEST(PeWrite, UnwritableSetsAreRefused)
{
    const auto resource = [](std::u16string type, std::u16string name) {
        return pe::PendingResource{
            ResourceId::Name(std::move(type)), ResourceId::Name(std::move(name)), 0, {}};
    };
    // A name or type of 65536 UTF-16 units is refused, because a string length is stored in 16
    // bits.
    const std::vector<std::vector<pe::PendingResource>> sets = {
        {resource(u"DATA", u"X"), resource(u"DATA", u"X")}, // the same resource twice
        {resource(u"DATA", std::u16string(65536, u'N'))},   // a name counts in 16 bits
        {resource(std::u16string(65536, u'T'), u"N")},
    };
    for (const auto& set : sets)
        EXPECT_THROW(pe::BuildResourceSection(set, 0), Exception);
    // 65535 units, the largest length that fits, is accepted.
    EXPECT_NO_THROW(pe::BuildResourceSection({resource(u"DATA", std::u16string(65535, u'N'))}, 0));
}

// Restores the write path after a test that breaks it.
struct FaultHook {
    // Clears the hook on destruction, so a failing test cannot leave later writes broken.
    explicit FaultHook(WriteFaultHook hook) { SetWriteFaultHookForTesting(std::move(hook)); }
    ~FaultHook() { SetWriteFaultHookForTesting(nullptr); }
};

std::vector<std::string> Listing(const std::filesystem::path& folder)
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    return out;
}

TEST(PeWrite, FailedWriteLeavesTheFileAsItWas)
{
    // The hook is called with the name of each write stage and fails only the chosen one, so each
    // stage is tested on its own.
    for (const char* stage : {"create", "write", "sync", "rename"}) {
        SCOPED_TRACE(stage);
        // A fresh folder per stage keeps the check for leftover files specific to that stage.
        TempDir dir;
        const auto path = CopyFixture(dir, "res32.dll");
        const auto before = ReadBytes(path);
        auto update = pe::ResourceUpdate::Begin(path, true);
        update.Update(ResourceId::Name(u"DATA"), ResourceId::Number(1), 0, Pattern(5000, 9));
        // The hook is installed after Begin and Update, so only the write that End performs is
        // made to fail.
        FaultHook hook([&](std::string_view at) {
            if (at == stage)
                RaiseOSError(win32::ERROR_DISK_FULL);
        });
        try {
            update.End(false);
            ADD_FAILURE() << "the write did not fail";
        } catch (const EOSError& e) {
            EXPECT_EQ(e.ErrorCode(), win32::ERROR_DISK_FULL);
        }
        EXPECT_EQ(ReadBytes(path), before);
        // No temporary file may remain beside the module after the failure.
        EXPECT_THAT(Listing(dir.path()), ElementsAre("res32.dll"));
    }
}

TEST(PeWrite, RefusedOrDiscardedUpdateLeavesTheFileAsItWas)
{
    TempDir dir;
    const auto path = CopyFixture(dir, "nores.dll");
    auto before = ReadBytes(path);
    auto discarded = pe::ResourceUpdate::Begin(path, true);
    discarded.Update(ResourceId::Name(u"DATA"), ResourceId::Number(1), 0, Bytes("x"));
    // Passing true to End discards the pending update, so nothing is written.
    discarded.End(true);
    EXPECT_EQ(ReadBytes(path), before);

    // A section table followed by other header bytes leaves no room for the
    // resource section a module without one needs.
    const PeReport report = CheckPe(before, Strictness::Loadable);
    // The byte just past the section table: a PE header at 0x80, a 24-byte signature and file
    // header, a 224-byte optional header and 40 bytes per section. With 4 sections that is 0x80 +
    // 408 = 536. Making it nonzero leaves no free slot for a new section header.
    const size_t slot = 0x80 + 24 + 224 + 40 * report.sections.size();
    before[slot] = '.';
    WriteBytes(path, before);
    auto update = pe::ResourceUpdate::Begin(path, true);
    update.Update(ResourceId::Name(u"DATA"), ResourceId::Number(1), 0, Bytes("x"));
    try {
        update.End(false);
        ADD_FAILURE() << "the write did not fail";
    } catch (const Exception& e) {
        // The refusal names the lack of room, and the file is left as it was.
        EXPECT_THAT(e.what(), ::testing::HasSubstr("no room"));
    }
    EXPECT_EQ(ReadBytes(path), before);

    // Not a module at all.
    WriteBytes(path, Bytes("plain text, long enough to hold a DOS header's 64 bytes......"));
    try {
        // Begin itself rejects a file that is not a module, raising EOSError with code 193.
        pe::ResourceUpdate::Begin(path, true);
        ADD_FAILURE() << "a text file was accepted";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), 193);
    }
}

} // namespace
