/*
 * Tests TVersionInfoResourceDetails and the FirstStringTable and ReadFileVersionStrings readers
 * against version blocks built independently with ByteWriter. Block writes one node: length, value
 * length, type, UTF-16 key, padding, value and 4-aligned children, with the length patched in
 * last. String, Fixed, Translation and Table build their nodes from Block, and Load runs bytes
 * through MakeDetails with type "16". The tests compare exact bytes and offsets after SetKeyValue,
 * and check that loaded keys, translations and the fixed part survive a rewrite. They also check
 * that malformed blocks raise the expected messages while leaving the data untouched.
 */
#include "resources/NTModule.h"
#include "resources/ResourceVersionInfo.h"

#include "platform/errors/Errors.h"
#include "platform/io/ByteReader.h"
#include "platform/text/Text.h"

#include <cstdio>

#include <gtest/gtest.h>

using namespace ludexa;

namespace {

using ludexa::ByteWriter;

// Reads a little-endian 16-bit value. vector::at throws std::out_of_range if either byte is past
// the end.
uint16_t U16(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

// A version block assembled independently of the item: header, key, padding,
// value, padded children; wLength covers up to the end of the last child.
std::vector<uint8_t> Block(std::u16string key, uint16_t type, std::vector<uint8_t> value,
                           uint16_t valueLength, std::vector<std::vector<uint8_t>> children = {})
{
    ByteWriter w;
    // Placeholder for the length, filled in by patchU16 once the children have been written.
    w.u16le(0);
    w.u16le(valueLength);
    w.u16le(type);
    w.utf16(key);
    w.u16le(0);
    // Pads to a multiple of 4 from the start of this block. Each child is itself appended at a
    // 4-aligned offset, so the alignment also holds inside the parent.
    w.align(4);
    w.bytes(value);
    for (const auto& child : children) {
        w.align(4);
        w.bytes(child);
    }
    w.patchU16(0, static_cast<uint16_t>(w.size()));
    return w.take();
}

std::vector<uint8_t> Text16(std::u16string text)
{
    ByteWriter w;
    w.utf16(text);
    w.u16le(0);
    return w.take();
}

std::vector<uint8_t> String(std::u16string key, std::u16string value)
{
    // valueLength counts UTF-16 units including the terminator, and type 1 marks a text value.
    return Block(key, 1, Text16(value), static_cast<uint16_t>(value.size() + 1));
}

// Thirteen 32-bit values make 52 bytes, the value length every test gives the root. Only the
// fourth value is a parameter, so fixed parts can be told apart after loading.
std::vector<uint8_t> Fixed(uint32_t fileVersionLS)
{
    ByteWriter w;
    const uint32_t f[13] = {
        0xFEEF04BD, 0x10000, 0x20003, fileVersionLS, 0x20003, 0, 0x3F, 0, 0x40004, 2, 0, 0, 0};
    for (uint32_t v : f)
        w.u32le(v);
    return w.take();
}

// Wraps a Translation node holding 4 bytes per entry in a VarFileInfo block. The type parameter
// lets the rewritten form (0) be compared with the loaded one (1).
std::vector<uint8_t> Translation(std::vector<uint32_t> values, uint16_t type = 1)
{
    ByteWriter w;
    for (uint32_t v : values)
        w.u32le(v);
    return Block(u"VarFileInfo", type, {}, 0,
                 {Block(u"Translation", 0, w.take(), static_cast<uint16_t>(4 * values.size()))});
}

std::unique_ptr<TVersionInfoResourceDetails> Load(const std::vector<uint8_t>& bytes, int language)
{
    // Type "16" makes MakeDetails choose the version class. Ownership then moves from the generic
    // pointer to the typed one.
    auto item = TResourceDetails::MakeDetails(nullptr, language, "1", "16", bytes.size(), bytes);
    auto* version = dynamic_cast<TVersionInfoResourceDetails*>(item.get());
    EXPECT_NE(version, nullptr);
    item.release();
    return std::unique_ptr<TVersionInfoResourceDetails>(version);
}

TEST(VersionInfo, NewItemHoldsTheDefaultBlock)
{
    auto item = TResourceDetails::CreateEmpty<TVersionInfoResourceDetails>(nullptr, 1049, "VI");
    const auto& b = item->Data.Bytes();
    // The 92 bytes are a 6-byte header, 32 bytes for "VS_VERSION_INFO" and its zero, and 2 bytes
    // of padding, which bring the offset to 40. The 52-byte fixed part follows.
    ASSERT_EQ(b.size(), 92u);
    EXPECT_EQ(U16(b, 0), 92);
    EXPECT_EQ(U16(b, 2), 52);
    EXPECT_EQ(item->ResType, "16");
    EXPECT_EQ(item->KeyCount(), 0);
    const std::vector<uint8_t> fixed(b.begin() + 40, b.end());
    EXPECT_EQ(fixed, (std::vector<uint8_t>{0xBD, 0x04, 0xEF, 0xFE, 0, 0, 1, 0, 0, 0, 1, 0,    0,
                                           0,    0,    0,    0,    0, 1, 0, 0, 0, 0, 0, 0x3F, 0,
                                           0,    0,    0,    0,    0, 0, 4, 0, 0, 0, 0, 0,    0,
                                           0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0,    0}));

    // An empty key adds nothing but still rewrites the same block.
    const auto before = b;
    EXPECT_EQ(item->SetKeyValue("", "x"), -1);
    EXPECT_EQ(item->Data.Bytes(), before);
}

TEST(VersionInfo, OneKeyGivesTheDocumentedLayout)
{
    auto item = TResourceDetails::CreateEmpty<TVersionInfoResourceDetails>(nullptr, 1049, "VI");
    EXPECT_EQ(item->SetKeyValue("InternalName", "GDF"), 0);
    const auto& b = item->Data.Bytes();
    // The total of 192 is 92 plus the 100-byte StringFileInfo node. That node is 36 bytes of
    // header and key plus a 64-byte table. The table is 24 bytes of header and the key "041904E3"
    // (0x0419 = 1049, 0x04E3 = 1251), plus a 40-byte string. The string is 6 bytes of header, 26
    // for "InternalName" and its zero, and 8 for "GDF" and its zero.
    ASSERT_EQ(b.size(), 192u);
    const auto expected =
        Block(u"VS_VERSION_INFO", 0, std::vector<uint8_t>(b.begin() + 40, b.begin() + 92), 52,
              {Block(u"StringFileInfo", 0, {}, 0,
                     {Block(u"041904E3", 0, {}, 0, {String(u"InternalName", u"GDF")})})});
    EXPECT_EQ(b, expected);
    EXPECT_EQ(U16(b, 92), 100); // StringFileInfo
    EXPECT_EQ(U16(b, 128), 64); // string table
    EXPECT_EQ(U16(b, 152), 40); // the string
    // Four units: "GDF" plus its zero.
    EXPECT_EQ(U16(b, 154), 4);
    EXPECT_EQ(U16(b, 156), 1);

    // The same key in other letter case keeps its place and takes the new spelling.
    EXPECT_EQ(item->SetKeyValue("internalname", "X"), 0);
    EXPECT_EQ(item->KeyCount(), 1);
    EXPECT_EQ(item->Keys(0).Key, "internalname");
    EXPECT_EQ(item->Keys(0).Value, "X");
}

TEST(VersionInfo, SeveralKeysKeepTheFixedBlock)
{
    auto item = TResourceDetails::CreateEmpty<TVersionInfoResourceDetails>(nullptr, 1049, "VI");
    const std::vector<uint8_t> fixed(item->Data.Bytes().begin() + 40, item->Data.Bytes().end());
    const char* keys[] = {"CompanyName",  "FileDescription", "FileVersion",
                          "InternalName", "LegalCopyright",  "ProductName"};
    // After each key, the fixed part still sits at bytes 40 to 92, and the root's length equals
    // the whole buffer.
    for (const char* key : keys) {
        item->SetKeyValue(key, std::string("value of ") + key);
        const auto& b = item->Data.Bytes();
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + 40, b.begin() + 92), fixed);
        EXPECT_EQ(U16(b, 0), b.size());
    }
    // Read back by a fresh item, every key is there in order, with a long value too.
    item->SetKeyValue("Comments", std::string(300, 'c'));
    // Load parses the written bytes afresh, and each key carries the table's language 1049 and
    // code page 1251.
    auto back = Load(item->Data.Bytes(), 1049);
    ASSERT_EQ(back->KeyCount(), 7);
    EXPECT_EQ(back->Keys(2).Key, "FileVersion");
    EXPECT_EQ(back->Keys(6).Value, std::string(300, 'c'));
    EXPECT_EQ(back->Keys(0).Language, 1049);
    EXPECT_EQ(back->Keys(0).CodePage, 1251);
}

TEST(VersionInfo, LongValueLengths)
{
    auto item = TResourceDetails::CreateEmpty<TVersionInfoResourceDetails>(nullptr, 1033, "VI");
    item->SetKeyValue("Comments", std::string(300, 'v'));
    const auto& b = item->Data.Bytes();
    // The root takes 92 bytes, the StringFileInfo header and key 36, and the table header with key
    // "040904E4" (1033 and 1252) 24, so the one string starts at 152.
    const size_t string = 92 + 36 + 24;
    // 301 is the 300 characters plus the zero, counted in UTF-16 units.
    EXPECT_EQ(U16(b, string + 2), 301);
    EXPECT_EQ(U16(b, string),
              6 + 18 + 0 + 602); // header, "Comments" and its zero, no padding, value
}

TEST(VersionInfo, LoadedBlockKeepsLastTableAndTranslations)
{
    const auto bytes =
        Block(u"VS_VERSION_INFO", 0, Fixed(7), 52,
              {Block(u"StringFileInfo", 1, {}, 0,
                     {Block(u"040904B0", 1, {}, 0, {String(u"ProductName", u"First")}),
                      Block(u"04070000", 1, {}, 0,
                            {String(u"ProductName", u"Second"), String(u"Empty", u"")})}),
               Translation({0x04B00409, 0x04E40407})});
    // Only the later of the two tables is kept, so its ProductName "Second" and its language
    // 0x0407 win. An empty value still counts as a key.
    auto item = Load(bytes, 1033);
    ASSERT_EQ(item->KeyCount(), 2);
    EXPECT_EQ(item->Keys(0).Value, "Second");
    EXPECT_EQ(item->Keys(0).Language, 0x0407);
    EXPECT_EQ(item->Keys(0).CodePage, 1252); // 0 in the key: the item's own
    EXPECT_EQ(item->Keys(1).Value, "");
    EXPECT_EQ(item->Translations, (std::vector<uint32_t>{0x04B00409, 0x04E40407}));

    // Unchanged until a key is set; then one table keyed by the item's own
    // language and code page, the fixed block and translations as loaded.
    EXPECT_EQ(item->Data.Bytes(), bytes);
    // Setting a key to the value it already has still rewrites the block. The single table is
    // keyed "040904E4": 0x0409 is the item's language 1033 and 0x04E4 is its code page 1252.
    // Rewritten blocks also carry type 0 where the loaded ones had 1.
    item->SetKeyValue("ProductName", "Second");
    const auto expected =
        Block(u"VS_VERSION_INFO", 0, Fixed(7), 52,
              {Block(u"StringFileInfo", 0, {}, 0,
                     {Block(u"040904E4", 0, {}, 0,
                            {String(u"ProductName", u"Second"), String(u"Empty", u"")})}),
               Translation({0x04B00409, 0x04E40407}, 0)});
    EXPECT_EQ(item->Data.Bytes(), expected);
}

TEST(VersionInfo, MalformedBlocksGiveTheMessage)
{
    // Same layout as the one-key test: the fixed part at 40, StringFileInfo at 92, the table at
    // 128 with its key from 134, and the string at 152.
    const auto good =
        Block(u"VS_VERSION_INFO", 0, Fixed(0), 52,
              {Block(u"StringFileInfo", 1, {}, 0,
                     {Block(u"040904B0", 1, {}, 0, {String(u"ProductName", u"Game")})})});
    // 0xBE changes the first byte of the fixed part. 0x0FFF makes the root longer than the data,
    // and 4 is shorter than a 6-byte header. A length of 60 with truncation cuts short the 52-byte
    // fixed part at 40, and 20 ends inside the root's key, before its zero. 'Z' at 138 replaces
    // the table key's third character, and the message shows the key's first four characters read
    // as hex.
    struct Case {
        const char* label;
        size_t offset;
        std::vector<uint8_t> bytes;
        size_t truncateTo; // 0 keeps the size
        const char* message;
    } cases[] = {
        {"signature", 40, {0xBE}, 0, "Invalid version info resource"},
        {"rootPastEnd", 0, {0xFF, 0x0F}, 0, "Invalid version info resource"},
        {"childShorterThanHeader", 92, {4, 0}, 0, "Invalid version info resource"},
        {"stringPastTable", 152, {0xF0, 0}, 0, "Invalid version info resource"},
        {"truncatedFixed", 0, {60, 0}, 60, "Invalid version info resource"},
        {"keyWithoutTerminator", 0, {20, 0}, 20, "Invalid version info resource"},
        {"tableKeyNotHex", 138, {'Z'}, 0, "'$04Z9' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        auto bytes = good;
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + c.offset);
        if (c.truncateTo)
            bytes.resize(c.truncateTo);
        auto item = Load(bytes, 1033);
        try {
            // Load does not raise the parse error; KeyCount does.
            item->KeyCount();
            ADD_FAILURE() << c.label;
        } catch (const ludexa::Exception& e) {
            EXPECT_STREQ(e.what(), c.message) << c.label;
        }
        // A failed parse leaves no fixed part and the bytes exactly as loaded.
        EXPECT_FALSE(item->FixedInfo) << c.label;
        EXPECT_EQ(item->Data.Bytes(), bytes) << c.label;
    }
}

TEST(VersionInfo, NoFixedBlockCannotBeWritten)
{
    // A root with no value has no fixed part to write back, so SetKeyValue refuses and keeps the
    // bytes.
    const auto bytes = Block(u"VS_VERSION_INFO", 0, {}, 0);
    auto item = Load(bytes, 1033);
    try {
        item->SetKeyValue("Key", "Value");
        ADD_FAILURE();
    } catch (const ludexa::Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid version resource");
    }
    EXPECT_EQ(item->Data.Bytes(), bytes);
}

// A block without a fixed part whose string table holds `count` keys "K0000",
// "K0001", ... with values "v0000", ...
std::vector<uint8_t> ManyKeysWithoutFixedPart(int count)
{
    // Each string takes 32 bytes: a 6-byte header, 12 for the five-letter key and its zero, 2 of
    // padding and 12 for the value. 1500 of them therefore stay under the 16-bit length limit
    // checked below.
    std::vector<std::vector<uint8_t>> strings;
    for (int i = 0; i < count; ++i) {
        char key[8], value[8];
        std::snprintf(key, sizeof key, "K%04d", i);
        std::snprintf(value, sizeof value, "v%04d", i);
        strings.push_back(String(ludexa::Utf8ToUtf16(key), ludexa::Utf8ToUtf16(value)));
    }
    return Block(u"VS_VERSION_INFO", 0, {}, 0,
                 {Block(u"StringFileInfo", 1, {}, 0, {Block(u"040904B0", 1, {}, 0, strings)})});
}

TEST(VersionInfo, BlockWithoutFixedPartIsParsedOnce)
{
    const int count = 1500;
    const auto bytes = ManyKeysWithoutFixedPart(count);
    ASSERT_LT(bytes.size(), 0x10000u);
    auto item = Load(bytes, 1033);
    ASSERT_EQ(item->KeyCount(), count);
    EXPECT_FALSE(item->FixedInfo.has_value());

    // The parsed view stays while the data are not replaced: bytes changed
    // behind the item's back are not read again.
    item->Data.Clear();
    item->Data.WriteBytes(std::vector<uint8_t>(8, 0xFF));
    ASSERT_EQ(item->KeyCount(), count);
    for (int i = 0; i < count; ++i) {
        char key[8], value[8];
        std::snprintf(key, sizeof key, "K%04d", i);
        std::snprintf(value, sizeof value, "v%04d", i);
        ASSERT_EQ(item->Keys(i).Key, key);
        ASSERT_EQ(item->Keys(i).Value, value);
        ASSERT_EQ(item->Keys(i).Language, 0x0409);
    }
    // IndexOfKey ignores letter case, so "k1499" finds "K1499".
    EXPECT_EQ(item->IndexOfKey("k1499"), 1499);
}

TEST(VersionInfo, ReplaceDataParsesTheNewBytes)
{
    auto item = TResourceDetails::CreateEmpty<TVersionInfoResourceDetails>(nullptr, 1033, "VI");
    item->SetKeyValue("A", "1");
    auto other = TResourceDetails::CreateEmpty<TVersionInfoResourceDetails>(nullptr, 1033, "VI");
    other->SetKeyValue("B", "2");
    other->SetKeyValue("C", "3");
    ludexa::MemoryStream source(other->Data.Bytes());
    // Unlike writing Data directly, ReplaceData drops the earlier parse, so the item now has
    // other's two keys.
    item->ReplaceData(source);
    ASSERT_EQ(item->KeyCount(), 2);
    EXPECT_EQ(item->Keys(0).Key, "B");
}

} // namespace

namespace {

struct FirstTableCase {
    const char* label;
    std::vector<uint8_t> block;
    std::optional<TFileVersionStrings> expected;
};
void PrintTo(const FirstTableCase& c, std::ostream* os)
{
    *os << c.label;
}

std::vector<uint8_t> Table(std::u16string key, std::vector<std::vector<uint8_t>> strings)
{
    return Block(key, 1, {}, 0, std::move(strings));
}

// FirstStringTable reads the first table, whereas the item keeps the last one, and it matches keys
// in any letter case. A missing FileDescription gives "", and a block with no table still gives a
// value with both fields empty. Malformed or empty input gives no value.
std::vector<FirstTableCase> FirstTableCases()
{
    const auto game = String(u"ProductName", u"Game");
    const auto described = String(u"FileDescription", u"Runs the game");
    const auto names = Table(u"040904B0", {game, described});
    std::vector<FirstTableCase> cases = {
        {"FirstOfTwoTables",
         Block(u"VS_VERSION_INFO", 0, Fixed(1), 52,
               {Block(u"StringFileInfo", 1, {}, 0,
                      {names, Table(u"04070000", {String(u"ProductName", u"Zweite"),
                                                  String(u"FileDescription", u"Zweite")})})}),
         TFileVersionStrings{"Game", "Runs the game"}},
        {"TranslationsFirst",
         Block(u"VS_VERSION_INFO", 0, Fixed(1), 52,
               {Block(u"VarFileInfo", 1, {}, 0, {Translation({0x04B00409})}),
                Block(u"StringFileInfo", 1, {}, 0, {names})}),
         TFileVersionStrings{"Game", "Runs the game"}},
        {"WithoutFixedPart",
         Block(u"VS_VERSION_INFO", 0, {}, 0, {Block(u"StringFileInfo", 1, {}, 0, {names})}),
         TFileVersionStrings{"Game", "Runs the game"}},
        {"KeysInOtherCase",
         Block(u"VS_VERSION_INFO", 0, Fixed(1), 52,
               {Block(u"StringFileInfo", 1, {}, 0,
                      {Table(u"040904B0", {String(u"productname", u"Game"),
                                           String(u"FILEDESCRIPTION", u"Runs the game")})})}),
         TFileVersionStrings{"Game", "Runs the game"}},
        {"DescriptionMissing",
         Block(u"VS_VERSION_INFO", 0, Fixed(1), 52,
               {Block(u"StringFileInfo", 1, {}, 0, {Table(u"040904B0", {game})})}),
         TFileVersionStrings{"Game", ""}},
        {"NoStringTable", Block(u"VS_VERSION_INFO", 0, Fixed(1), 52), TFileVersionStrings{"", ""}},
        {"NonLatin",
         Block(u"VS_VERSION_INFO", 0, Fixed(1), 52,
               {Block(u"StringFileInfo", 1, {}, 0,
                      {Table(u"04110000",
                             {String(u"ProductName", u"\u661F\u306E\u65C5 \U0001F680"),
                              String(u"FileDescription", u"\u0418\u0433\u0440\u0430")})})}),
         TFileVersionStrings{"\u661F\u306E\u65C5 \U0001F680", "\u0418\u0433\u0440\u0430"}},
    };
    // A string and a root whose lengths run past the data.
    auto pastData = cases[0].block;
    // In cases[0], byte 152 is the first string's length, and 0x0FFF runs past the data.
    pastData[152] = 0xFF;
    pastData[153] = 0x0F;
    cases.push_back({"StringPastData", pastData, std::nullopt});
    auto pastEnd = cases[0].block;
    pastEnd[0] = 0xFF;
    pastEnd[1] = 0x0F;
    cases.push_back({"RootPastEnd", pastEnd, std::nullopt});
    cases.push_back({"Empty", {}, std::nullopt});
    return cases;
}

class FirstTable : public testing::TestWithParam<FirstTableCase> {};

} // namespace

TEST_P(FirstTable, GivesNameAndDescription)
{
    const auto found = FirstStringTable(GetParam().block);
    ASSERT_EQ(found.has_value(), GetParam().expected.has_value());
    if (found) {
        EXPECT_EQ(found->ProductName, GetParam().expected->ProductName);
        EXPECT_EQ(found->FileDescription, GetParam().expected->FileDescription);
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, FirstTable, testing::ValuesIn(FirstTableCases()),
                         [](const auto& param) { return std::string(param.param.label); });

TEST(FileVersionStrings, FilesThatAreNoModulesHaveNone)
{
    // An empty path, a missing file and a file that is not a module all give no value rather than
    // an error.
    EXPECT_FALSE(ReadFileVersionStrings(""));
    EXPECT_FALSE(ReadFileVersionStrings("/nonexistent/game.exe"));
    EXPECT_FALSE(ReadFileVersionStrings("/proc/self/cmdline"));
}
