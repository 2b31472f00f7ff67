/*
 * Runs the resource commands set-resource, resources, extract-resource and delete-resource in
 * process against a template DLL written fresh for every test. Resources are addressed by TYPE
 * NAME LANG. The text listing prints one tab-separated line per resource (type, name, language,
 * size and the class that read it) plus indented lines for icon-group entries and version keys;
 * --json gives the same as an array of objects. Later tests rewrite the DLL with WriteModule so
 * that it holds icon groups and version data, and the last ones use fixtures whose names differ
 * only in case or in leading zeros.
 */
#include "platform/pe/TemplateDll.h"
#include "support/CliRun.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using ludexa::test::RunCliInProcess;

// dll_ starts as the bare template module, and data_ is the 5-byte file "hello" used as resource
// content.
class ResourceCommands : public ::testing::Test {
  protected:
    void SetUp() override
    {
        dll_ = (dir_ / "game.dll").string();
        ludexa::test::WriteBytes(dll_, ludexa::pe::BuildTemplateDll());
        data_ = (dir_ / "data.bin").string();
        ludexa::test::WriteBytes(data_, {'h', 'e', 'l', 'l', 'o'});
    }
    ludexa::test::TempDir dir_;
    std::string dll_;
    std::string data_;
};

TEST_F(ResourceCommands, SetListExtractDelete)
{
    // The type and name are typed in lower case but stored in upper case, as the listing shows
    // DATA and GDF. "007" is stored as the number 7.
    auto r = RunCliInProcess({"set-resource", dll_, "data", "gdf", "1033", data_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunCliInProcess({"set-resource", dll_, "10", "007", "0", data_});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    r = RunCliInProcess({"resources", dll_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Both resources are 5 bytes. In the listings shown, named types sort before numbered ones,
    // and numbered types sort in rising order.
    EXPECT_EQ(r.out, "DATA\tGDF\t1033\t5\tTAnsiResourceDetails\n"
                     "10\t7\t0\t5\tTAnsiResourceDetails\n");

    ludexa::test::WriteBytes(data_, {0x89, 'P', 'N', 'G'});
    // Setting an address that already exists replaces the data, and the output says so with
    // "Replaced".
    r = RunCliInProcess({"set-resource", dll_, "DATA", "GDF", "1033", data_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Replaced DATA/GDF/1033"), std::string::npos);

    r = RunCliInProcess({"resources", "--json", dll_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto list = nlohmann::json::parse(r.out);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["type"], "DATA");
    EXPECT_EQ(list[0]["name"], "GDF");
    EXPECT_EQ(list[0]["language"], 1033);
    // The size is now 4, the length of the replacement data.
    EXPECT_EQ(list[0]["size"], 4);

    const auto out = dir_ / "out.bin";
    r = RunCliInProcess({"extract-resource", dll_, "DATA", "GDF", "1033", out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // extract-resource writes the raw resource bytes unchanged.
    EXPECT_EQ(ludexa::test::ReadBytes(out), (std::vector<uint8_t>{0x89, 'P', 'N', 'G'}));

    r = RunCliInProcess({"delete-resource", dll_, "DATA", "GDF", "1033"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunCliInProcess({"resources", dll_});
    // Only the type 10 resource named 7 is left.
    EXPECT_EQ(r.out, "10\t7\t0\t5\tTAnsiResourceDetails\n");
}

// Run-time errors (exit code 1) must contain their message. For the usage errors (exit code 2) the
// message is empty, and find("") always returns 0, so only the check for a non-empty standard
// error applies to them. The language must be a number that fits 16 bits, so 70000 is refused, and
// a numbered type over 65535 is refused too.
TEST_F(ResourceCommands, BadInputFailsWithAMessage)
{
    const auto before = ludexa::test::ReadBytes(dll_);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"resources", (dir_ / "missing.dll").string()}, 1, "System Error.  Code: 2."},
        {{"resources", data_}, 1, "System Error.  Code: 193."},
        {{"delete-resource", dll_, "DATA", "NONE", "1033"}, 1, "not found"},
        {{"extract-resource", dll_, "DATA", "NONE", "1033", (dir_ / "x").string()}, 1, "not found"},
        {{"set-resource", dll_, "DATA", "X", "english", data_}, 1, "language must be a number"},
        {{"set-resource", dll_, "DATA", "X", "70000", data_}, 1, "language must be a number"},
        {{"set-resource", dll_, "99999", "X", "0", data_}, 1, "between 0 and 65535"},
        {{"set-resource", dll_, "DATA", "X", "0", (dir_ / "missing.bin").string()}, 1, "Code: 2."},
        {{"set-resource", dll_, "DATA"}, 2, ""},
        {{"no-such-command"}, 2, ""},
    };
    for (const auto& c : cases) {
        const auto r = RunCliInProcess(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(r.err.empty());
    }
    // No failed command may change the DLL.
    EXPECT_EQ(ludexa::test::ReadBytes(dll_), before);
}

} // namespace

#include "resources/ResourceVersionInfo.h"
#include "support/IconSamples.h"

using namespace ludexa;

namespace {

TEST_F(ResourceCommands, ListingShowsVersionKeysAndGroupEntries)
{
    // The version resource is built in memory with language 1049 and name VI, and its bytes are
    // added as a type 16 resource named VI.
    auto version = TResourceDetails::CreateEmpty<TVersionInfoResourceDetails>(nullptr, 1049, "VI");
    version->SetKeyValue("InternalName", "GDF");
    std::vector<ludexa::pe::PendingResource> resources;
    // One 16x16 4-bit image numbered 1. The group is listed as type 14 with size 20, which is the
    // 6-byte header plus one 14-byte entry; both the group and its image are listed under language
    // 1033.
    ludexa::test::AddGroup(resources, ludexa::pe::ResourceId::Name(u"ICON"),
                           {{16, 16, 4, ludexa::test::IconImage(16, 16, 4)}}, 1);
    resources.push_back({ludexa::pe::ResourceId::Number(16), ludexa::pe::ResourceId::Name(u"VI"),
                         1049, version->Data.Bytes()});
    ludexa::test::WriteModule(dll_, resources);

    auto r = RunCliInProcess({"resources", dll_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "3\t1\t1033\t296\tTIconResourceDetails\n"
                     "14\tICON\t1033\t20\tTIconGroupResourceDetails\n"
                     "\timage 1: 16x16, 4 bits, 296 bytes\n"
                     "16\tVI\t1049\t192\tTVersionInfoResourceDetails\n"
                     "\tInternalName = GDF\n");
    r = RunCliInProcess({"resources", "--json", dll_});
    const auto list = nlohmann::json::parse(r.out);
    // In JSON, the group at index 1 has an "entries" array, and the version resource at index 2
    // has "keys".
    EXPECT_EQ(list[1]["entries"][0]["width"], 16);
    EXPECT_EQ(list[2]["keys"][0]["value"], "GDF");
}

TEST_F(ResourceCommands, ListingShowsEveryEntryOfAGroupWithAPngImage)
{
    const auto png = ludexa::test::PngImage256();
    std::vector<ludexa::pe::PendingResource> resources;
    ludexa::test::AddGroup(resources, ludexa::pe::ResourceId::Name(u"ICON"),
                           {{16, 16, 4, ludexa::test::IconImage(16, 16, 4)}, {0, 0, 32, png}}, 1);
    ludexa::test::WriteModule(dll_, resources);
    // The PNG's length is not fixed in the test, so the expected text is built from it.
    const std::string size = std::to_string(png.size());

    auto r = RunCliInProcess({"resources", dll_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // With two entries the group is 34 bytes (6 + 2 × 14), and the 0 by 0 PNG entry is reported as
    // 256x256 PNG.
    EXPECT_EQ(r.out, "3\t1\t1033\t296\tTIconResourceDetails\n"
                     "3\t2\t1033\t" +
                         size +
                         "\tTIconResourceDetails\n"
                         "14\tICON\t1033\t34\tTIconGroupResourceDetails\n"
                         "\timage 1: 16x16, 4 bits, 296 bytes\n"
                         "\timage 2: 256x256 PNG, 32 bits, " +
                         size + " bytes\n");

    r = RunCliInProcess({"resources", "--json", dll_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto entries = nlohmann::json::parse(r.out)[2]["entries"];
    EXPECT_EQ(entries, nlohmann::json::parse(R"([
        {"image": "1", "png": false, "width": 16, "height": 16, "bits": 4, "size": 296},
        {"image": "2", "png": true, "width": 256, "height": 256, "bits": 32, "size": )" +
                                             size + "}]"));
}

// 20,000 entries, each naming its own image, beside another group and an
// unrelated item: the listing names every image, and deleting the group takes
// exactly its images along.
TEST_F(ResourceCommands, TwentyThousandEntryGroupIsListedAndDeleted)
{
    // Widths cycle from 1 to 32, so neighbouring entries differ. BIG's images are numbered 1 to
    // 20000, and SMALL's single image is numbered count + 1, 20001, so no numbers collide.
    const int count = 20000;
    std::vector<ludexa::pe::PendingResource> resources;
    std::vector<ludexa::test::GroupImage> images;
    for (int i = 0; i < count; ++i) {
        const int width = 1 + i % 32;
        images.push_back({uint8_t(width), 1, 1, ludexa::test::IconImage(width, 1, 1)});
    }
    ludexa::test::AddGroup(resources, ludexa::pe::ResourceId::Name(u"BIG"), images, 1);
    ludexa::test::AddGroup(resources, ludexa::pe::ResourceId::Name(u"SMALL"),
                           {{16, 16, 4, ludexa::test::IconImage(16, 16, 4)}}, count + 1);
    resources.push_back(
        {ludexa::pe::ResourceId::Name(u"DATA"), ludexa::pe::ResourceId::Number(1), 0, {1, 2, 3}});
    ludexa::test::WriteModule(dll_, resources);

    auto r = RunCliInProcess({"resources", "--json", dll_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto list = nlohmann::json::parse(r.out);
    // There are 20000 BIG images, SMALL's image, the two groups and DATA, which makes count + 4.
    // DATA comes first at index 0, the 20001 images fill indices 1 to 20001, and BIG sits at count
    // + 2.
    ASSERT_EQ(list.size(), size_t(count) + 4);
    const auto& big = list[count + 2];
    ASSERT_EQ(big["name"], "BIG");
    ASSERT_EQ(big["entries"].size(), size_t(count));
    for (int i = 0; i < count; ++i) {
        const auto& e = big["entries"][size_t(i)];
        ASSERT_EQ(e["image"], std::to_string(i + 1)) << i;
        ASSERT_EQ(e["width"], 1 + i % 32) << i;
        // Each entry's size equals the byte length of the image it names.
        ASSERT_EQ(e["size"], images[size_t(i)].data.size()) << i;
    }

    // Deleting the BIG group also removes its 20000 images, while SMALL's image 20001, the SMALL
    // group and DATA stay.
    r = RunCliInProcess({"delete-resource", dll_, "14", "BIG", "1033"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunCliInProcess({"resources", dll_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "DATA\t1\t0\t3\tTResourceDetails\n"
                     "3\t20001\t1033\t296\tTIconResourceDetails\n"
                     "14\tSMALL\t1033\t20\tTIconGroupResourceDetails\n"
                     "\timage 20001: 16x16, 4 bits, 296 bytes\n");
}

} // namespace

namespace {

// A typed name finds its exact match first, then the form the name would be
// stored in (upper-case, or a number without leading zeros).
TEST_F(ResourceCommands, TypedNamesFindTheirExactMatchFirst)
{
    // "MyName" has no exact match and so finds MYNAME. "0042" has no exact match and finds the
    // number 42, while "042" finds its exact string. "70000" does not fit a 16-bit number, so it
    // stays a string; "0300" matches a type whose name is a string of digits.
    struct Case {
        const char* fixture;
        std::vector<std::string> address; // TYPE NAME LANG
        std::string bytes;
    } cases[] = {
        {"case-pair.dll", {"DATA", "myname", "1033"}, "lower-case name"},
        {"case-pair.dll", {"DATA", "MYNAME", "1033"}, "upper-case name"},
        {"case-pair.dll", {"DATA", "MyName", "1033"}, "upper-case name"},
        {"case-pair.dll", {"data", "other", "1033"}, "only lower-case"},
        {"digit-names.dll", {"DATA", "042", "1033"}, "string 042"},
        {"digit-names.dll", {"DATA", "42", "1033"}, "number 42"},
        {"digit-names.dll", {"DATA", "0042", "1033"}, "number 42"},
        {"digit-names.dll", {"DATA", "12345", "1033"}, "number 12345"},
        {"digit-names.dll", {"DATA", "70000", "1033"}, "string 70000"},
        {"digit-names.dll", {"0300", "1", "1033"}, "string type of digits"},
    };
    // Every case overwrites the same output file before it is read back.
    const auto out = dir_ / "out.bin";
    for (const auto& c : cases) {
        std::vector<std::string> args = {
            "extract-resource",
            ludexa::test::DataPath(std::string("pe/fixtures/") + c.fixture).string()};
        args.insert(args.end(), c.address.begin(), c.address.end());
        args.push_back(out.string());
        const auto r = RunCliInProcess(args);
        ASSERT_EQ(r.exitCode, 0) << c.address[1] << ": " << r.err;
        const auto bytes = ludexa::test::ReadBytes(out);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes) << c.address[1];
    }
}

TEST_F(ResourceCommands, SetAndDeleteTouchOnlyTheExactName)
{
    // The fixture is copied into dll_ so that set and delete change only the copy.
    ludexa::test::WriteBytes(
        dll_, ludexa::test::ReadBytes(ludexa::test::DataPath("pe/fixtures/case-pair.dll")));
    // The exact "myname" is replaced, while MYNAME keeps its 15 bytes. "new" has no match, so it
    // is added in its stored upper-case form NEW, and the delete removes only the exact "other".
    auto r = RunCliInProcess({"set-resource", dll_, "DATA", "myname", "1033", data_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Replaced DATA/myname/1033"), std::string::npos) << r.out;
    r = RunCliInProcess({"set-resource", dll_, "DATA", "new", "1033", data_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Added DATA/NEW/1033"), std::string::npos) << r.out;
    r = RunCliInProcess({"delete-resource", dll_, "DATA", "other", "1033"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunCliInProcess({"resources", dll_});
    EXPECT_EQ(r.out, "DATA\tMYNAME\t1033\t15\tTAnsiResourceDetails\n"
                     "DATA\tNEW\t1033\t5\tTAnsiResourceDetails\n"
                     "DATA\tmyname\t1033\t5\tTAnsiResourceDetails\n");
    // Deleting "myname" leaves its upper-case neighbour MYNAME in place.
    r = RunCliInProcess({"delete-resource", dll_, "DATA", "myname", "1033"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunCliInProcess({"resources", dll_});
    EXPECT_EQ(r.out, "DATA\tMYNAME\t1033\t15\tTAnsiResourceDetails\n"
                     "DATA\tNEW\t1033\t5\tTAnsiResourceDetails\n");
}

} // namespace
