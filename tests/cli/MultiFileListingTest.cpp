// `resources` over several files in one call: one JSON document keyed by
// file, JSON Lines, or text blocks; a file that cannot be read gives an error
// in its place and exit code 1, and the other files are still listed.
#include "cli/Command.h"
#include "cli/JsonWriter.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/pe/TemplateDll.h"
#include "support/CliRun.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace {

namespace pe = ludexa::pe;
using ludexa::test::Lines;
using ludexa::test::TempDir;
using ludexa::test::WriteBytes;
using Args = std::vector<std::string>;

// Holds the result of calling RunCli directly with string streams. Unlike RunCliInProcess, no
// environment is set here, because resources needs no store.
struct CliRun {
    int exitCode;
    std::string out;
    std::string err;
};

CliRun Cli(const Args& args)
{
    std::ostringstream out, err;
    const int code = ludexa::cli::RunCli(args, out, err);
    return {code, out.str(), err.str()};
}

// Names a hostile file might hold: quotes, back-slashes, control characters,
// an unpaired surrogate (read as "?").
const std::u16string kHostileName = u"Q\"B\\C\x01N\nT\tE\x1F\xD800Z\x7F\u00e9";
// The expected UTF-8 form of kHostileName. Control characters stay as raw bytes because parsing
// the JSON turns the escapes back into them, the unpaired surrogate is '?', and é is C3 A9.
const std::string kHostileNameUtf8 = "Q\"B\\C\x01N\nT\tE\x1F?Z\x7F\xC3\xA9";

class MultiFileListing : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // One resource whose type is the hostile name, with name number 7, language 1033 and 3
        // bytes of data.
        one_ = (dir_ / "one.dll").string();
        WriteBytes(
            one_, pe::ReplaceResources(pe::BuildTemplateDll(), {{pe::ResourceId::Name(kHostileName),
                                                                 pe::ResourceId::Number(7),
                                                                 1033,
                                                                 {1, 2, 3}}}));
        // The double quotes in the path make the JSON key need escaping. The file holds two
        // resources of type 10, named DATA and MORE.
        two_ = (dir_ / "two \"quoted\".dll").string();
        WriteBytes(two_,
                   pe::ReplaceResources(
                       pe::BuildTemplateDll(),
                       {{pe::ResourceId::Number(10), pe::ResourceId::Name(u"DATA"), 0, {0xFF, 0}},
                        {pe::ResourceId::Number(10), pe::ResourceId::Name(u"MORE"), 0, {0}}}));
        // A file that exists but is not a module, and a path that is never created; each gives a
        // per-file error.
        notModule_ = (dir_ / "text.txt").string();
        WriteBytes(notModule_, {'h', 'e', 'l', 'l', 'o'});
        missing_ = (dir_ / "missing.dll").string();
    }

    TempDir dir_;
    std::string one_, two_, notModule_, missing_;
};

TEST_F(MultiFileListing, OneDocumentKeyedByFileWithErrorsInPlace)
{
    // Good and bad files are interleaved, so errors must not stop the files given after them.
    const CliRun r = Cli({"resources", "--json", one_, notModule_, two_, missing_});
    EXPECT_EQ(r.exitCode, 1);
    const auto doc = nlohmann::json::parse(r.out);
    ASSERT_TRUE(doc.is_object());
    // All four files appear as members, including the two that failed.
    ASSERT_EQ(doc.size(), 4u);
    ASSERT_TRUE(doc[one_].is_array());
    ASSERT_EQ(doc[one_].size(), 1u);
    EXPECT_EQ(doc[one_][0]["type"], kHostileNameUtf8);
    EXPECT_EQ(doc[one_][0]["name"], "7");
    EXPECT_EQ(doc[one_][0]["size"], 3);
    ASSERT_EQ(doc[two_].size(), 2u);
    EXPECT_EQ(doc[two_][1]["name"], "MORE");
    // A bad file's member is an object with a non-empty "error", and standard error names the file
    // followed by ": ".
    for (const auto& bad : {notModule_, missing_}) {
        ASSERT_TRUE(doc[bad].is_object()) << bad;
        EXPECT_FALSE(doc[bad]["error"].get<std::string>().empty()) << bad;
        EXPECT_NE(r.err.find(bad + ": "), std::string::npos) << bad;
    }
    // Members come in the order the files were given.
    std::vector<std::string> keys;
    // ordered_json keeps members in the order they were printed, whereas nlohmann::json sorts its
    // keys, so only ordered_json can show the order.
    const auto ordered = nlohmann::ordered_json::parse(r.out);
    for (const auto& member : ordered.items())
        keys.push_back(member.key());
    EXPECT_EQ(keys, (Args{one_, notModule_, two_, missing_}));
}

TEST_F(MultiFileListing, JsonLinesGiveOneObjectPerFile)
{
    // The missing file comes first, to show that an error line does not stop the files after it.
    const CliRun r = Cli({"resources", "--jsonl", missing_, one_, two_});
    EXPECT_EQ(r.exitCode, 1);
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u);
    const auto first = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(first["file"], missing_);
    // An error line carries "file" and "error" but no "resources" key.
    EXPECT_TRUE(first.contains("error"));
    EXPECT_FALSE(first.contains("resources"));
    const auto second = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(second["file"], one_);
    EXPECT_EQ(second["resources"][0]["type"], kHostileNameUtf8);
    EXPECT_EQ(nlohmann::json::parse(lines[2])["resources"].size(), 2u);

    // When every file can be read, the exit code is 0.
    const CliRun good = Cli({"resources", "--jsonl", one_, two_});
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(Lines(good.out).size(), 2u);
}

TEST_F(MultiFileListing, OneFileKeepsItsArrayAndSeveralMatchIt)
{
    const CliRun single = Cli({"resources", "--json", two_});
    ASSERT_EQ(single.exitCode, 0) << single.err;
    const auto list = nlohmann::json::parse(single.out);
    // A single file gives a bare array rather than an object keyed by file.
    ASSERT_TRUE(list.is_array());
    // The same file listed twice is listed once.
    const CliRun several = Cli({"resources", "--json", two_, one_, two_});
    ASSERT_EQ(several.exitCode, 0) << several.err;
    const auto doc = nlohmann::json::parse(several.out);
    // two_ is given twice, yet there are two members, and its member equals the single-file array.
    EXPECT_EQ(doc.size(), 2u);
    EXPECT_EQ(doc[two_], list);
    // A single file that cannot be read fails as it always has.
    const CliRun failed = Cli({"resources", "--json", missing_});
    EXPECT_EQ(failed.exitCode, 1);
    // Unlike the multi-file form, where the error sits inside the document, a single unreadable
    // file prints nothing on standard output.
    EXPECT_TRUE(failed.out.empty());
}

TEST_F(MultiFileListing, TextGivesABlockPerFile)
{
    const CliRun r = Cli({"resources", two_, missing_, one_});
    EXPECT_EQ(r.exitCode, 1);
    // A block starts with "path:" and then one line per resource: type, name, language, size and
    // the class that read it. Everything before one_'s block is two_'s block alone, which shows
    // the missing file printed nothing on standard output between them.
    EXPECT_EQ(r.out.substr(0, r.out.find(one_)),
              two_ + ":\n10\tDATA\t0\t2\tTResourceDetails\n10\tMORE\t0\t1\tTResourceDetails\n");
    EXPECT_NE(r.out.find(one_ + ":\n"), std::string::npos);
    EXPECT_NE(r.err.find(missing_ + ": "), std::string::npos);
}

TEST_F(MultiFileListing, FileNamesThatAreNotUtf8StillGiveValidJson)
{
    // The name holds bytes that are not valid UTF-8: a lone FF, a C3 followed by '(' instead of a
    // continuation byte, and a lone 80.
    const std::string odd = (dir_ / "bad\xFF\xC3(name\x80.dll").string();
    WriteBytes(odd, pe::BuildTemplateDll());
    const CliRun r = Cli({"resources", "--json", odd, one_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out); // raises on bytes that are not UTF-8
    ASSERT_EQ(doc.size(), 2u);
    // Each bad byte becomes U+FFFD (EF BF BD), which gives three replacements while '(' is kept.
    EXPECT_TRUE(doc.contains((dir_ / "bad\xEF\xBF\xBD\xEF\xBF\xBD(name\xEF\xBF\xBD.dll").string()));
}

// Besides the escapes JSON requires, every byte of a sequence that is not valid UTF-8 becomes its
// own U+FFFD. For example, the cut-short E2 82 after 'a' gives two replacements, and F4 90 80 80
// gives four.
TEST(JsonString, EscapesWhatJsonRequiresAndReplacesBytesThatAreNotUtf8)
{
    struct Case {
        std::string text;
        std::string literal;
    } cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {std::string("\b\f\n\r\t\x01\x1F\0", 8), "\"\\b\\f\\n\\r\\t\\u0001\\u001f\\u0000\""},
        {"\x7F", "\"\x7F\""},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        {"\xFF", "\"\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                 // overlong
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}, // a surrogate
        {"a\xE2\x82", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},               // cut short
        {"\xF4\x90\x80\x80",
         "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}, // past U+10FFFF
    };
    for (const auto& c : cases) {
        std::string out;
        ludexa::cli::AppendJsonString(out, c.text);
        EXPECT_EQ(out, c.literal) << c.text;
        // accept confirms that every literal produced is valid JSON on its own.
        EXPECT_TRUE(nlohmann::json::accept(out)) << c.text;
    }
}

} // namespace
