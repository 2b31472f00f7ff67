/*
 * Checks how TNTModule reads and writes the resources of a PE file. It covers item order after a
 * write and read, what ReadFiltered returns, and deleting every resource. It also checks that
 * failed loads and writes leave both module and file as they were. A parameterised suite reads
 * fixture DLLs, adds an unrelated resource, writes, reads again and compares each item with its
 * identifier kind. The last tests cover upper-casing of added names, name collisions and
 * NextNumericName.
 */
#include "resources/NTModule.h"

#include "platform/errors/Errors.h"
#include "platform/io/File.h"
#include "platform/pe/PeResources.h"
#include "platform/pe/TemplateDll.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace ludexa;

namespace {

using ludexa::test::ReadBytes;
using ludexa::test::TempDir;

std::span<const uint8_t> Bytes(const std::string& s)
{
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

void Add(TNTModule& module, const std::string& type, const std::string& name, int language,
         const std::string& bytes)
{
    // MakeDetails picks the item class from the type and bytes, and the whole string becomes the
    // data.
    auto item =
        TResourceDetails::MakeDetails(&module, language, name, type, bytes.size(), Bytes(bytes));
    // A negative index fails the assertion, which returns only from Add, not from the calling
    // test.
    ASSERT_GE(module.AppendItem(item), 0);
}

struct Identity {
    std::string type;
    std::string name;
    int language;
    std::string data;
    // Defaulted equality compares all four fields, so EXPECT_EQ reports a difference in language
    // or data as well as in name.
    friend bool operator==(const Identity&, const Identity&) = default;
};

std::vector<Identity> Contents(const TNTModule& module)
{
    std::vector<Identity> out;
    for (int i = 0; i < module.ItemCount(); ++i) {
        const TResourceDetails* item = module.Items(i);
        const auto& b = item->Data.Bytes();
        out.push_back(
            {item->ResType, item->ResName, item->ResLanguage, std::string(b.begin(), b.end())});
    }
    return out;
}

class NTModuleFile : public ::testing::Test {
  protected:
    // Each test starts from a freshly built template DLL in its own temporary directory, so one
    // test's writes cannot reach another.
    void SetUp() override
    {
        file_ = (dir_ / "GDF.dll").string();
        ludexa::test::WriteBytes(file_, ludexa::pe::BuildTemplateDll());
    }
    TempDir dir_;
    std::string file_;
};

TEST_F(NTModuleFile, TemplateHasNoResources)
{
    TNTModule module;
    module.ReadFromFile(file_);
    EXPECT_EQ(module.ItemCount(), 0);
}

TEST_F(NTModuleFile, WritesItemsInDirectoryOrderAndReadsThemBack)
{
    TNTModule module;
    Add(module, "16", "VI", 1049, "version");
    Add(module, "DATA", "__GDF_XML", 1033, "<xml/>");
    Add(module, "14", "ICON", 1033, "group");
    Add(module, "3", "2", 1033, "image two");
    Add(module, "3", "1", 1033, "image one");
    Add(module, "DATA", "__gdf_thumbnail", 1033, "png");
    Add(module, "DATA", "__GDF_XML", 0, "neutral");
    // Renaming to the same name still goes through Rename. After the successful write below, the
    // item is no longer flagged as changed.
    module.Items(0)->Rename("VI");
    module.WriteToFile(file_);
    EXPECT_FALSE(module.Items(0)->Changed);

    TNTModule back;
    back.ReadFromFile(file_);
    // DATA, a string type, comes before the numeric types 3, 14 and 16, which follow in ascending
    // order. The lower-case thumbnail name comes back upper-case.
    const std::vector<Identity> expected = {
        {"DATA", "__GDF_THUMBNAIL", 1033, "png"}, // names upper-case, before numbers
        {"DATA", "__GDF_XML", 0, "neutral"},      // languages ascending
        {"DATA", "__GDF_XML", 1033, "<xml/>"},
        {"3", "1", 1033, "image one"},
        {"3", "2", 1033, "image two"},
        {"14", "ICON", 1033, "group"},
        {"16", "VI", 1049, "version"},
    };
    EXPECT_EQ(Contents(back), expected);

    // Type 16 went in as the integer 16 and the name as the text "VI".
    const auto image = ludexa::pe::ResourceImage::Load(file_);
    const auto& last = image.Entries().back();
    // The directory itself keeps the type as a number and the name as a string, as ResourceImage
    // exposes them.
    EXPECT_TRUE(last.type.isNumeric);
    EXPECT_EQ(last.type.number, 16);
    EXPECT_FALSE(last.name.isNumeric);
    EXPECT_EQ(last.name.name, u"VI");

    // Writing what was read gives the same file again.
    const auto first = ReadBytes(file_);
    // Nothing changed since the read, so the rewrite must reproduce the file byte for byte.
    back.WriteToFile(file_);
    EXPECT_EQ(ReadBytes(file_), first);
}

TEST_F(NTModuleFile, ReadFilteredPutsImagesBeforeGroups)
{
    TNTModule module;
    Add(module, "14", "ICON", 1033, "group");
    Add(module, "3", "1", 1033, "image");
    Add(module, "12", "CUR", 1033, "cursor group");
    Add(module, "1", "1", 1033, "cursor image");
    Add(module, "DATA", "X", 1033, "other");
    module.WriteToFile(file_);

    struct Case {
        int filter;
        std::vector<std::string> types;
    } cases[] = {
        {14, {"3", "14"}}, {12, {"1", "12"}}, {3, {"3"}}, {0, {"DATA", "1", "3", "12", "14"}},
        {99, {}},
    };
    for (const auto& c : cases) {
        TNTModule filtered;
        filtered.ReadFiltered(file_, c.filter);
        std::vector<std::string> types;
        for (const auto& item : Contents(filtered))
            types.push_back(item.type);
        EXPECT_EQ(types, c.types) << c.filter;
    }
}

TEST_F(NTModuleFile, WritingAnEmptyModuleDeletesAllResources)
{
    TNTModule module;
    Add(module, "DATA", "X", 1033, "something");
    module.WriteToFile(file_);
    TNTModule empty;
    // Writing a module with no items removes the resource the previous write left.
    empty.WriteToFile(file_);
    TNTModule back;
    back.ReadFromFile(file_);
    EXPECT_EQ(back.ItemCount(), 0);
}

TEST_F(NTModuleFile, AFailedWriteLeavesFileAndFlagsAsTheyWere)
{
    TNTModule module;
    Add(module, "DATA", "X", 1033, "something");
    module.Items(0)->Rename("Y");
    const auto before = ReadBytes(file_);

    // The hook is called at named stages of the write; throwing a disk-full error at the stage
    // named rename makes the write fail part-way.
    ludexa::SetWriteFaultHookForTesting([](std::string_view stage) {
        if (stage == "rename")
            throw ludexa::EOSError(ludexa::win32::ERROR_DISK_FULL);
    });
    EXPECT_THROW(module.WriteToFile(file_), ludexa::EOSError);
    // The hook is cleared at once so later writes in this process are not affected.
    ludexa::SetWriteFaultHookForTesting(nullptr);
    EXPECT_EQ(ReadBytes(file_), before);
    // The failed write leaves the item flagged as changed, as it was before the attempt.
    EXPECT_TRUE(module.Items(0)->Changed);

    // A name of digits too large for a resource identifier fails before writing.
    TNTModule tooLarge;
    // 70000 exceeds 65535, the largest value a 16-bit resource identifier holds.
    Add(tooLarge, "DATA", "70000", 1033, "x");
    EXPECT_THROW(tooLarge.WriteToFile(file_), ludexa::EOSError);
    TNTModule notANumber;
    // An all-digit type too large to convert fails with EConvertError instead.
    Add(notANumber, "99999999999", "X", 1033, "x");
    EXPECT_THROW(notANumber.WriteToFile(file_), ludexa::EConvertError);
    EXPECT_EQ(ReadBytes(file_), before);
}

TEST_F(NTModuleFile, WritingIsRefusedWithoutTheUpdateFunctions)
{
    TNTModule module;
    Add(module, "DATA", "X", 1033, "something");
    const auto before = ReadBytes(file_);
    // Finalize removes the update functions the write needs. Initialize restores them afterwards
    // so later tests can write, and the file must be untouched.
    FinalizeResourceUpdateFunctions();
    try {
        module.WriteToFile(file_);
        ADD_FAILURE() << "write was not refused";
    } catch (const ludexa::Exception& e) {
        EXPECT_STREQ(e.what(), "Must use Windows NT, 2000 or XP to update resoures");
    }
    InitializeResourceUpdateFunctions();
    EXPECT_EQ(ReadBytes(file_), before);
}

TEST(NTModule, LoadFailuresLeaveTheModuleUnchanged)
{
    TempDir dir;
    ludexa::test::WriteBytes(dir / "text.txt", {'h', 'i'});
    struct Case {
        std::string file;
        int code;
    } cases[] = {
        {(dir / "missing.dll").string(), 2},
        {(dir / "text.txt").string(), 193},
    };
    // A missing file gives code 2, and a text file gives 193, not a valid Win32 application.
    // Either way the module keeps its one item, and writing into such a file fails too.
    for (const auto& c : cases) {
        TNTModule module;
        Add(module, "DATA", "KEEP", 0, "kept");
        try {
            module.ReadFromFile(c.file);
            ADD_FAILURE() << c.file;
        } catch (const ludexa::EOSError& e) {
            EXPECT_EQ(e.ErrorCode(), c.code);
        }
        EXPECT_EQ(module.ItemCount(), 1);
        TNTModule writer;
        EXPECT_THROW(writer.WriteToFile(c.file), ludexa::EOSError);
    }
}

TEST(NTModule, TheRunningExecutableCarriesTheTemplate)
{
    TNTModule module;
    // The running test binary is read as a module and must carry the template DLL as DATA/DLL in
    // language 1049, identical to a freshly built one.
    module.ReadFromFile("/proc/self/exe");
    const TResourceDetails* dll = module.FindItem("DATA", "DLL", 1049);
    ASSERT_NE(dll, nullptr);
    EXPECT_EQ(dll->Data.Bytes(), ludexa::pe::BuildTemplateDll());
}

} // namespace

namespace {

// Each item as "type/name/language: bytes", a string identifier in quotes
// ('042') and a number bare (42).
std::vector<std::string> KindedContents(const TNTModule& module)
{
    const auto id = [](const std::string& text, std::optional<TResIdKind> kind) {
        // A String kind gets quotes; any other kind, or none, prints bare.
        return kind == TResIdKind::String ? "'" + text + "'" : text;
    };
    std::vector<std::string> out;
    for (int i = 0; i < module.ItemCount(); ++i) {
        const TResourceDetails* item = module.Items(i);
        const auto& b = item->Data.Bytes();
        out.push_back(id(item->ResType, item->ResTypeKind) + "/" +
                      id(item->ResName, item->ResNameKind) + "/" +
                      std::to_string(item->ResLanguage) + ": " + std::string(b.begin(), b.end()));
    }
    return out;
}

struct ShapeCase {
    const char* fixture;
    std::vector<std::string> contents; // as read, in directory order
};

// gtest uses this overload to show a parameter in failure messages, printing only the fixture
// name.
void PrintTo(const ShapeCase& shape, std::ostream* os)
{
    *os << shape.fixture;
}

class NTModuleShapes : public ::testing::TestWithParam<ShapeCase> {};

// Read, add an unrelated resource, write, read: every resource the file held
// comes back with its exact name, its kind and its bytes.
TEST_P(NTModuleShapes, SurviveAnUnrelatedWrite)
{
    TempDir dir;
    const auto file = dir / "module.dll";
    ludexa::test::WriteBytes(
        file, ReadBytes(ludexa::test::DataPath(std::string("pe/fixtures/") + GetParam().fixture)));
    TNTModule module;
    module.ReadFromFile(file);
    ASSERT_EQ(KindedContents(module), GetParam().contents);

    // Type 10 and name 1 are numeric, so the added item prints bare as 10/1/0.
    Add(module, "10", "1", 0, "unrelated");
    module.WriteToFile(file);
    TNTModule back;
    back.ReadFromFile(file);
    auto contents = KindedContents(back);
    // The added item is found and erased by content, so where it lands in directory order does not
    // affect the comparison.
    const auto added = std::find(contents.begin(), contents.end(), "10/1/0: unrelated");
    ASSERT_NE(added, contents.end());
    contents.erase(added);
    EXPECT_EQ(contents, GetParam().contents);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, NTModuleShapes,
    ::testing::Values(
        ShapeCase{"named-types.dll",
                  {"'ALPHA'/'FIRST'/1033: alpha first", "'ALPHA'/'SECOND'/1033: alpha second",
                   "'BETA'/'THIRD'/1033: beta third", "'BETA'/7/1033: beta seven",
                   "10/'REGISTRY'/0: numeric type, named entry"}},
        ShapeCase{"case-pair.dll",
                  {"'DATA'/'MYNAME'/1033: upper-case name", "'DATA'/'myname'/1033: lower-case name",
                   "'DATA'/'other'/1033: only lower-case"}},
        ShapeCase{"digit-names.dll",
                  {"'0300'/1/1033: string type of digits", "'DATA'/'042'/1033: string 042",
                   "'DATA'/'12345'/1033: string 12345", "'DATA'/'70000'/1033: string 70000",
                   "'DATA'/42/1033: number 42", "'DATA'/12345/1033: number 12345"}}),
    [](const ::testing::TestParamInfo<ShapeCase>& shape) {
        // gtest parameter names allow only letters, digits and underscores, so named-types.dll
        // becomes named_types.
        std::string name = shape.param.fixture;
        name = name.substr(0, name.find('.'));
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// Names the program adds are stored upper-case; one that would then equal a
// name the file holds is refused before the file is touched.
TEST(NTModule, AddedNamesAreUpperCasedAndMayNotCollide)
{
    TempDir dir;
    const auto file = dir / "module.dll";
    ludexa::test::WriteBytes(file, ReadBytes(ludexa::test::DataPath("pe/fixtures/case-pair.dll")));
    TNTModule module;
    module.ReadFromFile(file);
    // The lower-case type and name are stored as DATA and EXTRA and sort before the names already
    // in the file.
    Add(module, "data", "extra", 1033, "added");
    module.WriteToFile(file);
    TNTModule back;
    back.ReadFromFile(file);
    EXPECT_EQ(KindedContents(back),
              (std::vector<std::string>{"'DATA'/'EXTRA'/1033: added",
                                        "'DATA'/'MYNAME'/1033: upper-case name",
                                        "'DATA'/'myname'/1033: lower-case name",
                                        "'DATA'/'other'/1033: only lower-case"}));

    const auto before = ReadBytes(file);
    // MyName upper-cases to MYNAME, which the file already holds at 1033, so the write is refused
    // and the message names the clashing type, name and language.
    Add(back, "DATA", "MyName", 1033, "clash");
    try {
        back.WriteToFile(file);
        ADD_FAILURE() << "the colliding write was not refused";
    } catch (const ludexa::Exception& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("DATA/MYNAME/1033"));
    }
    EXPECT_EQ(ReadBytes(file), before);
}

// A string name of digits is not a number.
TEST(NTModule, NextNumericNameSkipsStringNames)
{
    TNTModule module;
    module.ReadFromFile(ludexa::test::DataPath("pe/fixtures/digit-names.dll"));
    // The numeric names 42 and 12345 give 12346, and the string names '12345' and '70000' are
    // ignored even though they are all digits.
    EXPECT_EQ(module.NextNumericName("DATA"), "12346"); // not 70001
}

} // namespace
