#include "platform/shell/ShellLink.h"

#include "platform/errors/Errors.h"
#include "platform/io/ByteReader.h"
#include "platform/io/File.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ludexa {
namespace {

// ShellLinkHeader: HeaderSize (0x4C), LinkCLSID, LinkFlags, FileAttributes,
// CreationTime, AccessTime, WriteTime, FileSize, IconIndex, ShowCommand,
// HotKey, three reserved fields.
constexpr uint32_t kHeaderSize = 0x4C;
constexpr std::array<uint8_t, 16> kLinkClsid = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// LinkFlags.
constexpr uint32_t kHasLinkTargetIdList = 0x1;
constexpr uint32_t kHasLinkInfo = 0x2;
constexpr uint32_t kHasName = 0x4;
constexpr uint32_t kHasRelativePath = 0x8;
constexpr uint32_t kHasWorkingDir = 0x10;
constexpr uint32_t kHasArguments = 0x20;
constexpr uint32_t kHasIconLocation = 0x40;
constexpr uint32_t kIsUnicode = 0x80;
constexpr uint32_t kForceNoLinkInfo = 0x100;
constexpr uint32_t kHasExpString = 0x200;
constexpr uint32_t kHasExpIcon = 0x4000;

// LinkInfoFlags.
constexpr uint32_t kVolumeIdAndLocalBasePath = 0x1;
constexpr uint32_t kCommonNetworkRelativeLinkAndPathSuffix = 0x2;

constexpr uint32_t kLinkInfoHeaderSize = 0x1C;
constexpr uint32_t kLinkInfoHeaderSizeUnicode = 0x24;
constexpr uint32_t kDriveFixed = 3;
constexpr uint32_t kFileAttributeDirectory = 0x10;
constexpr uint32_t kFileAttributeArchive = 0x20;
constexpr int32_t kShowNormal = 1;

// ExtraData block signatures of the blocks that can name the target or icon.
constexpr uint32_t kEnvironmentVariableBlock = 0xA0000001;
constexpr uint32_t kIconEnvironmentBlock = 0xA0000007;
constexpr uint32_t kEnvironmentBlockSize = 0x314;

// Shortcuts are small; a bigger file is not one.
constexpr size_t kMaxLinkFileSize = size_t{4} << 20;

// Windows-1252 for 0x80-0x9F; the other bytes are Latin-1. Undefined bytes
// map to the control character of the same value, as the system does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string AnsiToUtf8(std::string_view bytes)
{
    std::u16string wide;
    wide.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        wide.push_back(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t{b});
    }
    return Utf16ToUtf8(wide);
}

// The ANSI copy of a path: ASCII as it is, every other character "?" (the
// Unicode copy beside it carries the real text).
std::string AsciiOrQuestionMarks(std::u16string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
            ++i; // one character, one mark
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}

bool IsAscii(std::u16string_view text)
{
    for (char16_t c : text)
        if (c >= 0x80)
            return false;
    return true;
}

// LinkInfo with a VolumeID (fixed drive, no serial, empty label), the whole
// target as LocalBasePath and an empty CommonPathSuffix, plus the Unicode copies
// when the target is not plain ASCII. Laid out first, then emitted.
void WriteLinkInfo(ByteWriter& w, std::u16string_view target)
{
    const bool unicode = !IsAscii(target);
    const std::string ansi = AsciiOrQuestionMarks(target);
    const uint32_t headerSize = unicode ? kLinkInfoHeaderSizeUnicode : kLinkInfoHeaderSize;
    constexpr uint32_t volumeIdSize = 0x11; // 16 bytes of fields, 1 byte of empty label
    const uint32_t volumeOffset = headerSize;
    const uint32_t localOffset = volumeOffset + volumeIdSize;
    const uint32_t suffixOffset = localOffset + static_cast<uint32_t>(ansi.size()) + 1;
    const uint32_t localUnicodeOffset = suffixOffset + 1;
    const uint32_t suffixUnicodeOffset =
        localUnicodeOffset + static_cast<uint32_t>(target.size() + 1) * 2;
    const uint32_t total = unicode ? suffixUnicodeOffset + 2 : suffixOffset + 1;

    w.u32le(total);
    w.u32le(headerSize);
    w.u32le(kVolumeIdAndLocalBasePath);
    w.u32le(volumeOffset);
    w.u32le(localOffset);
    w.u32le(0); // no CommonNetworkRelativeLink
    w.u32le(suffixOffset);
    if (unicode) {
        w.u32le(localUnicodeOffset);
        w.u32le(suffixUnicodeOffset);
    }
    // VolumeID: VolumeIDSize, DriveType, DriveSerialNumber, VolumeLabelOffset, label.
    w.u32le(volumeIdSize);
    w.u32le(kDriveFixed);
    w.u32le(0);
    w.u32le(0x10);
    w.u8(0);
    w.bytes({reinterpret_cast<const uint8_t*>(ansi.data()), ansi.size()});
    w.u8(0);
    w.u8(0); // CommonPathSuffix ""
    if (unicode) {
        w.utf16(target);
        w.u16le(0);
        w.u16le(0);
    }
}

// StringData: CountCharacters, then that many UTF-16 units, no terminator.
void WriteCountedString(ByteWriter& w, std::u16string_view text)
{
    w.u16le(static_cast<uint16_t>(text.size()));
    w.utf16(text);
}

std::string ReadCountedString(ByteReader& r, bool unicode)
{
    const uint16_t count = r.u16le();
    if (unicode)
        return Utf16ToUtf8(r.utf16(count));
    const auto bytes = r.bytes(count);
    return AnsiToUtf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// A zero-terminated string at `offset` inside a structure; it may not run past it.
std::string AnsiStringAt(const ByteReader& structure, uint32_t offset)
{
    ByteReader s =
        structure.sub(offset, structure.size() - std::min<size_t>(offset, structure.size()));
    return AnsiToUtf8(s.asciiz());
}

std::string UnicodeStringAt(const ByteReader& structure, uint32_t offset)
{
    ByteReader s =
        structure.sub(offset, structure.size() - std::min<size_t>(offset, structure.size()));
    return Utf16ToUtf8(s.utf16z());
}

std::string JoinPath(const std::string& base, const std::string& suffix)
{
    if (suffix.empty())
        return base;
    if (base.empty() || base.back() == '\\' || base.back() == '/')
        return base + suffix;
    return base + "\\" + suffix;
}

// IDList: ItemIDs (each ItemIDSize, counting itself, then data) up to a zero
// TerminalID. Only checked and kept as bytes.
std::vector<uint8_t> ReadIdList(ByteReader& r)
{
    const uint16_t size = r.u16le();
    const auto bytes = r.bytes(size);
    ByteReader items(bytes);
    while (!items.atEnd()) {
        const uint16_t itemSize = items.u16le();
        if (itemSize == 0)
            break;
        if (itemSize < 2)
            ByteReader::fail("item id too short");
        items.skip(itemSize - 2);
    }
    return {bytes.begin(), bytes.end()};
}

// LinkInfo: LinkInfoSize, LinkInfoHeaderSize, LinkInfoFlags, VolumeIDOffset,
// LocalBasePathOffset, CommonNetworkRelativeLinkOffset, CommonPathSuffixOffset,
// and with a header of 0x24 bytes or more LocalBasePathOffsetUnicode and
// CommonPathSuffixOffsetUnicode. Gives the target path it names.
std::string ReadLinkInfo(ByteReader& r)
{
    const size_t start = r.position();
    const uint32_t size = r.u32le();
    if (size < kLinkInfoHeaderSize)
        ByteReader::fail("LinkInfo too small");
    ByteReader info = r.sub(start, size);
    r.seek(start + size);
    info.seek(4);
    const uint32_t headerSize = info.u32le();
    if (headerSize < kLinkInfoHeaderSize || headerSize > size)
        ByteReader::fail("bad LinkInfo header size");
    const uint32_t flags = info.u32le();
    const uint32_t volumeOffset = info.u32le();
    const uint32_t localOffset = info.u32le();
    const uint32_t networkOffset = info.u32le();
    const uint32_t suffixOffset = info.u32le();
    uint32_t localUnicodeOffset = 0, suffixUnicodeOffset = 0;
    if (headerSize >= kLinkInfoHeaderSizeUnicode) {
        localUnicodeOffset = info.u32le();
        suffixUnicodeOffset = info.u32le();
    }

    std::string suffix;
    if (suffixUnicodeOffset != 0)
        suffix = UnicodeStringAt(info, suffixUnicodeOffset);
    else if (suffixOffset != 0)
        suffix = AnsiStringAt(info, suffixOffset);

    if (flags & kVolumeIdAndLocalBasePath) {
        // VolumeID: VolumeIDSize (more than 16), DriveType, serial, label offsets.
        ByteReader volume = info.sub(volumeOffset, 4);
        const uint32_t volumeSize = volume.u32le();
        if (volumeSize <= 0x10 || !info.fits(volumeOffset, volumeSize))
            ByteReader::fail("bad VolumeID");
        const std::string base = localUnicodeOffset != 0 ? UnicodeStringAt(info, localUnicodeOffset)
                                                         : AnsiStringAt(info, localOffset);
        return JoinPath(base, suffix);
    }
    if (flags & kCommonNetworkRelativeLinkAndPathSuffix) {
        // CommonNetworkRelativeLink: size, flags, NetNameOffset, DeviceNameOffset,
        // NetworkProviderType, and past 0x14 the Unicode offsets.
        ByteReader head = info.sub(networkOffset, 4);
        const uint32_t networkSize = head.u32le();
        if (networkSize < 0x14)
            ByteReader::fail("bad CommonNetworkRelativeLink");
        ByteReader network = info.sub(networkOffset, networkSize);
        network.seek(8);
        const uint32_t netNameOffset = network.u32le();
        std::string netName;
        if (netNameOffset > 0x14) {
            network.seek(0x14);
            netName = UnicodeStringAt(network, network.u32le());
        } else {
            netName = AnsiStringAt(network, netNameOffset);
        }
        return JoinPath(netName, suffix);
    }
    return {};
}

// EnvironmentVariableDataBlock and IconEnvironmentDataBlock: TargetAnsi (260
// bytes) and TargetUnicode (260 units), each zero-terminated inside its field.
std::string EnvironmentBlockTarget(std::span<const uint8_t> body)
{
    ByteReader r(body);
    const auto ansi = r.bytes(260);
    ByteReader unicode = r.sub(260, 520);
    std::u16string wide;
    while (!unicode.atEnd()) {
        const char16_t c = unicode.u16le();
        if (c == 0)
            break;
        wide.push_back(c);
    }
    if (!wide.empty())
        return Utf16ToUtf8(wide);
    std::string narrow;
    for (uint8_t b : ansi) {
        if (b == 0)
            break;
        narrow.push_back(static_cast<char>(b));
    }
    return AnsiToUtf8(narrow);
}

uint64_t FileTimeOf(const struct timespec& t)
{
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
    const int64_t seconds = static_cast<int64_t>(t.tv_sec) + kSecondsFrom1601To1970;
    if (seconds < 0)
        return 0;
    return static_cast<uint64_t>(seconds) * 10000000u + static_cast<uint64_t>(t.tv_nsec) / 100u;
}

ShellLinkTargetInfo TargetInfoOf(const std::string& target)
{
    ShellLinkTargetInfo info;
    struct stat st {};
    if (target.empty() || ::stat(target.c_str(), &st) != 0)
        return info;
    info.attributes = S_ISDIR(st.st_mode) ? kFileAttributeDirectory : kFileAttributeArchive;
    info.accessTime = FileTimeOf(st.st_atim);
    info.writeTime = FileTimeOf(st.st_mtim);
    info.fileSize = S_ISDIR(st.st_mode) ? 0 : static_cast<uint32_t>(st.st_size);
    return info;
}

// Reads a shortcut file without blocking on special files and without
// reading more than a shortcut can need.
std::vector<uint8_t> ReadLinkFile(const std::filesystem::path& file)
{
    const FileDescriptor link(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (link.fd < 0)
        RaiseLastErrno();
    struct stat st {};
    if (::fstat(link.fd, &st) != 0)
        RaiseLastErrno();
    if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxLinkFileSize)
        throw FormatError("not a shortcut file");
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    bytes.resize(ReadFully(link.fd, bytes));
    return bytes;
}

} // namespace

std::vector<uint8_t> EncodeShellLink(const ShellLinkRecord& record,
                                     const ShellLinkTargetInfo& target)
{
    const std::u16string path = Utf8ToUtf16(record.Target);
    struct Text {
        uint32_t flag;
        std::u16string text;
    };
    // StringData order: NAME_STRING, RELATIVE_PATH, WORKING_DIR, COMMAND_LINE_ARGUMENTS,
    // ICON_LOCATION.
    const Text texts[] = {{kHasName, Utf8ToUtf16(record.Description)},
                          {kHasWorkingDir, Utf8ToUtf16(record.WorkingDirectory)},
                          {kHasArguments, Utf8ToUtf16(record.Arguments)},
                          {kHasIconLocation, Utf8ToUtf16(record.IconLocation)}};
    uint32_t flags = kIsUnicode;
    if (!path.empty())
        flags |= kHasLinkInfo;
    for (const auto& t : texts) {
        if (t.text.size() > 0xFFFF)
            throw Exception("A shortcut text is longer than 65535 characters.");
        if (!t.text.empty())
            flags |= t.flag;
    }

    ByteWriter w;
    w.u32le(kHeaderSize);
    w.bytes(kLinkClsid);
    w.u32le(flags);
    w.u32le(target.attributes);
    w.u64le(target.creationTime);
    w.u64le(target.accessTime);
    w.u64le(target.writeTime);
    w.u32le(target.fileSize);
    w.u32le(static_cast<uint32_t>(record.IconIndex));
    w.u32le(static_cast<uint32_t>(record.ShowCmd == 0 ? kShowNormal : record.ShowCmd));
    w.u16le(record.HotKey);
    w.zeros(10);
    if (!path.empty())
        WriteLinkInfo(w, path);
    for (const auto& t : texts)
        if (!t.text.empty())
            WriteCountedString(w, t.text);
    w.u32le(0); // TerminalBlock
    return w.take();
}

ShellLinkRecord DecodeShellLink(std::span<const uint8_t> bytes,
                                const std::filesystem::path& linkFolder)
{
    ByteReader r(bytes);
    if (r.u32le() != kHeaderSize)
        ByteReader::fail("not a shell link header");
    const auto clsid = r.bytes(16);
    if (!std::equal(clsid.begin(), clsid.end(), kLinkClsid.begin()))
        ByteReader::fail("not a shell link class");
    const uint32_t flags = r.u32le();
    r.skip(4 + 8 + 8 + 8 + 4); // attributes, times and size of the target
    ShellLinkRecord record;
    record.IconIndex = r.i32le();
    record.ShowCmd = r.i32le();
    record.HotKey = r.u16le();
    r.skip(10);

    if (flags & kHasLinkTargetIdList)
        record.IdList = ReadIdList(r);
    std::string linkInfoTarget;
    if (flags & kHasLinkInfo) {
        std::string target = ReadLinkInfo(r);
        // With ForceNoLinkInfo the structure is there but must be ignored.
        if (!(flags & kForceNoLinkInfo))
            linkInfoTarget = std::move(target);
    }
    const bool unicode = (flags & kIsUnicode) != 0;
    std::string relativePath;
    if (flags & kHasName)
        record.Description = ReadCountedString(r, unicode);
    if (flags & kHasRelativePath)
        relativePath = ReadCountedString(r, unicode);
    if (flags & kHasWorkingDir)
        record.WorkingDirectory = ReadCountedString(r, unicode);
    if (flags & kHasArguments)
        record.Arguments = ReadCountedString(r, unicode);
    if (flags & kHasIconLocation)
        record.IconLocation = ReadCountedString(r, unicode);

    // ExtraData: blocks of BlockSize (counting itself) and BlockSignature, up
    // to a TerminalBlock (a size below 4). A file that simply ends is accepted.
    std::string environmentTarget, environmentIcon;
    while (r.remaining() >= 4) {
        const uint32_t blockSize = r.u32le();
        if (blockSize < 4)
            break;
        if (blockSize < 8 || blockSize - 4 > r.remaining())
            ByteReader::fail("bad extra data block");
        const uint32_t signature = r.u32le();
        const auto body = r.bytes(blockSize - 8);
        if (blockSize == kEnvironmentBlockSize && signature == kEnvironmentVariableBlock)
            environmentTarget = EnvironmentBlockTarget(body);
        else if (blockSize == kEnvironmentBlockSize && signature == kIconEnvironmentBlock)
            environmentIcon = EnvironmentBlockTarget(body);
    }

    if (!linkInfoTarget.empty()) {
        record.Target = std::move(linkInfoTarget);
    } else if (!relativePath.empty()) {
        std::string portable = relativePath;
        std::replace(portable.begin(), portable.end(), '\\', '/');
        record.Target =
            linkFolder.empty() ? portable : (linkFolder / portable).lexically_normal().string();
    } else if (flags & kHasExpString) {
        record.Target = environmentTarget;
    }
    if (record.IconLocation.empty() && (flags & kHasExpIcon))
        record.IconLocation = environmentIcon;
    return record;
}

HRESULT CreateShellLink(const ShellLinkRecord& record, const std::filesystem::path& file)
{
    try {
        WriteFileAtomic(file, EncodeShellLink(record, TargetInfoOf(record.Target)));
        return S_OK;
    } catch (const EOSError& e) {
        return HResultFromWin32(e.ErrorCode());
    } catch (const Exception&) {
        return E_INVALIDARG;
    } catch (const std::exception&) {
        return E_FAIL;
    }
}

HRESULT ResolveShellLink(const std::filesystem::path& file, ShellLinkRecord& record)
{
    try {
        const auto bytes = ReadLinkFile(file);
        record = DecodeShellLink(bytes, file.parent_path());
        return S_OK;
    } catch (const EOSError& e) {
        return HResultFromWin32(e.ErrorCode());
    } catch (const std::exception&) {
        return E_FAIL;
    }
}

} // namespace ludexa
