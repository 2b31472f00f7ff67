/*
 * Checks the path queries on parsed trees and the TXPLite splitter behind them. A path starts at
 * the root, whose name the first step must match, and "//" searches descendants without looking
 * inside a match. Predicates test attributes, comparing values without case and with a trailing
 * "*" as a prefix, and a trailing @name makes GetPathValue read an attribute. Labels and Items
 * flatten a match list into one string, so a whole result compares at once, and SelectTag is
 * checked against the first entry of SelectTags.
 */
#include "platform/text/Text.h"
#include "support/TestNames.h"
#include "xml/XMLParser.h"
#include "xml/XMLTag.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

using namespace ludexa;

namespace {

// The first root of the text, or nullptr when the text gives none.
std::unique_ptr<TXMLTag> ParseRoot(std::u16string_view text)
{
    TXMLTagParser parser;
    parser.Parse(text, u"");
    return parser.TakeRoot();
}

// Names each element by its name, its id or n attribute and its text.
std::u16string Labels(const TXMLTagList& tags)
{
    std::u16string out;
    for (const TXMLTag* tag : tags) {
        if (!out.empty())
            out += u",";
        // For example <A id="1"> without text gives "A1", and <B>b1</B> gives "Bb1"; a missing
        // attribute adds nothing.
        out += tag->Name() + tag->GetAttribute(u"id") + tag->GetAttribute(u"n") + tag->GetText();
    }
    return out;
}

// The line breaks around Name and the comment inside Description check that text is read trimmed
// and only up to the first node that is not text.
const char16_t kGdfDocument[] =
    u"<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n"
    u"<GameDefinitionFile xmlns=\"urn:schemas-microsoft-com:GameDescription.v1\">\r\n"
    u"  <GameDefinition gameID=\"{6A1F3C52-0D5B-4E8A-9C11-2B7E4F0A9D33}\">\r\n"
    u"    <Name>\r\n  Foo  \r\n</Name>\r\n"
    u"    <Description>Line one<!-- note -->Line two</Description>\r\n"
    u"    <Genres>\r\n"
    u"      <Genre>Action</Genre>\r\n      <Genre>Puzzle</Genre>\r\n"
    u"    </Genres>\r\n"
    u"    <SavedGames path=\"C:\\Saves\"/>\r\n"
    u"    <Developers>\r\n"
    u"      <Developer URI=\"http://dev.example\">Dev One</Developer>\r\n"
    u"      <Developer>Dev Two</Developer>\r\n"
    u"    </Developers>\r\n"
    u"    <Publishers>\r\n"
    u"      <Publisher URI=\"http://pub.example\">Pub</Publisher>\r\n"
    u"    </Publishers>\r\n"
    u"  </GameDefinition>\r\n"
    u"</GameDefinitionFile>";

// Captions and links as the details view lists them.
std::u16string Items(TXMLTag& root, std::u16string_view path)
{
    std::u16string out;
    for (const TXMLTag* tag : root.SelectTags(path))
        out += tag->GetText() + u"=" + tag->GetAttribute(u"URI") + u";";
    return out;
}

TEST(GdfPaths, ReadTheDocument)
{
    const auto root = ParseRoot(kGdfDocument);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetPathValue(u"/GameDefinitionFile/GameDefinition/Name"), u"Foo");
    // The comment splits the description into two texts, and only the first is read.
    EXPECT_EQ(root->GetPathValue(u"/GameDefinitionFile/GameDefinition/Description"), u"Line one");
    EXPECT_EQ(root->GetPathValue(u"/GameDefinitionFile/GameDefinition/SavedGames@path"),
              u"C:\\Saves");
    EXPECT_EQ(Items(*root, u"/GameDefinitionFile/GameDefinition/Genres/Genre"),
              u"Action=;Puzzle=;");
    EXPECT_EQ(Items(*root, u"/GameDefinitionFile/GameDefinition/Developers/Developer"),
              u"Dev One=http://dev.example;Dev Two=;");
    EXPECT_EQ(Items(*root, u"/GameDefinitionFile/GameDefinition/Publishers/Publisher"),
              u"Pub=http://pub.example;");
}

TEST(GdfPaths, GiveNothingForAnotherRootOrMissingParts)
{
    const auto other = ParseRoot(u"<Other><GameDefinition><Name>x</Name></GameDefinition></Other>");
    ASSERT_NE(other, nullptr);
    // The first step must name the root, so a root named Other matches nothing.
    EXPECT_EQ(other->GetPathValue(u"/GameDefinitionFile/GameDefinition/Name"), u"");
    EXPECT_TRUE(other->SelectTags(u"/GameDefinitionFile/GameDefinition/Genres/Genre").Empty());

    const auto bare = ParseRoot(
        u"<GameDefinitionFile><GameDefinition><SavedGames/></GameDefinition></GameDefinitionFile>");
    ASSERT_NE(bare, nullptr);
    // A missing attribute and a missing element both read as empty.
    EXPECT_EQ(bare->GetPathValue(u"/GameDefinitionFile/GameDefinition/SavedGames@path"), u"");
    EXPECT_EQ(bare->GetPathValue(u"/GameDefinitionFile/GameDefinition/Name"), u"");
}

// A3's single-quoted attribute holds double quotes and a slash; G2 sits inside G1, and G4 sits
// inside Y under X, for the descendant search.
const char16_t kQueryDocument[] =
    u"<R>"
    u"<A type=\"Main\" id=\"1\"><B>b1</B><B>b2</B></A>"
    u"<A type=\"main-x\" id=\"2\"><B k=\"v\">b3</B><C><B>deep</B></C></A>"
    u"<A id=\"3\" q='say \"hi\"/now'/>"
    u"<G n=\"1\"><G n=\"2\"/></G>"
    u"<X><G n=\"3\"/><Y><G n=\"4\"/></Y></X>"
    u"</R>";

struct PathCase {
    std::u16string path;
    std::u16string labels;
};

class SelectTags : public ::testing::TestWithParam<PathCase> {};

TEST_P(SelectTags, MatchesInOrderAndSelectTagGivesTheFirst)
{
    const auto root = ParseRoot(kQueryDocument);
    ASSERT_NE(root, nullptr);
    const TXMLTagList all = root->SelectTags(GetParam().path);
    EXPECT_EQ(Labels(all), GetParam().labels);
    // SelectTag must give the first entry of the full match list, whatever the path.
    EXPECT_EQ(root->SelectTag(GetParam().path), all.Tags(0));
}

// Worked cases: //G gives G1, G3 and G4, because G2 lies inside the match G1 and is skipped while
// G4 is found below the non-matching Y. Values compare without case, so "main" matches Main only
// and "MAIN*" matches Main and main-x as a prefix, while "*" alone matches nothing. A missing
// attribute counts as unequal. A bare [type] is ignored and keeps all three. Doubled quotes stand
// for one quote, and the slash between them does not split the step.
INSTANTIATE_TEST_SUITE_P(Paths, SelectTags,
                         ::testing::ValuesIn(std::vector<PathCase>{
                             {u"/R", u"R"},
                             {u"/R/A", u"A1,A2,A3"},
                             {u"/X/A", u""}, // the first step names the root itself
                             {u"/*/A", u"A1,A2,A3"},
                             {u"/R/*", u"A1,A2,A3,G1,X"},
                             {u"/R/A/B", u"Bb1,Bb2,Bb3"},
                             {u"/R/A/*", u"Bb1,Bb2,Bb3,C"},
                             {u"/R/a", u""},
                             {u"//B", u"Bb1,Bb2,Bb3,Bdeep"},
                             {u"//G", u"G1,G3,G4"}, // not below a match
                             {u"/R//G", u"G1,G3,G4"},
                             {u"/R/X//G", u"G3,G4"},
                             {u"//A/B", u"Bb1,Bb2,Bb3"},
                             {u"//*", u""},
                             {u"/R/A[@type=\"main\"]", u"A1"},
                             {u"/R/A[@type=\"MAIN*\"]", u"A1,A2"},
                             {u"/R/A[@type=\"*\"]", u""},
                             {u"/R/A[@type!=\"main\"]", u"A2,A3"},
                             {u"/R/A[@type!=\"*\"]", u"A1,A2,A3"},
                             {u"/R/A[@type]", u"A1,A2"},
                             {u"/R/A[type=\"main\"]", u"A1"},
                             {u"/R/A[type]", u"A1,A2,A3"},
                             {u"/R/A[@id=\"1\"][@type=\"main\"]", u"A1"},
                             {u"/R/A[@id=\"2\"][@type=\"main\"]", u""},
                             {u"/R/A[@q=\"say \"\"hi\"\"/now\"]", u"A3"},
                             {u"/R/A@type", u"A1,A2,A3"},
                             {u"/R/A[@id=\"2\"]/C/B", u"Bdeep"},
                             {u"/R/A/B[@k=\"V\"]", u"Bb3"},
                             {u"", u""},
                             {u"/", u""},
                             {u"//", u""},
                         }),
                         [](const auto& row) {
                             // Paths are mostly punctuation: the row number keeps the names apart.
                             return "Row" + std::to_string(row.index) +
                                    ludexa::test::TestName(ludexa::Utf16ToUtf8(row.param.path));
                         });

TEST(SelectTag, FindsTheFirstMatchWhereTheDescendantSearchIsPruned)
{
    // Each document puts a candidate that fails first, so SelectTag has to keep searching instead
    // of stopping at the first descendant whose name fits a step.
    struct Case {
        std::u16string document;
        std::u16string path;
        std::u16string text;
    } cases[] = {
        // The first A below X has no B; the second has.
        {u"<R><X><P><A/></P><Q><A><B>found</B></A></Q></X></R>", u"//A/B", u"found"},
        // The first G below X fails the condition; the second holds.
        {u"<R><X><G t=\"x\">no</G><G t=\"main\">found</G></X></R>", u"//G[@t=\"main\"]", u"found"},
        {u"<R><X><G>found</G></X><G>other</G></R>", u"/R/X//G", u"found"},
    };
    for (const auto& c : cases) {
        const auto root = ParseRoot(c.document);
        ASSERT_NE(root, nullptr);
        const TXMLTag* tag = root->SelectTag(c.path);
        ASSERT_NE(tag, nullptr) << ludexa::Utf16ToUtf8(c.document);
        EXPECT_EQ(tag->GetText(), c.text);
        EXPECT_EQ(root->SelectTags(c.path).Tags(0), tag);
    }
}

TEST(FindTags, SearchesBelowNonMatchesOnly)
{
    const auto root = ParseRoot(kQueryDocument);
    ASSERT_NE(root, nullptr);
    const struct {
        std::u16string name;
        bool firstOnly;
        std::u16string labels;
    } cases[] = {
        {u"B", false, u"Bb1,Bb2,Bb3,Bdeep"}, {u"B", true, u"Bb1,Bb3"}, // the first below each child
        {u"G", false, u"G1,G3,G4"},          {u"G", true, u"G1"}, // the matching children alone
        {u" G\t", false, u"G1,G3,G4"},       {u"*", false, u""},       {u"R", false, u""},
    };
    // Names are trimmed before matching, "*" is no wildcard here, and the root itself is never
    // among the results.
    for (const auto& c : cases)
        EXPECT_EQ(Labels(root->FindTags(c.name, c.firstOnly)), c.labels);
    EXPECT_EQ(Labels(root->ChildTags()), u"A1,A2,A3,G1,X");
    // The name is trimmed but compared with case, so "a" finds nothing.
    EXPECT_EQ(Labels(root->ChildTagsNamed(u"  A ")), u"A1,A2,A3");
    EXPECT_EQ(Labels(root->ChildTagsNamed(u"a")), u"");
}

TEST(GetPathValue, JoinsTextsOrReadsTheAttributeOfTheFirstMatch)
{
    const auto root = ParseRoot(kQueryDocument);
    ASSERT_NE(root, nullptr);
    // Without a trailing @, the texts of all matches are joined, as in "b1b2b3"; with one, only
    // the first match's attribute is read, so //G@n gives 1. An empty attribute name reads as
    // empty.
    const PathCase cases[] = {
        {u"/R/A/B", u"b1b2b3"},
        {u"/R/A@id", u"1"},
        {u"/R/A@missing", u""},
        {u"/R/Nothing@id", u""},
        {u"/Q/A@id", u""},
        {u"/R/A@", u""},
        {u"/R/A[@id=\"2\"]@type", u"main-x"},
        {u"/R/A[@id=\"2\"]/B", u"b3"},
        {u"/R/A/B[@k=\"v\"]", u"b3"}, // a condition on the last step is no attribute
        {u"/R/A[@q=\"say \"\"hi\"\"/now\"]@id", u"3"},
        {u"/R/G@n", u"1"},
        {u"//G@n", u"1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(root->GetPathValue(c.path), c.labels);
}

TEST(GetText, TakesTheFirstCharacterDataTrimmed)
{
    TXMLTag tag(u"E");
    EXPECT_EQ(tag.GetText(), u"");
    // Text inside a child element does not count as this tag's text.
    tag.AddChildText(u"C", u"inner");
    EXPECT_EQ(tag.GetText(), u"");
    tag.AddText(u"<![CDATA[ \r\n cd\x01 ]]>");
    tag.AddText(u"second");
    // The CDATA wrapper is removed and the text trimmed, the \x01 control character included; only
    // the first character data counts, so "second" is never appended.
    EXPECT_EQ(tag.GetText(), u"cd");
}

// Steps as "//"? name, then [attr=value:kind] or @attr per predicate.
std::u16string Steps(const TXPLite& path)
{
    // Kinds print as digits, 0 for =, 1 for != and 2 for a bare [@attr], as the cases below show;
    // only the first two carry a value.
    std::u16string out;
    for (const TXPMatch& step : path.Steps()) {
        if (!out.empty())
            out += u";";
        out += (step.Descendant() ? u"//" : u"") + step.Name();
        for (const TXPPredicate& p : step.Predicates()) {
            if (p.Kind() == TXPPredicate::Attribute) {
                out += u"@" + p.AttrName();
                continue;
            }
            out += u"[" + p.AttrName();
            if (p.Kind() <= TXPPredicate::NotEqual)
                out += u"=" + p.Value();
            out += u":" +
                   std::u16string(1, static_cast<char16_t>(u'0' + static_cast<int>(p.Kind()))) +
                   u"]";
        }
    }
    return out;
}

TEST(TXPLite, SplitsPathsIntoSteps)
{
    // An apostrophe does not quote, so '1' keeps its apostrophes in the value. Text after a
    // closing bracket up to the next slash is dropped, an unclosed bracket drops its predicate,
    // and a bare [v] without @ disappears.
    const PathCase cases[] = {
        {u"/GameDefinitionFile/GameDefinition/SavedGames@path",
         u"GameDefinitionFile;GameDefinition;SavedGames@path"},
        {u"//Genre", u"//Genre"},
        {u"/a//b/*", u"a;//b;*"},
        {u"/a[@x=\"1\"][@y!=\"2\"][@z][w=\"3\"][v]@u", u"a[x=1:0][y=2:1][z:2][w=3:0]@u"},
        {u"/a[@x=\"p/q\"]/b", u"a[x=p/q:0];b"},
        {u"/a[@x=\"say \"\"hi\"\"\"]", u"a[x=say \"hi\":0]"},
        {u"/a[@x='1']/b", u"a[x='1':0];b"}, // an apostrophe does not quote
        {u"/a@x@y", u"a@x@y"},
        {u"/ a /b", u" a;b"}, // only the ends of a step are trimmed
        {u"/a[@x=\"1\"]tail/b", u"a[x=1:0];b"},
        {u"/a[@x", u"a"},
        {u"/", u""},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Steps(TXPLite(c.path)), c.labels);
    EXPECT_EQ(TXPLite(u"").Steps().size(), 0u);
    // "/" yields one step with an empty name, which prints as nothing, while "" yields no step.
    EXPECT_EQ(TXPLite(u"/").Steps().size(), 1u);
}

TEST(TXPLite, EvalStepNamesTheContextFirstAndChildrenAfter)
{
    const auto root = ParseRoot(kQueryDocument);
    ASSERT_NE(root, nullptr);
    const TXPLite path(u"/R/A[@type]");
    // Step 0 tests the context element itself against R, step 1 tests its children against
    // A[@type], and an index past the last step gives nothing.
    EXPECT_EQ(Labels(path.EvalStep(*root, 0, false)), u"R");
    EXPECT_EQ(Labels(path.EvalStep(*root, 1, false)), u"A1,A2");
    EXPECT_EQ(Labels(path.EvalStep(*root, 2, false)), u"");
}

TEST(Queries, SurviveArbitraryPaths)
{
    const auto root = ParseRoot(kQueryDocument);
    ASSERT_NE(root, nullptr);
    // Characters written twice in the alphabet come up twice as often.
    const std::u16string alphabet = u"//@@[]=!\"\"'*ABGRXq ";
    std::mt19937 random(5);
    for (int round = 0; round < 20000; ++round) {
        std::u16string path(random() % 24, u' ');
        for (auto& c : path)
            c = alphabet[random() % alphabet.size()];
        const TXMLTagList all = root->SelectTags(path);
        // The round number in the message lets a failing path be regenerated from the fixed seed.
        ASSERT_EQ(root->SelectTag(path), all.Tags(0)) << round;
        root->GetPathValue(path);
    }
    // Unclosed quotes everywhere stay linear.
    EXPECT_EQ(root->GetPathValue(u"/R" + std::u16string(200000, u'\'')), u"");
}

} // namespace
