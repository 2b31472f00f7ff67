/*
 * Tests the lenient XML tokenizer and the entity decoder. Tokens drives XmlTokenizer::Next to the
 * end of a document and joins each token into a short string, so that each case can be checked
 * against one expected line. The cases cover every token kind, loose attribute syntax, markup cut
 * off by the end of input or by a new '<', and which character references get decoded. A seeded
 * random test checks that the token count never exceeds the input length, so each call to Next
 * must move forward.
 */
#include "platform/xml/XmlTokenizer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace ludexa;

namespace {

// Tokens joined by "|": markup in its own short form, texts after a prefix.
std::u16string Tokens(std::u16string_view document)
{
    std::u16string out;
    XmlTokenizer tokenizer(document);
    XmlToken token;
    // One token object is reused; Next refills it and returns false at the end of input.
    while (tokenizer.Next(token)) {
        if (!out.empty())
            out += u"|";
        std::u16string attributes;
        for (const auto& a : token.attributes)
            attributes += u" " + a.name + u"=" + a.value;
        switch (token.kind) {
        case XmlTokenKind::Declaration:
            out += u"decl:" + token.text;
            break;
        case XmlTokenKind::Comment:
            out += u"comment:" + token.text;
            break;
        case XmlTokenKind::ProcessingInstruction:
            out += u"pi:" + token.name + u":" + token.text;
            break;
        case XmlTokenKind::DocumentType:
            out += u"doctype:" + token.text;
            break;
        case XmlTokenKind::StartTag:
            // A start tag whose '>' was never reached has closed false and is shown ending in
            // "...".
            out += u"<" + token.name + attributes + (token.closed ? u">" : u"...");
            break;
        case XmlTokenKind::EmptyElementTag:
            out += u"<" + token.name + attributes + u"/>";
            break;
        case XmlTokenKind::EndTag:
            out += u"</" + token.name + (token.closed ? u">" : u"");
            break;
        case XmlTokenKind::Text:
            out += u"text:" + token.text;
            break;
        case XmlTokenKind::CData:
            out += u"cdata:" + token.text;
            break;
        }
    }
    return out;
}

struct TokenCase {
    std::u16string document;
    std::u16string tokens;
};

TEST(XmlTokenizer, DeliversEveryTokenKind)
{
    // Declaration, comment and processing-instruction texts exclude their markers. DOCTYPE keeps
    // its internal subset, including any '>' inside quotes or comments. "<c/ >" is not
    // empty-element syntax, "<d/e>" reads e as a valueless attribute, and "< x>" and "</>" give
    // empty tag names.
    const TokenCase cases[] = {
        {u"<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n"
         u"<!DOCTYPE g [<!ENTITY e \"x>y\"><!-- ] > -->]>"
         u"<!-- c > --><?pi data?><g a=\"1\" b='2'>t<![CDATA[<&amp;>]]></g>",
         u"decl:version=\"1.0\" encoding=\"utf-16\"|text:\r\n"
         u"|doctype:DOCTYPE g [<!ENTITY e \"x>y\"><!-- ] > -->]|comment: c > |pi:pi:data"
         u"|<g a=1 b=2>|text:t|cdata:<&amp;>|</g>"},
        {u"<a/><b x=\"1\"/><c/ >", u"<a/>|<b x=1/>|<c>"},
        {u"<a\tb=\"1\"><c\r\n/><d/e>", u"<a b=1>|<c/>|<d e=>"},
        {u"<a>x<!--c-->y</a >", u"<a>|text:x|comment:c|text:y|</a>"},
        {u"<a> \r\n\t</a>", u"<a>|text: \r\n\t|</a>"},
        {u"<!ELEMENT a ANY><?xml-stylesheet href=\"s\"?>",
         u"doctype:ELEMENT a ANY|pi:xml-stylesheet:href=\"s\""},
        {u"< x>text</>", u"< x=>|text:text|</>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tokens(c.document), c.tokens);
}

TEST(XmlTokenizer, ReadsAttributesLeniently)
{
    // Spaces may surround '='. An unquoted value ends at whitespace or before "/>", and a name
    // without a value gets an empty one. A '>' inside quotes does not end the tag, repeated names
    // are all kept, and unknown references stay as they are.
    const TokenCase cases[] = {
        {u"<a x = \"1\" y='q\"q' z=bare w v=\"a>b\">", u"<a x=1 y=q\"q z=bare w= v=a>b>"},
        {u"<a k=\"1\" k=\"2\">", u"<a k=1 k=2>"},
        {u"<a v=\"&lt;&amp;&#65;&#x42;&bogus;\">", u"<a v=<&AB&bogus;>"},
        {u"<a =\"x\" b=\"y\">", u"<a b=y>"}, // a nameless attribute is dropped
        {u"<a v=x/>", u"<a v=x/>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tokens(c.document), c.tokens);
}

TEST(XmlTokenizer, MarksMarkupCutOffByTheEnd)
{
    // A new '<' ends an open tag as unclosed and starts the next token. A quoted value that is
    // never closed runs to the end of input, as does an unterminated comment or CDATA section. An
    // unclosed '[' keeps DOCTYPE's text running to the end.
    const TokenCase cases[] = {
        {u"<a b=\"1\"", u"<a b=1..."},
        {u"<a b=\"1", u"<a b=1..."},
        {u"<", u"<..."},
        {u"<a>t</a", u"<a>|text:t|</a"},
        {u"<a b=\"1\"<c x=y<d/></e <f>", u"<a b=1...|<c x=y...|<d/>|</e|<f>"},
        {u"<<a>", u"<...|<a>"},
        {u"<!-- open", u"comment: open"},
        {u"<![CDATA[open", u"cdata:open"},
        {u"<!DOCTYPE [ >", u"doctype:DOCTYPE [ >"},
        {u"<?pi", u"pi:pi:"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tokens(c.document), c.tokens);
}

TEST(XmlDecoding, ReplacesOnlyWellFormedReferences)
{
    // Named references and decimal or lowercase-x hex references are decoded, with leading zeros
    // allowed and astral code points written as surrogate pairs. Uppercase X, zero, surrogate
    // values, values above 0x10FFFF, overflowing digits, and references missing digits or ';' are
    // all left untouched.
    const TokenCase cases[] = {
        {u"&amp;&lt;&gt;&apos;&quot;", u"&<>'\""},
        {u"&#65;&#x41;&#x6a;&#0000065;", u"AAjA"},
        {u"&#x1F3AE;&#1114111;", u"\U0001F3AE\U0010FFFF"},
        {u"&#X41;&#0;&#xD800;&#x110000;&#99999999999999999999;",
         u"&#X41;&#0;&#xD800;&#x110000;&#99999999999999999999;"},
        {u"&#;&#x;&#65&amp&unknown;& &", u"&#;&#x;&#65&amp&unknown;& &"},
        {u"&&amp;;", u"&&;"},
        {u"plain", u"plain"},
    };
    for (const auto& c : cases) {
        std::u16string out;
        AppendXmlDecoded(out, c.document);
        EXPECT_EQ(out, c.tokens);
    }
}

TEST(XmlTokenizer, EveryCallMovesForwardOnArbitraryInput)
{
    // The alphabet mixes markup characters with NUL and a lone high surrogate. The fixed seed
    // makes runs repeatable, and documents are up to 47 units long.
    const std::u16string alphabet =
        std::u16string(u"<>/!?-[]CDATAxml\"'=&;# \r\n") + char16_t(0) + char16_t(0xD800);
    std::mt19937 random(3);
    for (int round = 0; round < 20000; ++round) {
        std::u16string document(random() % 48, u' ');
        for (auto& c : document)
            c = alphabet[random() % alphabet.size()];
        XmlTokenizer tokenizer(document);
        XmlToken token;
        size_t count = 0;
        while (tokenizer.Next(token))
            ASSERT_LE(++count, document.size()) << round;
    }
}

} // namespace
