/*
 * Checks the text helpers, GUID helpers and OS error messages. It covers UTF-8 and UTF-16
 * conversion in both directions, including how malformed input is replaced, and upper-casing and
 * case-blind comparison beyond ASCII. It also covers GUID parsing, printing and byte round trips,
 * the version bits of new GUIDs, and the message text an OS error code produces.
 */
#include "platform/text/Text.h"
#include "platform/errors/Errors.h"
#include "platform/guid/Guid.h"

#include <gtest/gtest.h>

using namespace ludexa;

TEST(Text, Utf8RoundTripsThroughUtf16)
{
    const std::string samples[] = {"", "GDF", "Привет", "日本語", "emoji \xF0\x9F\x8E\xAE"};
    for (const auto& s : samples)
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x8E\xAE").size(), 2u); // a surrogate pair
}

TEST(Text, MalformedInputIsReplaced)
{
    struct Case {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"a\xFF"
         "b",
         u"a\uFFFDb"},
        {"\xC0\x80", u"\uFFFD\uFFFD"}, // overlong NUL
        {"\xE2\x82", u"\uFFFD"},       // truncated sequence
        {"\xED\xA0\x80", u"\uFFFD"},   // encoded surrogate
    };
    // Each bad byte of the overlong pair yields its own U+FFFD, while the truncated sequence and
    // the encoded surrogate each collapse to a single U+FFFD.
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
    // In the other direction a lone high or low surrogate becomes a plain '?' rather than U+FFFD,
    // and the characters around it are kept.
    EXPECT_EQ(Utf16ToUtf8(u"x\xD800y"), "x?y");
    EXPECT_EQ(Utf16ToUtf8(u"\xDC00"), "?");
}

TEST(Text, UpperCaseCoversLatinAndCyrillic)
{
    EXPECT_EQ(UpperCase(u"__gdf_xml"), u"__GDF_XML");
    EXPECT_EQ(UpperCase(u"привет ёж"), u"ПРИВЕТ ЁЖ");
    // ß has no one-character upper-case form and is left as it is, while é and ÿ map to É and Ÿ.
    EXPECT_EQ(UpperCase(u"éßÿ"), u"ÉßŸ");
    EXPECT_TRUE(SameTextIgnoringCase(std::string("Game.DLL"), std::string("game.dll")));
    EXPECT_FALSE(SameTextIgnoringCase(std::string("game.dll"), std::string("game.dl")));
}

TEST(Guid, TextFormIsBracedUpperCase)
{
    const auto g = GuidFromString("{ed228fdf-9ea8-4870-83b1-96b02cfe0d52}");
    ASSERT_TRUE(g);
    EXPECT_EQ(GuidToString(*g), "{ED228FDF-9EA8-4870-83B1-96B02CFE0D52}");
    EXPECT_EQ(GuidFromBytes(GuidToBytes(*g).data()), *g);
    // Rejected forms are: empty, without braces, one digit short, a non-hex digit, a wrong
    // separator, and a leading space.
    for (const char* bad :
         {"", "ED228FDF-9EA8-4870-83B1-96B02CFE0D52", "{ED228FDF-9EA8-4870-83B1-96B02CFE0D5}",
          "{ED228FDF-9EA8-4870-83B1-96B02CFE0D5G}", "{ED228FDF+9EA8-4870-83B1-96B02CFE0D52}",
          " {ED228FDF-9EA8-4870-83B1-96B02CFE0D52}"})
        EXPECT_FALSE(GuidFromString(bad)) << bad;
}

TEST(Guid, NewGuidsAreVersion4AndDistinct)
{
    const Guid a = NewGuid(), b = NewGuid();
    EXPECT_NE(a, b);
    // The top four bits of Data3 carry the version, 4 for random GUIDs, and the top two bits of
    // Data4[0] carry the variant, binary 10 as RFC 4122 specifies.
    EXPECT_EQ(a.Data3 >> 12, 4);
    EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);
    EXPECT_TRUE(IsGuidText(GuidToString(a)));
}

TEST(Errors, OSErrorMessageCarriesCodeAndSystemText)
{
    const EOSError e(193);
    EXPECT_EQ(e.ErrorCode(), 193);
    // The %1 insert in the system text for code 193 is kept literally, not filled in.
    EXPECT_STREQ(e.what(), "System Error.  Code: 193.\n%1 is not a valid Win32 application.");
    EXPECT_STREQ(EOSError(2).what(),
                 "System Error.  Code: 2.\nThe system cannot find the file specified.");
    EXPECT_STREQ(EOSError(1813).what(), "System Error.  Code: 1813.\nThe specified resource type "
                                        "cannot be found in the image file.");
}
