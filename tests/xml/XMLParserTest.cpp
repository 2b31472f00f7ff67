/*
 * Exercises TXMLTagParser by turning each parsed root into a Describe string, which keeps node
 * kinds, attributes and texts, and comparing that string whole. Parse can be called several times
 * on one parser: finished roots queue up across calls and TakeRoot hands them out in document
 * order until it returns null, while an element still open when a Parse ends yields nothing. Other
 * tests read back GetXML output, parse very deep nesting, check every prefix of a document and
 * push random and mutated text through the same reads the details view makes.
 */
#include "xml/XMLParser.h"

#include "TreeText.h"
#include "platform/text/Text.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

using namespace ludexa;

using ludexa::test::Describe;

namespace {

// Every root the text gives, described and joined by "|".
std::u16string Roots(std::u16string_view text, std::u16string_view emptyTagName = u"")
{
    TXMLTagParser parser;
    parser.Parse(text, emptyTagName);
    std::u16string out;
    // Roots come out in document order until TakeRoot returns null; an empty result means the text
    // gave no root.
    while (const auto root = parser.TakeRoot())
        out += (out.empty() ? u"" : u"|") + Describe(*root);
    return out;
}

struct ParseCase {
    const char* label;
    std::u16string text;
    std::u16string emptyTagName;
    std::u16string roots;
};

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, BuildsTheTreesOfTheText)
{
    const ParseCase& c = GetParam();
    EXPECT_EQ(Roots(c.text, c.emptyTagName), c.roots);
}

// Worked traces: in EndTagNamesAreNotCompared any end tag closes the innermost open element, so
// </B> closes A, </C> closes and completes R, and </Z></R> find nothing open. In
// WithoutEmptyTagNameTheStartTagStaysOpen the <br> stays open, so </p> closes br, p never closes
// and there is no root. CDataBecomesText shows that a CDATA section holding only whitespace leaves
// no text node and that CDATA content is kept undecoded.
const ParseCase kParseCases[] = {
    {"PrologCommentsAndIndentationLeaveNothing",
     u"<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<!-- head -->\r\n<!DOCTYPE R>\r\n"
     u"<R a=\"1\">\r\n  <!-- c -->\r\n  <A>x</A>\r\n  <?pi?>\r\n  <B/>\r\n</R>\r\n<!-- tail -->",
     u"", u"R[a=1](A(#TEXT'x')B())"},
    {"TextKeepsItsLineBreaks", u"<N>\r\n  Foo  \r\n</N>", u"", u"N(#TEXT'\r\n  Foo  \r\n')"},
    {"ReferencesAreDecoded",
     u"<T v=\"&lt;&amp;&quot;&apos;&gt;&#233;\">&lt;&amp;&quot;&apos;&gt;&#x1F3AE;</T>", u"",
     u"T[v=<&\"'>\u00e9](#TEXT'<&\"'>\U0001F3AE')"},
    {"UnknownReferencesStayAsWritten", u"<!DOCTYPE R [<!ENTITY e \"<X/>\">]><R>&e; &#0; &bad</R>",
     u"", u"R(#TEXT'&e; &#0; &bad')"},
    {"TwoRootsInDocumentOrder", u"<A/><B>t</B>", u"", u"A()|B(#TEXT't')"},
    {"EndTagNamesAreNotCompared", u"<R><A>x</B>y</C></Z></R>", u"", u"R(A(#TEXT'x')#TEXT'y')"},
    {"TextOutsideElementsIsIgnored", u"\uFEFFbefore<R/>after", u"", u"R()"},
    {"MissingRootEndTagGivesNoRoot", u"<R><A/>", u"", u""},
    {"TruncatedStartTagIsIgnored", u"<R>t</R><A b=\"1\"", u"", u"R(#TEXT't')"},
    {"TagCutOffByMarkupIsIgnored", u"<R><A b=\"1\"</R>", u"", u"R()"},
    {"CutOffEndTagIsIgnored", u"<R>t</R", u"", u""},
    {"EmptyNameClosesAtOnce", u"<R>< x=\"1\">t</R>", u"", u"R([x=1]()#TEXT't')"},
    {"EmptyTagNameClosesThatStartTag", u"<p>a<br>b<br/>c</p>", u"br",
     u"p(#TEXT'a'br()#TEXT'b'br()#TEXT'c')"},
    {"WithoutEmptyTagNameTheStartTagStaysOpen", u"<p>a<br>b</p>", u"", u""},
    {"MixedContentKeepsItsOrder", u"<P>one<b>two</b>three</P>", u"",
     u"P(#TEXT'one'b(#TEXT'two')#TEXT'three')"},
    {"CDataBecomesText", u"<D><![CDATA[<x>&amp;]]><![CDATA[ \r\n ]]></D>", u"",
     u"D(#TEXT'<x>&amp;')"},
    {"SplitCDataGivesBothParts", u"<D><![CDATA[ab]]]]><![CDATA[>c]]></D>", u"",
     u"D(#TEXT'ab]]'#TEXT'>c')"},
    {"TagNamesAreTrimmed", u"<\x01R\x7f>t</R>", u"", u"R\x7f(#TEXT't')"},
    {"LaterDuplicateAttributeWins", u"<R k=\"1\" a=\"2\" k=\"3\"/>", u"", u"R[a=2][k=3]()"},
    {"DocumentEndsAtTheFirstNul", std::u16string(u"<A/>\0<B/>", 9), u"", u"A()"},
    {"EmptyText", u"", u"", u""},
};

INSTANTIATE_TEST_SUITE_P(Cases, Parse, ::testing::ValuesIn(kParseCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.label); });

TEST(TXMLTagParser, CollectsRootsOverSeveralTextsUntilTaken)
{
    TXMLTagParser parser;
    parser.Parse(u"<A/><B>", u"");
    parser.Parse(u"</B><C/>", u""); // an element left open does not carry over
    parser.Parse(u"<D/>", u"");
    for (const char16_t* name : {u"A", u"C", u"D"}) {
        // Each root comes out detached, with no parent.
        const auto root = parser.TakeRoot();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->Name(), name);
        EXPECT_EQ(root->Parent(), nullptr);
    }
    EXPECT_EQ(parser.TakeRoot(), nullptr);
    // Left in the parser untaken, so the parser's destruction has to free it.
    parser.Parse(u"<left-for-the-destructor/>", u"");
}

TEST(TXMLTagParser, ReadsBackWhatTheTextFormWrote)
{
    TXMLTag root(u"GameDefinitionFile");
    root.SetAttribute(u"xmlns", u"urn:schemas-microsoft-com:GameDescription.v1");
    TXMLTag* game = root.AddChild(u"GameDefinition");
    game->SetAttribute(u"gameID", u"{6A1F3C52-0D5B-4E8A-9C11-2B7E4F0A9D33}");
    game->AddChildText(u"Name", u" Tom & Jerry's \"<Chase>\" \u00e9\u0416\U0001F3AE ");
    game->AddChildText(u"Description", u"line one\r\nline two\tend");
    // Text in this wrapper is stored as CDATA, which Describe shows as #CDATA.
    game->AddChildText(u"Notes", u"<![CDATA[<raw> & 'kept']]>");
    game->AddChild(u"Developers")
        ->AddChildText(u"Developer", u"A&B")
        ->SetAttribute(u"URI", u"http://x.example/?a=1&b='2'&c=\"3\"<>\t");
    game->AddChild(u"Version")->AddChild(u"VersionFile")->SetAttribute(u"path", u"g\u00e9.exe");

    // The reader does not keep the CDATA distinction.
    std::u16string expected = Describe(root);
    expected.replace(expected.find(u"#CDATA"), 6, u"#TEXT");
    // Each layout GetXML can write, with line breaks and indentation or with none, must read back
    // to the same tree, because whitespace-only text between elements is dropped.
    for (const auto& [lineBreak, level] : {std::pair{"\r\n", 0}, {"\n", 3}, {"", -1}}) {
        const std::u16string document =
            u"<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n" + root.GetXML(lineBreak, level);
        TXMLTagParser parser;
        parser.Parse(document, u"");
        const auto back = parser.TakeRoot();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(Describe(*back), expected) << lineBreak;
        EXPECT_EQ(parser.TakeRoot(), nullptr);
    }
}

TEST(TXMLTagParser, DeepNestingNeedsNoStack)
{
    // At 100000 nested elements, parsing, GetXML, the queries and the tree's destruction all have
    // to cope with the depth.
    constexpr int depth = 100000;
    std::u16string text;
    for (int i = 0; i < depth; ++i)
        text += u"<a>";
    text += u"<b k=\"v\">deep</b>";
    for (int i = 0; i < depth; ++i)
        text += u"</a>";

    TXMLTagParser parser;
    parser.Parse(text, u"");
    auto root = parser.TakeRoot();
    ASSERT_NE(root, nullptr);
    // With no line break and level -1, GetXML writes the tree back exactly as the input text.
    EXPECT_EQ(root->GetXML("", -1), text);
    EXPECT_EQ(root->GetPathValue(u"//b@k"), u"v");
    EXPECT_EQ(root->GetPathValue(u"//b"), u"deep");
    // //a matches the outermost a and does not look below a match, so there is one result.
    EXPECT_EQ(root->SelectTags(u"//a").Count(), 1);
    EXPECT_EQ(root->FindTags(u"b", true).Count(), 1);
    EXPECT_EQ(root->SelectTag(u"//nothing"), nullptr);
    // Frees the deep tree inside the test, so its destruction is covered too.
    root.reset();

    // Left open: destroyed at the end of the parse.
    parser.Parse(text.substr(0, text.size() - 4), u"");
    EXPECT_EQ(parser.TakeRoot(), nullptr);
}

// Starts with a byte order mark and ends with the root's end tag.
const char16_t kGdf[] =
    u"\uFEFF<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n"
    u"<GameDefinitionFile xmlns=\"urn:schemas-microsoft-com:GameDescription.v1\">\r\n"
    u"  <GameDefinition gameID=\"{6A1F3C52-0D5B-4E8A-9C11-2B7E4F0A9D33}\">\r\n"
    u"    <Name>Space &amp; Time</Name>\r\n"
    u"    <Genres>\r\n      <Genre>Action</Genre>\r\n    </Genres>\r\n"
    u"    <SavedGames path=\"C:\\Saves\"/>\r\n"
    u"    <Developers>\r\n      <Developer URI=\"http://a.example\">Studio</Developer>\r\n"
    u"    </Developers>\r\n"
    u"  </GameDefinition>\r\n"
    u"</GameDefinitionFile>";

// Runs the reads the details view makes; nothing may crash or read outside.
void ReadLikeTheDetailsView(std::u16string_view text)
{
    // The values are discarded; the calls only have to return.
    TXMLTagParser parser;
    parser.Parse(text, u"");
    while (auto root = parser.TakeRoot()) {
        for (const char16_t* path : {u"/GameDefinitionFile/GameDefinition/Name",
                                     u"/GameDefinitionFile/GameDefinition/Description",
                                     u"/GameDefinitionFile/GameDefinition/SavedGames@path"})
            root->GetPathValue(path);
        for (const char16_t* path : {u"/GameDefinitionFile/GameDefinition/Genres/Genre",
                                     u"/GameDefinitionFile/GameDefinition/Developers/Developer"}) {
            for (const TXMLTag* tag : root->SelectTags(path)) {
                tag->GetText();
                tag->GetAttribute(u"URI");
            }
        }
        root->GetXML("\r\n", 0);
    }
}

TEST(TXMLTagParser, EveryCutOfADocumentLosesTheRoot)
{
    const std::u16string document = kGdf;
    // The root's end tag ends the document, so every shorter prefix leaves the root open and must
    // give null.
    for (size_t length = 0; length < document.size(); ++length) {
        TXMLTagParser parser;
        parser.Parse(std::u16string_view(document).substr(0, length), u"");
        ASSERT_EQ(parser.TakeRoot(), nullptr) << length;
    }
    TXMLTagParser parser;
    parser.Parse(document, u"");
    const auto root = parser.TakeRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetPathValue(u"/GameDefinitionFile/GameDefinition/SavedGames@path"),
              u"C:\\Saves");
}

TEST(TXMLTagParser, SurvivesHostileInput)
{
    // A fixed seed makes every round repeat identically from run to run.
    std::mt19937 random(11);
    const std::u16string document = kGdf;
    for (int round = 0; round < 3000; ++round) {
        // Arbitrary bytes taken as UTF-8, as a stranger's file would arrive.
        std::string bytes(random() % 200, '\0');
        for (auto& b : bytes)
            b = static_cast<char>(random() % 4 == 0 ? "<>/=\"'&!?[]-"[random() % 12] : random());
        ReadLikeTheDetailsView(ludexa::Utf8ToUtf16(bytes));

        // A real document with a few code units changed, removed or repeated.
        std::u16string mutated = document;
        for (int edits = 1 + random() % 4; edits > 0; --edits) {
            // Safe from dividing by zero because mutated is never empty here: the check below
            // refills it.
            const size_t at = random() % mutated.size();
            switch (random() % 3) {
            case 0:
                mutated[at] = static_cast<char16_t>(random());
                break;
            case 1:
                mutated.erase(at, 1 + random() % 8);
                break;
            default:
                // Repeats up to 39 of the following code units in place; substr clips at the end
                // of the string.
                mutated.insert(at, mutated.substr(at, random() % 40));
                break;
            }
            // An erase can empty the string, which would make the modulo above divide by zero.
            if (mutated.empty())
                mutated = u"<";
        }
        ReadLikeTheDetailsView(mutated);
    }
}

} // namespace
