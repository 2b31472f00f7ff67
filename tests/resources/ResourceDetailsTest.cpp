/*
 * Tests how TResourceDetails::MakeDetails picks an item class for a resource through the registry
 * of details classes and their static tests. Three test-only classes join the registry through
 * ScopedRegistration. It registers a class on construction and unregisters it on destruction, so
 * the global registry is restored after each test, even when an ASSERT returns early. The
 * parameterised cases show that a class whose base type name equals the resource type wins over
 * content, and that the raw-data test looks only at the name. They also show that content tests
 * see the caller's whole buffer, and that the text classes and plain TResourceDetails serve as
 * fallbacks. Further tests pin the limits of text detection, numeric name parsing and the mapping
 * from language to code page.
 */
#include "resources/ResourceDetails.h"
#include "resources/NTModule.h"

#include "platform/errors/Errors.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

using namespace ludexa;

namespace {

// Views the string's own storage without copying, so the string must outlive the span. A temporary
// such as Bytes("xSIG") lives until the end of the full expression, which covers the call it is
// passed to.
std::span<const uint8_t> Bytes(const std::string& s)
{
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Item classes of the tests' own, registered only while a test needs them.
class TRawAcceptingDetails : public TResourceDetails {
  public:
    static constexpr const char* kClassName = "TRawAcceptingDetails";
    using TResourceDetails::TResourceDetails;
    const char* ClassName() const override { return kClassName; }
    // Type "10" together with AcceptsRawData lets the raw-data path be tested. Only the name
    // decides, and the bytes are ignored.
    static std::string BaseTypeName() { return "10"; }
    static bool AcceptsRawData(const std::string& name, size_t, std::span<const uint8_t>)
    {
        return name == "MINE";
    }
};

// Recognises "SIG" at offsets 1 to 3 of the buffer, whatever the size.
class TSignatureDetails : public TResourceDetails {
  public:
    static constexpr const char* kClassName = "TSignatureDetails";
    using TResourceDetails::TResourceDetails;
    const char* ClassName() const override { return kClassName; }
    static std::string BaseTypeName() { return "SIG"; }
    // Ignores the size argument and reads the span itself. That is why the size-3 case with a
    // four-byte buffer is still accepted, while the three-byte buffer in
    // ContentTestsNeverReadPastTheBuffer is not.
    static bool AcceptsData(size_t, std::span<const uint8_t> b)
    {
        return b.size() >= 4 && b[1] == 'S' && b[2] == 'I' && b[3] == 'G';
    }
};

class TThrowingDetails : public TResourceDetails {
  public:
    static constexpr const char* kClassName = "TThrowingDetails";
    using TResourceDetails::TResourceDetails;
    const char* ClassName() const override { return kClassName; }
    static std::string BaseTypeName() { return "BOOM"; }
    // Throws from the content test so that MakeDetails' handling of a failing class test can be
    // checked.
    static bool AcceptsData(size_t, std::span<const uint8_t>) { throw std::runtime_error("test"); }
};

class ScopedRegistration {
  public:
    explicit ScopedRegistration(const TResourceDetailsClass& cls) : cls_(cls)
    {
        RegisterDetailsClass(cls);
    }
    // Members are destroyed in reverse order, so with raw registered before sig, sig is removed
    // first. UnregisterDetailsClass removes every occurrence of the class, as the Registry test
    // shows.
    ~ScopedRegistration() { UnregisterDetailsClass(cls_); }

  private:
    // Holds a reference. DetailsClass<T>() hands back the same object on every call, since the
    // Registry test compares its address across calls.
    const TResourceDetailsClass& cls_;
};

// One MakeDetails call: the resource's type and name, the buffer handed over, the size claimed,
// the expected class name and the bytes expected to be kept. The size may be smaller than the
// buffer, and then only the first size bytes are kept.
struct MakeCase {
    const char* label;
    std::string type;
    std::string name;
    std::string buffer;
    size_t size;
    std::string expectedClass;
    std::string expectedData;
};

// Lets gtest print a case by its label instead of dumping its fields.
void PrintTo(const MakeCase& c, std::ostream* os)
{
    *os << c.label;
}

class MakeDetailsTest : public ::testing::TestWithParam<MakeCase> {};

TEST_P(MakeDetailsTest, ChoosesTheClass)
{
    ScopedRegistration raw(DetailsClass<TRawAcceptingDetails>());
    ScopedRegistration sig(DetailsClass<TSignatureDetails>());
    const MakeCase& c = GetParam();
    TNTModule module;
    // Language 1033 is why CodePage is expected to be 1252 below. The module is passed to the
    // item, but the item is never appended to it.
    auto item =
        TResourceDetails::MakeDetails(&module, 1033, c.name, c.type, c.size, Bytes(c.buffer));
    ASSERT_TRUE(item);
    EXPECT_STREQ(item->ClassName(), c.expectedClass.c_str());
    EXPECT_EQ(std::string(item->Data.Bytes().begin(), item->Data.Bytes().end()), c.expectedData);
    EXPECT_EQ(item->ResType, c.type);
    EXPECT_EQ(item->ResName, c.name);
    EXPECT_EQ(item->CodePage, 1252);
    EXPECT_EQ(module.ItemCount(), 0); // not added to the module
}

// In "sizeSteersContent", only "1SI" is kept from the four-byte buffer, yet TSignatureDetails is
// still picked because its test sees all four bytes. "nothingAccepts" keeps one byte of four and
// ends at plain TResourceDetails, because 0x80 fails the text tests. "rawDataRefusedFallsThrough"
// shows that a refused raw test leads on to the text classes. An empty resource is not ANSI text,
// since that test rejects zero bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakeDetailsTest,
    ::testing::Values(
        MakeCase{"ansi", "DATA", "X", "A", 1, "TAnsiResourceDetails", "A"},
        MakeCase{"sizeSteersContent", "DATA", "X", "1SIG", 3, "TSignatureDetails", "1SI"},
        MakeCase{"typeWinsOverContent", "SIG", "X", "plain text", 10, "TSignatureDetails",
                 "plain text"},
        MakeCase{"unicodeSixBytes", "DATA", "X", std::string("a\0b\0c\0", 6), 6,
                 "TUnicodeResourceDetails", std::string("a\0b\0c\0", 6)},
        MakeCase{"fiveBytesNeverUnicode", "DATA", "X", std::string("\x80\0b\0c", 5), 5,
                 "TResourceDetails", std::string("\x80\0b\0c", 5)},
        MakeCase{"nothingAccepts", "DATA", "X", std::string("\x80\0\0\0", 4), 1, "TResourceDetails",
                 "\x80"},
        MakeCase{"rawDataAccepted", "10", "MINE", std::string("\x01\x02", 2), 2,
                 "TRawAcceptingDetails", "\x01\x02"},
        MakeCase{"rawDataRefusedFallsThrough", "10", "OTHER", "text", 4, "TAnsiResourceDetails",
                 "text"},
        MakeCase{"emptyTypeUsesContent", "", "X", "xSIG", 4, "TSignatureDetails", "xSIG"},
        MakeCase{"emptyResource", "DATA", "X", "", 0, "TResourceDetails", ""}),
    [](const auto& p) { return std::string(p.param.label); });

// With size 3 over a three-byte buffer, the signature test sees b.size() == 3 and refuses, and the
// ANSI test accepts. Size 4 over the same buffer claims more bytes than exist, and MakeDetails
// throws ludexa::Exception.
TEST(MakeDetails, ContentTestsNeverReadPastTheBuffer)
{
    ScopedRegistration sig(DetailsClass<TSignatureDetails>());
    // Three bytes "xSI" with nothing after them: the signature test must not
    // look at a fourth byte.
    const std::string three = "xSI";
    auto item = TResourceDetails::MakeDetails(nullptr, 0, "X", "DATA", 3, Bytes(three));
    EXPECT_STREQ(item->ClassName(), "TAnsiResourceDetails");
    EXPECT_THROW(TResourceDetails::MakeDetails(nullptr, 0, "X", "DATA", 4, Bytes(three)),
                 ludexa::Exception);
}

TEST(MakeDetails, AFailingClassTestIsSwallowed)
{
    // Registered ahead of the signature class, whose test would otherwise accept "xSIG".
    ScopedRegistration boom(DetailsClass<TThrowingDetails>());
    ScopedRegistration sig(DetailsClass<TSignatureDetails>());
    auto item = TResourceDetails::MakeDetails(nullptr, 0, "X", "DATA", 4, Bytes("xSIG"));
    // The throwing test ends the content pass; the text fallback decides.
    EXPECT_STREQ(item->ClassName(), "TAnsiResourceDetails");
}

// Compares against a snapshot rather than an empty registry, so built-in registrations do not
// matter. Registering the same class twice keeps both entries in their places, and a single
// unregister call removes both.
TEST(Registry, KeepsOrderAndUnregistersEveryOccurrence)
{
    const auto before = DetailsClassRegistry();
    RegisterDetailsClass(DetailsClass<TSignatureDetails>());
    RegisterDetailsClass(DetailsClass<TRawAcceptingDetails>());
    RegisterDetailsClass(DetailsClass<TSignatureDetails>());
    ASSERT_EQ(DetailsClassRegistry().size(), before.size() + 3);
    EXPECT_EQ(DetailsClassRegistry()[before.size() + 1], &DetailsClass<TRawAcceptingDetails>());
    UnregisterDetailsClass(DetailsClass<TSignatureDetails>());
    ASSERT_EQ(DetailsClassRegistry().size(), before.size() + 1);
    EXPECT_EQ(DetailsClassRegistry().back(), &DetailsClass<TRawAcceptingDetails>());
    UnregisterDetailsClass(DetailsClass<TRawAcceptingDetails>());
    EXPECT_EQ(DetailsClassRegistry(), before);
}

TEST(TextItems, UnicodeTestExaminesLowBytesOfAllButTheLastTwoUnits)
{
    struct Case {
        std::string bytes;
        bool accepted;
    } cases[] = {
        {std::string("a\0b\0c\0", 6), true},
        {std::string("a\0b\0\x01\0", 6), true}, // third unit not examined
        {std::string("a\x80"
                     "b\0c\0",
                     6),
         true}, // high byte not examined
        {std::string("\x01\0b\0c\0", 6), false},
        {std::string("a\0b\0c", 5), false},
    };
    // In the six-byte cases, a 0x01 in the third unit or a 0x80 high byte still passes, while a
    // 0x01 in the first unit fails. An odd size of 5 is refused outright.
    for (const auto& c : cases)
        EXPECT_EQ(TUnicodeResourceDetails::AcceptsData(c.bytes.size(), Bytes(c.bytes)), c.accepted);

    // The buffer holds 2048 units, each an 'x' followed by a zero. The cap on examined units shows
    // in unit 1022 (byte 2044) being checked while unit 1023 (byte 2046) is not.
    std::string big(4096, '\0');
    for (size_t i = 0; i < big.size(); i += 2)
        big[i] = 'x';
    big[2 * 1022] = '\x01'; // the last examined unit
    EXPECT_FALSE(TUnicodeResourceDetails::AcceptsData(big.size(), Bytes(big)));
    big[2 * 1022] = 'x';
    big[2 * 1023] = '\x01'; // just past the examined units
    EXPECT_TRUE(TUnicodeResourceDetails::AcceptsData(big.size(), Bytes(big)));
}

TEST(TextItems, AnsiTestExaminesTheFirst1024Bytes)
{
    // A control byte at index 1500 lies beyond the first 1024 bytes and is ignored, while one at
    // 1023, the last examined index, makes the test fail. Tab, CR and LF count as text, and zero
    // bytes do not.
    std::string text(2000, 'a');
    text[1500] = '\x01';
    EXPECT_TRUE(TAnsiResourceDetails::AcceptsData(text.size(), Bytes(text)));
    text[1023] = '\x01';
    EXPECT_FALSE(TAnsiResourceDetails::AcceptsData(text.size(), Bytes(text)));
    EXPECT_TRUE(TAnsiResourceDetails::AcceptsData(3, Bytes("\t\r\n")));
    EXPECT_FALSE(TAnsiResourceDetails::AcceptsData(0, Bytes("")));
}

TEST(TextItems, TextKeepsByteOrderMarkAndTerminator)
{
    auto item = TResourceDetails::CreateEmpty<TUnicodeResourceDetails>(nullptr, 1033, "T");
    const std::string bytes("\xFF\xFEh\0i\0\0\0", 8);
    ludexa::MemoryStream source{std::vector<uint8_t>(bytes.begin(), bytes.end())};
    // ReplaceData takes the stream's eight bytes. Text() returns them as four UTF-16 units,
    // including the byte order mark and the trailing zero.
    item->ReplaceData(source);
    EXPECT_EQ(item->Text(), std::u16string(u"\uFEFFhi\0", 4));

    // Language 1049 sets code page 1251 at creation. SetText stores the five bytes of "hello" with
    // no terminator, unlike the Unicode item above.
    auto ansi = TResourceDetails::CreateEmpty<TAnsiResourceDetails>(nullptr, 1049, "A");
    EXPECT_EQ(ansi->CodePage, 1251);
    ansi->SetText("hello");
    EXPECT_EQ(ansi->Data.Size(), 5u);
}

TEST(NumericNames, DigitsOnly)
{
    // Only plain decimal digits count, and leading zeros are allowed. Anything else gives -1,
    // while a digit string above 2147483647, the int maximum, throws EConvertError instead of
    // wrapping.
    EXPECT_EQ(NumericResName("14"), 14);
    EXPECT_EQ(NumericResName("007"), 7);
    EXPECT_EQ(NumericResName("2147483647"), 2147483647);
    for (const char* text : {"", "ICON", "-1", "1a", " 1"})
        EXPECT_EQ(NumericResName(text), -1) << text;
    EXPECT_THROW(NumericResName("2147483648"), ludexa::EConvertError);
    EXPECT_THROW(NumericResName("99999999999999999999999"), ludexa::EConvertError);
}

TEST(LanguageCodePage, KnownLanguagesAndFallback)
{
    EXPECT_EQ(LanguageCodePage(1033), 1252);
    EXPECT_EQ(LanguageCodePage(1049), 1251);
    EXPECT_EQ(LanguageCodePage(0x0405), 1250); // Czech
    EXPECT_EQ(LanguageCodePage(0x0411), 932);  // Japanese
    EXPECT_EQ(LanguageCodePage(0), 1252);      // neutral: the system's
}

} // namespace
