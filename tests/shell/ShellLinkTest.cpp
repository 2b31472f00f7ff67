/*
 * Tests the shortcut writer and reader. EncodeShellLink output is parsed field by field with
 * ParseLink, and CreateShellLink and ResolveShellLink are checked to round-trip a record through a
 * file. The WindowsLink builder assembles shortcuts from item-id lists, LinkInfo, strings and
 * extra blocks, which are fed to DecodeShellLink with a base folder for relative paths. Damaged,
 * truncated and non-shortcut input must end in FormatError or an error HRESULT, and the caller's
 * record must be left unchanged.
 */
#include "platform/shell/ShellLink.h"
#include "platform/errors/Errors.h"
#include "platform/io/ByteReader.h"
#include "platform/text/Text.h"
#include "support/LinkReader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

using namespace ludexa;
using namespace ludexa::test;
namespace fs = std::filesystem;

namespace {

// The class id each shortcut header carries right after its size; WindowsLink writes it too, and
// the malformed-shortcut test changes its first byte.
const std::vector<uint8_t> kShellLinkClsid = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

ShellLinkRecord FullRecord(const std::string& target)
{
    ShellLinkRecord r;
    r.Target = target;
    // Spaces and embedded quotes check that the arguments are stored as one verbatim string.
    r.Arguments = "--level 3 \"x y\"";
    // A show command other than the default 1, so that a writer dropping the field would be seen.
    r.ShowCmd = 7;
    r.WorkingDirectory = "/games/alpha";
    r.Description = "Play Alpha";
    r.IconLocation = "/games/alpha/alpha.ico";
    // A negative index checks that the field keeps its sign through the round trip.
    r.IconIndex = -2;
    r.HotKey = 0x0641; // Ctrl+Alt+A
    return r;
}

TEST(ShellLinkWriter, WritesTheStructuresOtherReadersExpect)
{
    const auto bytes = EncodeShellLink(FullRecord("/games/alpha/alpha.exe"));
    const ParsedLink p = ParseLink(bytes);
    EXPECT_EQ(p.headerSize, 0x4Cu);
    EXPECT_EQ(p.clsid, kShellLinkClsid);
    // HasLinkInfo, HasName, HasWorkingDir, HasArguments, HasIconLocation, IsUnicode.
    EXPECT_EQ(p.flags, 0x2u | 0x4 | 0x10 | 0x20 | 0x40 | 0x80);
    EXPECT_EQ(p.showCommand, 7u);
    EXPECT_EQ(p.iconIndex, -2);
    EXPECT_EQ(p.hotKey, 0x0641);
    EXPECT_EQ(p.linkInfoHeaderSize, 0x1Cu); // plain ASCII: no Unicode offsets
    EXPECT_EQ(p.linkInfoFlags, 1u);         // VolumeIDAndLocalBasePath
    EXPECT_EQ(p.driveType, 3u);             // DRIVE_FIXED
    // With an ASCII target the whole path sits in LocalBasePath and the suffix stays empty.
    EXPECT_EQ(p.localBasePath, "/games/alpha/alpha.exe");
    EXPECT_EQ(p.commonPathSuffix, "");
    EXPECT_FALSE(p.localBasePathUnicode);
    // Strings are UTF-16 because the IsUnicode flag is set.
    EXPECT_EQ(p.name, u"Play Alpha");
    EXPECT_FALSE(p.relativePath);
    EXPECT_EQ(p.workingDir, u"/games/alpha");
    EXPECT_EQ(p.arguments, u"--level 3 \"x y\"");
    EXPECT_EQ(p.iconLocation, u"/games/alpha/alpha.ico");
    EXPECT_TRUE(p.terminalBlock);
    // An end offset equal to the size means every byte was consumed and nothing follows the
    // terminal block.
    EXPECT_EQ(p.endOffset, bytes.size());
}

TEST(ShellLinkWriter, ANonAsciiTargetGetsTheUnicodeFields)
{
    const std::string target = "/игры/日本/\xF0\x9F\x8E\xAE.exe";
    const ParsedLink p = ParseLink(EncodeShellLink(FullRecord(target)));
    // 0x24 is the 0x1C header plus two 4-byte offsets, one for the Unicode base path and one for
    // the Unicode suffix.
    EXPECT_EQ(p.linkInfoHeaderSize, 0x24u);
    EXPECT_EQ(p.localBasePathUnicode, Utf8ToUtf16(target));
    EXPECT_EQ(p.commonPathSuffixUnicode, u"");
    EXPECT_EQ(p.localBasePath, "/\?\?\?\?/\?\?/?.exe"); // one mark per character
    EXPECT_EQ(p.commonPathSuffix, "");
}

TEST(ShellLinkWriter, LeavesOutWhatIsEmpty)
{
    struct Case {
        ShellLinkRecord record;
        uint32_t flags;
        uint32_t showCommand;
    } cases[] = {
        {ShellLinkRecord{}, 0x80, 1},
        {[] {
             ShellLinkRecord r;
             r.Target = "/a";
             return r;
         }(),
         0x82, 1},
        {[] {
             ShellLinkRecord r;
             r.WorkingDirectory = "/w";
             r.ShowCmd = 3;
             return r;
         }(),
         0x90, 3},
    };
    // An empty record sets only IsUnicode (0x80). A target alone adds LinkInfo (0x82). A working
    // directory alone adds HasWorkingDir (0x90) and keeps show command 3.
    for (const auto& c : cases) {
        const auto bytes = EncodeShellLink(c.record);
        const ParsedLink p = ParseLink(bytes);
        EXPECT_EQ(p.flags, c.flags);
        EXPECT_EQ(p.showCommand, c.showCommand); // 0 is written as SW_SHOWNORMAL
        EXPECT_EQ(p.endOffset, bytes.size());
    }
}

TEST(ShellLinkWriter, RecordsAnExistingTarget)
{
    TempDir dir;
    WriteBytes(dir / "game.exe", std::vector<uint8_t>(1234, 1));
    // Three targets are used: a 1234-byte file, the folder itself and a path that does not exist.
    // All three links are still created.
    ASSERT_EQ(CreateShellLink(FullRecord((dir / "game.exe").string()), dir / "a.lnk"), S_OK);
    ASSERT_EQ(CreateShellLink(FullRecord(dir.path().string()), dir / "b.lnk"), S_OK);
    ASSERT_EQ(CreateShellLink(FullRecord((dir / "none.exe").string()), dir / "c.lnk"), S_OK);
    const ParsedLink file = ParseLink(ReadBytes(dir / "a.lnk"));
    // 0x20 is the archive attribute given to a plain file and 0x10 the directory attribute; a
    // missing target leaves the attributes at 0.
    EXPECT_EQ(file.fileAttributes, 0x20u);
    EXPECT_EQ(file.fileSize, 1234u);
    EXPECT_EQ(ParseLink(ReadBytes(dir / "b.lnk")).fileAttributes, 0x10u);
    EXPECT_EQ(ParseLink(ReadBytes(dir / "c.lnk")).fileAttributes, 0u);
}

TEST(ShellLinkWriter, RefusesTextsLongerThanTheirCount)
{
    TempDir dir;
    ShellLinkRecord r;
    // String lengths are stored as 16-bit counts, so 65536 characters cannot be written. The call
    // fails and creates no file, while 65535 characters fit.
    r.Arguments.assign(65536, 'a');
    EXPECT_EQ(CreateShellLink(r, dir / "x.lnk"), E_INVALIDARG);
    EXPECT_FALSE(fs::exists(dir / "x.lnk"));
    r.Arguments.pop_back();
    EXPECT_EQ(CreateShellLink(r, dir / "x.lnk"), S_OK);
    EXPECT_EQ(ParseLink(ReadBytes(dir / "x.lnk")).arguments->size(), 65535u);
}

TEST(ShellLink, ResolveGivesBackWhatCreateWrote)
{
    TempDir dir;
    const ShellLinkRecord records[] = {
        FullRecord("/games/alpha/alpha.exe"),
        FullRecord("/игры/日本/\xF0\x9F\x8E\xAE.exe"),
        ShellLinkRecord{},
    };
    for (const auto& record : records) {
        ASSERT_EQ(CreateShellLink(record, dir / "a.lnk"), S_OK); // replaces the previous one
        ShellLinkRecord read;
        ASSERT_EQ(ResolveShellLink(dir / "a.lnk", read), S_OK);
        ShellLinkRecord expected = record;
        // The stored show command is never 0, so the expected record gets the value the reader
        // gives back.
        if (expected.ShowCmd == 0)
            expected.ShowCmd = 1;
        EXPECT_EQ(read.Target, expected.Target);
        EXPECT_EQ(read.Arguments, expected.Arguments);
        EXPECT_EQ(read.ShowCmd, expected.ShowCmd);
        EXPECT_EQ(read.WorkingDirectory, expected.WorkingDirectory);
        EXPECT_EQ(read.Description, expected.Description);
        EXPECT_EQ(read.IconLocation, expected.IconLocation);
        EXPECT_EQ(read.IconIndex, expected.IconIndex);
        EXPECT_EQ(read.HotKey, expected.HotKey);
        // The writer emits no item-id list, so none is read back.
        EXPECT_TRUE(read.IdList.empty());
    }
}

// Shortcuts as Windows writes them, built field by field.
class WindowsLink {
  public:
    // Flags start at the given value. IdList, LinkInfo and String OR in their presence bits; Block
    // leaves the flags alone.
    explicit WindowsLink(uint32_t flags) : flags_(flags) {}
    WindowsLink& IdList(std::vector<uint8_t> items)
    {
        idList_ = std::move(items);
        flags_ |= 0x1;
        return *this;
    }
    WindowsLink& LinkInfo(std::vector<uint8_t> info)
    {
        linkInfo_ = std::move(info);
        flags_ |= 0x2;
        return *this;
    }
    WindowsLink& String(uint32_t flag, const std::string& ansiOrUtf8)
    {
        strings_.push_back({flag, ansiOrUtf8});
        flags_ |= flag;
        return *this;
    }
    WindowsLink& Block(uint32_t signature, std::vector<uint8_t> body)
    {
        blocks_.push_back({signature, std::move(body)});
        return *this;
    }
    // The header goes out in order: size, class id, flags, 32 zero bytes for attributes, times and
    // file size, icon index 0, show command 1, then 12 zero bytes for the hot key and reserved
    // fields.
    std::vector<uint8_t> Bytes() const
    {
        ByteWriter w;
        w.u32le(0x4C);
        w.bytes(kShellLinkClsid);
        w.u32le(flags_);
        w.zeros(32);
        w.u32le(0); // icon index
        w.u32le(1); // SW_SHOWNORMAL
        w.zeros(12);
        // The item-id list gets a 16-bit size prefix. LinkInfo is copied as it is and must carry
        // its own size.
        if (flags_ & 0x1) {
            w.u16le(static_cast<uint16_t>(idList_.size()));
            w.bytes(idList_);
        }
        if (flags_ & 0x2)
            w.bytes(linkInfo_);
        // Strings go out in flag order whatever order String was called in, since a reader finds
        // them by position alone.
        std::vector<std::pair<uint32_t, std::string>> ordered;
        for (uint32_t flag : {0x4u, 0x8u, 0x10u, 0x20u, 0x40u})
            for (const auto& s : strings_)
                if (s.first == flag)
                    ordered.push_back(s);
        for (const auto& [flag, text] : ordered) {
            // With IsUnicode, counts are UTF-16 units and the text is re-encoded. Otherwise the
            // raw bytes go out with a byte count, which is how Windows-1252 text reaches the
            // reader unchanged.
            if (flags_ & 0x80) {
                const auto wide = Utf8ToUtf16(text);
                w.u16le(static_cast<uint16_t>(wide.size()));
                w.utf16(wide);
            } else {
                w.u16le(static_cast<uint16_t>(text.size()));
                w.bytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
            }
        }
        // Each block's size counts its own 8-byte size and signature header; the final zero size
        // is the terminal block.
        for (const auto& [signature, body] : blocks_) {
            w.u32le(static_cast<uint32_t>(body.size() + 8));
            w.u32le(signature);
            w.bytes(body);
        }
        w.u32le(0);
        return w.take();
    }

  private:
    uint32_t flags_;
    std::vector<uint8_t> idList_, linkInfo_;
    std::vector<std::pair<uint32_t, std::string>> strings_;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> blocks_;
};

// An item-id list: a root item (My Computer) and a drive item, then the terminator.
std::vector<uint8_t> SampleIdList()
{
    ByteWriter w;
    // Each item's size includes its own two-byte size field: 2 + 1 + 1 + 16 = 20 and 2 + 1 + 3 +
    // 19 = 25.
    w.u16le(20);
    w.u8(0x1F);
    w.u8(0x50);
    w.bytes(std::vector<uint8_t>{0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A, 0x69, 0x10, 0xA2, 0xD8, 0x08,
                                 0x00, 0x2B, 0x30, 0x30, 0x9D});
    w.u16le(25);
    w.u8(0x2F);
    const char drive[] = "C:\\";
    w.bytes({reinterpret_cast<const uint8_t*>(drive), 3});
    w.zeros(19);
    // A zero size ends the list.
    w.u16le(0);
    return w.take();
}

// LinkInfo naming a network share: CommonNetworkRelativeLink with NetName, and a suffix.
std::vector<uint8_t> NetworkLinkInfo(const std::string& share, const std::string& suffix)
{
    ByteWriter net;
    net.u32le(0); // size, patched below
    net.u32le(0); // flags
    // NetName starts right after the five 4-byte fields, at 0x14; the device-name offset after it
    // stays 0.
    net.u32le(0x14);
    net.u32le(0);
    net.u32le(0x00020000); // WNNC_NET_LANMAN
    net.bytes({reinterpret_cast<const uint8_t*>(share.data()), share.size()});
    net.u8(0);
    // The size is patched once the share and its NUL are in place: for the 14-character share used
    // below, 20 + 14 + 1 = 35.
    net.patchU32(0, static_cast<uint32_t>(net.size()));

    ByteWriter w;
    // The LinkInfo header is 0x1C bytes, so the network block follows it at once and the suffix
    // comes after that. With the 35-byte block the suffix starts at 63, and an 11-character suffix
    // gives a total of 63 + 11 + 1 = 75.
    const uint32_t netOffset = 0x1C;
    const uint32_t suffixOffset = netOffset + static_cast<uint32_t>(net.size());
    w.u32le(suffixOffset + static_cast<uint32_t>(suffix.size()) + 1);
    w.u32le(0x1C);
    w.u32le(2); // CommonNetworkRelativeLinkAndPathSuffix
    // The volume id and local base path offsets are 0 because this LinkInfo has no local path.
    w.u32le(0);
    w.u32le(0);
    w.u32le(netOffset);
    w.u32le(suffixOffset);
    w.bytes(net.buffer());
    w.bytes({reinterpret_cast<const uint8_t*>(suffix.data()), suffix.size()});
    w.u8(0);
    return w.take();
}

// The EnvironmentVariableDataBlock body: TargetAnsi[260], TargetUnicode[260].
std::vector<uint8_t> EnvironmentBody(const std::string& ansi, const std::u16string& unicode)
{
    ByteWriter w;
    // Both fields are fixed width and zero padded, 260 bytes then 520 bytes, so the body is 780
    // bytes and the block 788. Each input must fit within 260 units.
    w.bytes({reinterpret_cast<const uint8_t*>(ansi.data()), ansi.size()});
    w.zeros(260 - ansi.size());
    w.utf16(unicode);
    w.zeros(520 - 2 * unicode.size());
    return w.take();
}

TEST(ShellLinkReader, ReadsLinksAsWindowsWritesThem)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string target, arguments, description;
    };
    const std::string cp1252 = "Caf\xE9 \x80"; // "Café €" in Windows-1252
    // The first case has no IsUnicode flag, so its strings are ANSI and read as Windows-1252. Its
    // relative path resolves against the base folder: "..\bin\game.exe" from /links/sub gives
    // /links/bin/game.exe. Its two extra blocks must be skipped.
    const Case cases[] = {
        {"item-id list, relative path, ANSI strings and extra blocks",
         WindowsLink(0)
             .IdList(SampleIdList())
             .String(0x4, cp1252)
             .String(0x8, "..\\bin\\game.exe")
             .String(0x20, "-x")
             .Block(0xA0000003, std::vector<uint8_t>(88, 0)) // TrackerDataBlock
             .Block(0xA0000009, std::vector<uint8_t>(40, 7)) // PropertyStoreDataBlock
             .Bytes(),
         "/links/bin/game.exe", "-x", "Café €"},
        {"network share",
         WindowsLink(0x80).LinkInfo(NetworkLinkInfo("\\\\server\\games", "alpha\\a.exe")).Bytes(),
         "\\\\server\\games\\alpha\\a.exe", "", ""},
        {"target only in the environment block",
         WindowsLink(0x80 | 0x200)
             .Block(0xA0000001,
                    EnvironmentBody("%ProgramFiles%\\A\\a.exe", u"%ProgramFiles%\\Ä\\a.exe"))
             .Bytes(),
         "%ProgramFiles%\\Ä\\a.exe", "", ""},
        {"ForceNoLinkInfo ignores the LinkInfo",
         WindowsLink(0x80 | 0x100)
             .LinkInfo(NetworkLinkInfo("\\\\server\\games", "a.exe"))
             .String(0x8, "a.exe")
             .Bytes(),
         "/links/sub/a.exe", "", ""},
    };
    // The network case joins share and suffix with a backslash. With 0x200, the Unicode target of
    // the environment block is used over its ANSI one. With 0x100, the LinkInfo is ignored and the
    // relative path gives /links/sub/a.exe.
    for (const auto& c : cases) {
        const ShellLinkRecord r = DecodeShellLink(c.bytes, "/links/sub");
        EXPECT_EQ(r.Target, c.target) << c.what;
        EXPECT_EQ(r.Arguments, c.arguments) << c.what;
        EXPECT_EQ(r.Description, c.description) << c.what;
    }
    // Decoded without a base folder, the item-id list comes back as exactly the bytes written,
    // terminator included.
    EXPECT_EQ(DecodeShellLink(cases[0].bytes).IdList, SampleIdList());
}

// One good shortcut, damaged in one place per row.
TEST(ShellLinkReader, RejectsMalformedShortcuts)
{
    const auto good = EncodeShellLink(FullRecord("/games/alpha/alpha.exe"));
    // LinkInfo starts right after the 76-byte header because the good link has no item-id list;
    // the strings follow it.
    const size_t linkInfo = 76;
    const uint32_t linkInfoSize = ParseLink(good).linkInfoSize;
    const size_t strings = linkInfo + linkInfoSize;
    auto le32 = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16),
                                    uint8_t(v >> 24)};
    };
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"header size", 0, le32(0x4D)},
        {"class id", 4, {0x02}},
        {"id list flag with no room for it", 20, {0xF7}},
        {"LinkInfo larger than the file", linkInfo, le32(0xFFFFFFF0)},
        {"LinkInfo smaller than its header", linkInfo, le32(8)},
        {"LinkInfo header larger than LinkInfo", linkInfo + 4, le32(linkInfoSize + 1)},
        {"VolumeID offset outside", linkInfo + 12, le32(0x7FFFFFFF)},
        {"VolumeID too small", linkInfo + 0x1C, le32(0x10)},
        {"base path offset outside", linkInfo + 16, le32(linkInfoSize)},
        {"base path without terminator", linkInfo + linkInfoSize - 2, {'x', 'x'}},
        {"string count past the end", strings, {0xFF, 0xFF}},
        {"extra block larger than the file", good.size() - 4, le32(0x100)},
        {"extra block smaller than its header", good.size() - 4, le32(5)},
    };
    // Writing 0xF7 over the good flags 0xF6 adds only the item-id list bit, so the LinkInfo bytes
    // are taken as a list. The VolumeID row patches offset 0x1C because the volume id follows the
    // 0x1C-byte LinkInfo header.
    TempDir dir;
    // Every row is checked through both entry points: DecodeShellLink must throw FormatError, and
    // ResolveShellLink must return E_FAIL without touching the caller's record.
    for (const auto& c : cases) {
        auto bytes = good;
        // Guards the row table itself, since a patch past the end would be a broken row rather
        // than a reader test.
        ASSERT_LE(c.offset + c.bytes.size(), bytes.size()) << c.what;
        std::copy(c.bytes.begin(), c.bytes.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(c.offset));
        EXPECT_THROW(DecodeShellLink(bytes), FormatError) << c.what;
        WriteBytes(dir / "bad.lnk", bytes);
        ShellLinkRecord record = FullRecord("unchanged");
        EXPECT_EQ(ResolveShellLink(dir / "bad.lnk", record), E_FAIL) << c.what;
        EXPECT_EQ(record.Target, "unchanged") << c.what;
    }
}

TEST(ShellLinkReader, SurvivesEveryTruncationAndRandomDamage)
{
    const auto good = EncodeShellLink(FullRecord("/игры/alpha.exe"));
    // The last 4 bytes are the zero terminal block. Every cut that ends before it must throw,
    // while a cut inside it still decodes.
    const size_t stringsEnd = good.size() - 4; // before the terminal block
    for (size_t n = 0; n < good.size(); ++n) {
        const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        if (n < stringsEnd)
            EXPECT_THROW(DecodeShellLink(cut), FormatError) << n;
        else
            EXPECT_NO_THROW(DecodeShellLink(cut)) << n; // a missing terminal block is tolerated
    }
    // A fixed seed makes a failure replayable. Each of 3000 rounds overwrites 4 random bytes, and
    // any outcome other than success or FormatError fails the test.
    std::mt19937 random(20240601);
    for (int i = 0; i < 3000; ++i) {
        auto bytes = good;
        for (int k = 0; k < 4; ++k)
            bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        try {
            DecodeShellLink(bytes);
        } catch (const FormatError&) {
        }
    }
}

TEST(ShellLinkReader, RefusesFilesThatAreNoShortcutFiles)
{
    TempDir dir;
    ShellLinkRecord record;
    // 0x80070002 is the HRESULT form of Win32 error 2, file not found.
    EXPECT_EQ(ResolveShellLink(dir / "missing.lnk", record), static_cast<HRESULT>(0x80070002));
    fs::create_directory(dir / "folder.lnk");
    // Any failure code is accepted for a folder.
    EXPECT_TRUE(Failed(ResolveShellLink(dir / "folder.lnk", record)));
    ASSERT_EQ(::mkfifo((dir / "pipe.lnk").c_str(), 0600), 0);
    EXPECT_EQ(ResolveShellLink(dir / "pipe.lnk", record), E_FAIL); // and does not wait for a writer
    auto huge = EncodeShellLink(FullRecord("/a"));
    // A valid shortcut padded with zeros to 5 MiB (5 << 20 bytes) is refused as well.
    huge.resize(5u << 20);
    WriteBytes(dir / "huge.lnk", huge);
    EXPECT_EQ(ResolveShellLink(dir / "huge.lnk", record), E_FAIL);
    // None of the failed calls filled in the record.
    EXPECT_TRUE(record.Target.empty());
}

} // namespace
