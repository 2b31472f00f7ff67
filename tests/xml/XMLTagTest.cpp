/*
 * Tests for the XML tree writer: building TXMLTag trees, rendering them with GetXML, escaping,
 * attribute order, copying subtrees and indexing child lists. The table-driven TextForm suite
 * builds a fresh tree for each row and compares GetXML's output, for a given line-break string and
 * starting level, against the exact expected text. The other tests check the helpers XMLEscape and
 * RepeatString, CDATA nodes, attribute storage and CopyFrom directly. The Describe helper turns a
 * tree into a compact one-line form so that whole structures can be compared at once. One test
 * uses a 100000-level chain to check that writing, copying and destroying a very deep tree all
 * succeed.
 */
#include "xml/XMLTag.h"

#include "TreeText.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace ludexa;

using ludexa::test::Describe;

namespace {

using TreeBuilder = std::function<std::unique_ptr<TXMLTag>()>;

// One row of the TextForm table: label becomes the gtest case name, build makes a new tree each
// run, and lineBreak and level are passed straight to GetXML.
struct TextFormCase {
    const char* label;
    TreeBuilder build;
    const char* lineBreak;
    int level;
    std::u16string expected;
};

// The tree the GDF builder makes for a game with every optional part.
std::unique_ptr<TXMLTag> GdfTree()
{
    // The attributes are set in the opposite order to how kGdfText shows them, because the writer
    // sorts names by code unit and "xmlns" sorts before "xmlns:baseTypes".
    auto root = std::make_unique<TXMLTag>(u"GameDefinitionFile");
    root->SetAttribute(u"xmlns:baseTypes", u"urn:schemas-microsoft-com:GamesExplorerBaseTypes.v1");
    root->SetAttribute(u"xmlns", u"urn:schemas-microsoft-com:GameDescription.v1");
    TXMLTag* game = root->AddChild(u"GameDefinition");
    game->SetAttribute(u"gameID", u"{6A1F3C52-0D5B-4E8A-9C11-2B7E4F0A9D33}");
    // These values carry &, ' and ", which the writer turns into &amp;, &apos; and &quot;.
    game->AddChildText(u"Name", u"Space & Time");
    game->AddChildText(u"Description", u"It's \"big\"");
    TXMLTag* genres = game->AddChild(u"Genres");
    genres->AddChildText(u"Genre", u"Action");
    genres->AddChildText(u"Genre", u"Puzzle");
    TXMLTag* developers = game->AddChild(u"Developers");
    // AddChildText returns the new child, so the URI attribute goes on Developer and not on
    // Developers.
    developers->AddChildText(u"Developer", u"Studio")
        ->SetAttribute(u"URI", u"http://a.example/?x=1&y=2");
    // VersionFile has neither text nor children, so it is written self-closing with its attribute.
    game->AddChild(u"Version")->AddChild(u"VersionFile")->SetAttribute(u"path", u"game.exe");
    return root;
}

// Indentation is two spaces per level. An element holding only text stays on one line, while an
// element with child elements puts each child and its own end tag on separate lines.
const std::u16string kGdfText =
    u"<GameDefinitionFile xmlns=\"urn:schemas-microsoft-com:GameDescription.v1\" "
    u"xmlns:baseTypes=\"urn:schemas-microsoft-com:GamesExplorerBaseTypes.v1\">\r\n"
    u"  <GameDefinition gameID=\"{6A1F3C52-0D5B-4E8A-9C11-2B7E4F0A9D33}\">\r\n"
    u"    <Name>Space &amp; Time</Name>\r\n"
    u"    <Description>It&apos;s &quot;big&quot;</Description>\r\n"
    u"    <Genres>\r\n"
    u"      <Genre>Action</Genre>\r\n"
    u"      <Genre>Puzzle</Genre>\r\n"
    u"    </Genres>\r\n"
    u"    <Developers>\r\n"
    u"      <Developer URI=\"http://a.example/?x=1&amp;y=2\">Studio</Developer>\r\n"
    u"    </Developers>\r\n"
    u"    <Version>\r\n"
    u"      <VersionFile path=\"game.exe\"/>\r\n"
    u"    </Version>\r\n"
    u"  </GameDefinition>\r\n"
    u"</GameDefinitionFile>";

class TextForm : public ::testing::TestWithParam<TextFormCase> {};

TEST_P(TextForm, IsWrittenExactly)
{
    const TextFormCase& c = GetParam();
    // Built inside the test, so no tree is shared between rows.
    const auto tree = c.build();
    EXPECT_EQ(tree->GetXML(c.lineBreak, c.level), c.expected);
}

const TextFormCase kTextFormCases[] = {
    {"WorkedExample",
     [] {
         auto doc = std::make_unique<TXMLTag>(u"Doc");
         // "b" is set first but written second, and the & in "x&y" is escaped inside the attribute
         // value.
         doc->SetAttribute(u"b", u"2");
         doc->SetAttribute(u"a", u"x&y");
         doc->AddChildText(u"Item", u"A<B");
         return doc;
     },
     "\r\n", 0, u"<Doc a=\"x&amp;y\" b=\"2\">\r\n  <Item>A&lt;B</Item>\r\n</Doc>"},
    {"GdfDocument", GdfTree, "\r\n", 0, kGdfText},
    {"EmptyElement", [] { return std::make_unique<TXMLTag>(u"E"); }, "\r\n", 0, u"<E/>"},
    {"EmptyElementWithAttributes",
     [] {
         auto e = std::make_unique<TXMLTag>(u"E");
         e->SetAttribute(u"k", u"v");
         return e;
     },
     "\r\n", 0, u"<E k=\"v\"/>"},
    {"EmptyTextIsAnEmptyPairOnOneLine",
     [] {
         auto r = std::make_unique<TXMLTag>(u"R");
         // Even empty text counts as content, so N is written as a start/end pair and not as <N/>.
         r->AddChildText(u"N", u"");
         return r;
     },
     "\r\n", 0, u"<R>\r\n  <N></N>\r\n</R>"},
    {"BlankOnlyChildGivesEmptyPair", [] { return std::make_unique<TXMLTag>(u"N", u" \t\r\n"); },
     "\r\n", 0, u"<N></N>"},
    {"BlankTextBetweenChildrenIsLeftOut",
     [] {
         auto r = std::make_unique<TXMLTag>(u"R");
         // Whitespace-only text between child elements is dropped; only the children are written,
         // each on its own indented line.
         r->AddText(u"\r\n  ");
         r->AddChild(u"A");
         r->AddText(u"\t");
         r->AddChild(u"B");
         return r;
     },
     "\r\n", 0, u"<R>\r\n  <A/>\r\n  <B/>\r\n</R>"},
    {"TextAfterAChildFollowsItsEndTag",
     [] {
         auto r = std::make_unique<TXMLTag>(u"P");
         // In mixed content, "one " stays on the start tag's line, the child starts a new indented
         // line, and " three" follows the child's end tag on that same line.
         r->AddText(u"one ");
         r->AddChildText(u"b", u"two");
         r->AddText(u" three");
         return r;
     },
     "\r\n", 0, u"<P>one \r\n  <b>two</b> three\r\n</P>"},
    {"ApostropheAndQuoteInTextAreEscaped",
     [] { return std::make_unique<TXMLTag>(u"T", u"'\"&<>"); }, "\r\n", 0,
     u"<T>&apos;&quot;&amp;&lt;&gt;</T>"},
    {"ControlsAndLineBreaksStayAsTheyAre",
     [] {
         // Only the five special characters are escaped, so the tab, line breaks and control
         // character pass through unchanged in both the text and the attribute.
         auto t = std::make_unique<TXMLTag>(u"T", u"a\r\nb\x01");
         t->SetAttribute(u"v", u"\t\n");
         return t;
     },
     "\r\n", 0, u"<T v=\"\t\n\">a\r\nb\x01</T>"},
    {"CDataStartsAndEndsOnItsOwnLines",
     [] {
         auto r = std::make_unique<TXMLTag>(u"R");
         // Text wrapped in CDATA markers becomes a section that is written unescaped on its own
         // line, one level deeper than its element.
         r->AddChildText(u"D", u"<![CDATA[<b>&</b>]]>");
         return r;
     },
     "\r\n", 0, u"<R>\r\n  <D>\r\n    <![CDATA[<b>&</b>]]>\r\n  </D>\r\n</R>"},
    {"CDataEndMarkerInsideDataIsSplit",
     [] { return std::make_unique<TXMLTag>(u"D", u"<![CDATA[a]]>b]]>c"); }, "\r\n", 0,
     u"<D>\r\n  <![CDATA[ab]]]]><![CDATA[>c]]>\r\n</D>"},
    {"NegativeLevelAndNoLineBreakGiveOneLine", GdfTree, "", -1,
     u"<GameDefinitionFile xmlns=\"urn:schemas-microsoft-com:GameDescription.v1\" "
     u"xmlns:baseTypes=\"urn:schemas-microsoft-com:GamesExplorerBaseTypes.v1\">"
     u"<GameDefinition gameID=\"{6A1F3C52-0D5B-4E8A-9C11-2B7E4F0A9D33}\">"
     u"<Name>Space &amp; Time</Name><Description>It&apos;s &quot;big&quot;</Description>"
     u"<Genres><Genre>Action</Genre><Genre>Puzzle</Genre></Genres>"
     u"<Developers><Developer URI=\"http://a.example/?x=1&amp;y=2\">Studio</Developer></Developers>"
     u"<Version><VersionFile path=\"game.exe\"/></Version></GameDefinition></GameDefinitionFile>"},
    {"StartingLevelIndentsEveryLine",
     [] {
         // With level 2 and "\n", R is indented by four spaces and C by six.
         auto r = std::make_unique<TXMLTag>(u"R");
         r->AddChild(u"C");
         return r;
     },
     "\n", 2, u"    <R>\n      <C/>\n    </R>"},
    {"NamesAreNotEscaped", [] { return std::make_unique<TXMLTag>(u"a&b"); }, "\r\n", 0, u"<a&b/>"},
};

// The label becomes the test name, so each label must be a valid gtest name.
INSTANTIATE_TEST_SUITE_P(Cases, TextForm, ::testing::ValuesIn(kTextFormCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.label); });

// Plain text at level 1 gets two spaces of indent, is escaped and ends with a line break. Blank
// plain text writes nothing. A section is indented but has no trailing break, and level -1 drops
// the indent.
TEST(CDataTextForm, DependsOnNameAndBlankness)
{
    struct Case {
        std::u16string text;
        int level;
        std::u16string expected;
    } cases[] = {
        {u"a&b", 1, u"  a&amp;b\r\n"},
        {u" \r\n\t", 1, u""},
        {u"<![CDATA[x&y]]>", 1, u"  <![CDATA[x&y]]>"},
        {u"<![CDATA[ ]]>", -1, u"<![CDATA[ ]]>"}, // a section is written even when blank
    };
    for (const auto& c : cases)
        EXPECT_EQ(TXMLCData(c.text).GetXML("\r\n", c.level), c.expected);
    // A bare base node renders as empty text.
    EXPECT_EQ(TXMLNode().GetXML("\r\n", 0), u"");
}

// The constructor removes the first start marker, matched case-insensitively, and the first "]]>",
// wherever each appears. The name becomes #CDATA only when a start marker was found; an incomplete
// "<![CDATA" stays as #TEXT. NodeType is CDataNode in every case.
TEST(CDataSetText, RemovesTheMarkersAndMarksTheNode)
{
    struct Case {
        std::u16string raw;
        std::u16string text;
        std::u16string name;
    } cases[] = {
        {u"plain ]]> text", u"plain ]]> text", u"#TEXT"},
        {u"<![CDATA[x]]>", u"x", u"#CDATA"},
        {u"a<![cdata[b]]>c", u"abc", u"#CDATA"},
        {u"<![CdAtA[no end", u"no end", u"#CDATA"},
        {u"x]]>y<![CDATA[z", u"xyz", u"#CDATA"}, // the first "]]>" anywhere goes
        {u"<![CDATA[a]]>b]]>", u"ab]]>", u"#CDATA"},
        {u"<![CDATA", u"<![CDATA", u"#TEXT"},
    };
    for (const auto& c : cases) {
        TXMLCData node(c.raw);
        EXPECT_EQ(node.Text(), c.text);
        EXPECT_EQ(node.Name(), c.name);
        EXPECT_EQ(node.NodeType(), TXMLNode::CDataNode);
    }
}

// The two flags control escaping of ' and " only. & is always escaped, even when it already begins
// an entity, as "&amp;" becoming "&amp;amp;" shows. Controls and non-ASCII characters are kept.
TEST(XMLEscape, ReplacesOnlyTheFiveCharacters)
{
    struct Case {
        std::u16string text;
        bool apostrophe;
        bool quote;
        std::u16string expected;
    } cases[] = {
        {u"", true, true, u""},
        {u"plain text", true, true, u"plain text"},
        {u"a&b<c>d'e\"f", true, true, u"a&amp;b&lt;c&gt;d&apos;e&quot;f"},
        {u"'\"", false, true, u"'&quot;"},
        {u"'\"", true, false, u"&apos;\""},
        {u"&amp;", true, true, u"&amp;amp;"},
        {u"\t\r\n\x7f\u00e9", true, true, u"\t\r\n\x7f\u00e9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XMLEscape(c.text, c.apostrophe, c.quote), c.expected);
}

// Zero, a negative count or an empty unit all give an empty result.
TEST(RepeatString, RepeatsOrGivesNothing)
{
    EXPECT_EQ(RepeatString(u"  ", 3), u"      ");
    EXPECT_EQ(RepeatString(u"ab", 1), u"ab");
    EXPECT_EQ(RepeatString(u"ab", 0), u"");
    EXPECT_EQ(RepeatString(u"ab", -4), u"");
    EXPECT_EQ(RepeatString(u"", 5), u"");
}

// Returns the names in the order the tag stores them.
std::vector<std::u16string> AttributeNames(const TXMLTag& tag)
{
    std::vector<std::u16string> names;
    for (const auto& a : tag.Attributes())
        names.push_back(a.name);
    return names;
}

// Ordering compares UTF-16 code units, so 'B'(0x42) < 'Z'(0x5A) < '_'(0x5F) < 'a'(0x61). U+1F3AE,
// stored as a surrogate pair starting 0xD83C, sorts before U+FF21 even though its code point is
// higher. An empty name sorts first.
TEST(Attributes, AreKeptSortedByCodeUnit)
{
    struct Case {
        std::vector<std::u16string> setOrder;
        std::vector<std::u16string> sorted;
    } cases[] = {
        {{u"xmlns:baseTypes", u"xmlns"}, {u"xmlns", u"xmlns:baseTypes"}},
        {{u"b", u"a", u"c"}, {u"a", u"b", u"c"}},
        {{u"a", u"B", u"_", u"Z"}, {u"B", u"Z", u"_", u"a"}}, // ordinal, case-sensitive
        {{u"\u00e9", u"z", u"\U0001F3AE", u"\uFF21"}, {u"z", u"\u00e9", u"\U0001F3AE", u"\uFF21"}},
        {{u"", u"a"}, {u"", u"a"}},
    };
    for (const auto& c : cases) {
        TXMLTag tag(u"E");
        for (const auto& name : c.setOrder)
            tag.SetAttribute(name, u"v");
        EXPECT_EQ(AttributeNames(tag), c.sorted);
    }
}

// Re-setting "b" keeps a single entry in sorted position. Lookups are case-sensitive, and a
// missing name gives an empty value from GetAttribute and nullptr from FindAttribute.
TEST(Attributes, SettingAnExistingNameReplacesItsValueInPlace)
{
    TXMLTag tag(u"E");
    tag.SetAttribute(u"b", u"1");
    tag.SetAttribute(u"a", u"2");
    tag.SetAttribute(u"c", u"3");
    tag.SetAttribute(u"b", u"new");
    EXPECT_EQ(AttributeNames(tag), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    EXPECT_EQ(tag.GetAttribute(u"b"), u"new");
    EXPECT_EQ(tag.GetAttribute(u"a"), u"2");
    EXPECT_EQ(tag.GetAttribute(u"B"), u"");
    EXPECT_EQ(tag.GetAttribute(u"missing"), u"");
    EXPECT_EQ(tag.FindAttribute(u"missing"), nullptr);
}

TEST(Attributes, BulkSettingEqualsSettingOneByOne)
{
    // The fixed seed makes every run identical. Names come from only five letters, so duplicates
    // are common, and each value is unique to its position. Matching output therefore shows that
    // SetAttributes resolves duplicates the same way as repeated SetAttribute calls.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<TXMLAttribute> entries;
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            entries.push_back({std::u16string(1, static_cast<char16_t>(u'a' + random() % 5)),
                               std::u16string(1, static_cast<char16_t>(u'0' + i))});
        }
        TXMLTag oneByOne(u"E");
        for (const auto& e : entries)
            oneByOne.SetAttribute(e.name, e.value);
        TXMLTag bulk(u"E");
        bulk.SetAttributes(entries);
        EXPECT_EQ(bulk.GetXML("", -1), oneByOne.GetXML("", -1));
    }
}

// Copying makes new child objects whose Parent is the copy, while the copy itself has no parent. A
// CDATA child comes across as a plain #TEXT node with the markers stripped.
TEST(CopyFrom, CopiesTheWholeSubtree)
{
    auto source = std::make_unique<TXMLTag>(u"S");
    source->SetAttribute(u"k", u"v");
    source->AddText(u"<![CDATA[raw]]>");
    source->AddChildText(u"C", u"text")->SetAttribute(u"n", u"1");

    TXMLTag copy(source.get());
    EXPECT_EQ(Describe(copy), u"S[k=v](#TEXT'raw'C[n=1](#TEXT'text'))"); // CDATA becomes text
    const TXMLTag* child = copy.ChildTags().Tags(0);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->Parent(), &copy);
    EXPECT_NE(child, source->ChildTags().Tags(0));
    EXPECT_EQ(copy.Parent(), nullptr);

    // Copying from a null pointer gives an empty, nameless tag.
    EXPECT_EQ(Describe(TXMLTag(static_cast<const TXMLTag*>(nullptr))), u"()");
}

// CopyFrom takes the source's name, overwrites attributes with matching names, keeps the other
// attributes, and appends the source's children after the existing ones.
TEST(CopyFrom, MergesIntoAnElementThatHasContent)
{
    TXMLTag target(u"T");
    target.SetAttribute(u"a", u"old");
    target.SetAttribute(u"z", u"kept");
    target.AddChild(u"Old");
    TXMLTag source(u"S");
    source.SetAttribute(u"a", u"new");
    source.AddChild(u"New");
    target.CopyFrom(source);
    EXPECT_EQ(Describe(target), u"S[a=new][z=kept](Old()New())");
}

// Copying an ancestor into its descendant copies the ancestor as it stood before the copy began. B
// keeps its text 'x', takes the name R, and gains a single copy of A(B('x')), so the tree does not
// grow without end.
TEST(CopyFrom, ASourceInsideTheSameTreeIsCopiedAsItWas)
{
    TXMLTag root(u"R");
    TXMLTag* a = root.AddChild(u"A");
    TXMLTag* b = a->AddChildText(u"B", u"x");
    b->CopyFrom(root); // an ancestor
    EXPECT_EQ(Describe(root), u"R(A(R(#TEXT'x'A(B(#TEXT'x')))))");
    EXPECT_EQ(b->ChildTags().Tags(0)->Parent(), b);
    // A self-copy likewise appends exactly one duplicate of a's earlier children.
    a->CopyFrom(*a); // itself
    EXPECT_EQ(Describe(*a), u"A(R(#TEXT'x'A(B(#TEXT'x')))R(#TEXT'x'A(B(#TEXT'x'))))");
}

// ChildTags counts only element children, while Children also counts text. Any index outside the
// list, including a negative one, gives nullptr.
TEST(Lists, IndexesOutsideGiveNone)
{
    TXMLTag root(u"R");
    root.AddChild(u"A");
    root.AddText(u"t");
    const TXMLTagList tags = root.ChildTags();
    EXPECT_EQ(tags.Count(), 1);
    EXPECT_NE(tags.Tags(0), nullptr);
    for (std::ptrdiff_t index : {-1, 1, 100})
        EXPECT_EQ(tags.Tags(index), nullptr);
    EXPECT_EQ(root.Children().Count(), 2);
    EXPECT_TRUE(root.Children().Items(0)->IsTag());
    EXPECT_FALSE(root.Children().Items(1)->IsTag());
    EXPECT_EQ(root.Children().Items(2), nullptr);
    EXPECT_EQ(root.Children().Items(-1), nullptr);
}

TEST(DeepTree, IsWrittenCopiedAndDestroyedWithoutRecursion)
{
    constexpr int depth = 100000;
    auto root = std::make_unique<TXMLTag>(u"d");
    TXMLTag* tip = root.get();
    for (int i = 1; i < depth; ++i)
        tip = tip->AddChild(u"d");
    tip->AddText(u"x");

    const std::u16string text = root->GetXML("", -1);
    // Each level adds 3 units for "<d>" and 4 for "</d>", plus one for "x": 7 × 100000 + 1 =
    // 700001.
    EXPECT_EQ(text.size(), static_cast<size_t>(7 * depth + 1)); // "<d>" and "</d>" per level, "x"
    EXPECT_TRUE(text.starts_with(u"<d><d>"));
    EXPECT_NE(text.find(u"<d>x</d></d>"), std::u16string::npos);

    auto copy = std::make_unique<TXMLTag>(root.get());
    EXPECT_EQ(copy->GetXML("", -1), text);
    // Releasing both deep chains checks that destruction also completes at this depth.
    copy.reset();
    root.reset();
}

} // namespace
