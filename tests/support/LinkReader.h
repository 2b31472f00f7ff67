/*
 * ParseLink reads the fixed 76-byte header through LinkBytes, then walks the optional sections in
 * file order: the target ID list, LinkInfo, the StringData strings and the extra data blocks. One
 * running offset `o` carries the position from each section to the next. Each section is entered
 * only when its bit in `flags` is set, and ParsedLink keeps the decoded values together with the
 * offset where parsing stopped.
 */
#pragma once

// An MS-SHLLINK reader written for the tests, independent of the program's own:
// it decodes every structure field by field (with .at() so that a bad offset
// fails the test instead of reading past the buffer) and keeps what it saw.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ludexa::test {

struct ParsedLink {
    uint32_t headerSize = 0;
    std::vector<uint8_t> clsid;
    uint32_t flags = 0;
    uint32_t fileAttributes = 0;
    uint32_t fileSize = 0;
    int32_t iconIndex = 0;
    uint32_t showCommand = 0;
    uint16_t hotKey = 0;
    // LinkInfo
    uint32_t linkInfoSize = 0;
    uint32_t linkInfoHeaderSize = 0;
    uint32_t linkInfoFlags = 0;
    uint32_t driveType = 0;
    std::string localBasePath;    // ANSI bytes
    std::string commonPathSuffix; // ANSI bytes
    std::optional<std::u16string> localBasePathUnicode;
    std::optional<std::u16string> commonPathSuffixUnicode;
    // StringData, in order; absent when its flag is clear
    std::optional<std::u16string> name, relativePath, workingDir, arguments, iconLocation;
    bool terminalBlock = false;
    size_t endOffset = 0;
};

class LinkBytes {
  public:
    explicit LinkBytes(const std::vector<uint8_t>& b) : b_(b) {}
    uint8_t u8(size_t o) const { return b_.at(o); }
    // Little-endian; each byte goes through at(), so reading past the end throws
    // std::out_of_range.
    uint16_t u16(size_t o) const { return static_cast<uint16_t>(b_.at(o) | b_.at(o + 1) << 8); }
    uint32_t u32(size_t o) const { return u16(o) | static_cast<uint32_t>(u16(o + 2)) << 16; }
    std::string ansiz(size_t o) const
    {
        std::string s;
        while (b_.at(o) != 0)
            s.push_back(static_cast<char>(b_.at(o++)));
        return s;
    }
    std::u16string unicodez(size_t o) const
    {
        std::u16string s;
        while (u16(o) != 0) {
            s.push_back(static_cast<char16_t>(u16(o)));
            o += 2;
        }
        return s;
    }
    // Takes the offset by reference and moves it past the count and the characters; the count is
    // in UTF-16 units, so a count of 3 consumes 2 + 6 = 8 bytes.
    std::u16string counted(size_t& o) const
    {
        const uint16_t n = u16(o);
        o += 2;
        std::u16string s;
        for (uint16_t i = 0; i < n; ++i, o += 2)
            s.push_back(static_cast<char16_t>(u16(o)));
        return s;
    }
    size_t size() const { return b_.size(); }

  private:
    // Only a reference is kept, so a LinkBytes must not outlive the vector it was built from.
    const std::vector<uint8_t>& b_;
};

inline ParsedLink ParseLink(const std::vector<uint8_t>& bytes)
{
    const LinkBytes b(bytes);
    ParsedLink p;
    p.headerSize = b.u32(0);
    p.clsid.assign(bytes.begin() + 4, bytes.begin() + 20);
    p.flags = b.u32(20);
    p.fileAttributes = b.u32(24);
    // Bytes 28 to 51, the three timestamps, are not read.
    p.fileSize = b.u32(52);
    p.iconIndex = static_cast<int32_t>(b.u32(56));
    p.showCommand = b.u32(60);
    p.hotKey = b.u16(64);
    // Reserved fields make the parse throw, so the test fails on any nonzero value.
    if (b.u16(66) != 0 || b.u32(68) != 0 || b.u32(72) != 0)
        throw std::runtime_error("reserved header fields are not zero");
    size_t o = 76;
    if (p.flags & 0x1) // HasLinkTargetIDList
        o += 2 + b.u16(o);
    if (p.flags & 0x2) { // HasLinkInfo
        const size_t li = o;
        p.linkInfoSize = b.u32(li);
        p.linkInfoHeaderSize = b.u32(li + 4);
        p.linkInfoFlags = b.u32(li + 8);
        const uint32_t volumeOffset = b.u32(li + 12);
        const uint32_t localOffset = b.u32(li + 16);
        const uint32_t suffixOffset = b.u32(li + 24);
        // The VolumeID and the local base path exist only when LinkInfo flag bit 1 is set.
        if (p.linkInfoFlags & 1) {
            const uint32_t volumeSize = b.u32(li + volumeOffset);
            // The VolumeID must be larger than 0x10 bytes and lie inside LinkInfo; for example,
            // offset 0x1C and size 0x11 need a linkInfoSize of at least 0x2D.
            if (volumeSize <= 0x10 || volumeOffset + volumeSize > p.linkInfoSize)
                throw std::runtime_error("bad VolumeID");
            p.driveType = b.u32(li + volumeOffset + 4);
            p.localBasePath = b.ansiz(li + localOffset);
        }
        p.commonPathSuffix = b.ansiz(li + suffixOffset);
        // Only a header of 0x24 bytes or more holds the Unicode offsets at 28 and 32.
        if (p.linkInfoHeaderSize >= 0x24) {
            p.localBasePathUnicode = b.unicodez(li + b.u32(li + 28));
            p.commonPathSuffixUnicode = b.unicodez(li + b.u32(li + 32));
        }
        // The whole LinkInfo is skipped by its stated size, whatever was decoded inside it.
        o += p.linkInfoSize;
    }
    // The strings are listed in their file order, since each present string is read from the
    // running offset.
    const struct {
        uint32_t flag;
        std::optional<std::u16string>* field;
    } strings[] = {{0x4, &p.name},
                   {0x8, &p.relativePath},
                   {0x10, &p.workingDir},
                   {0x20, &p.arguments},
                   {0x40, &p.iconLocation}};
    for (const auto& s : strings) {
        if (p.flags & s.flag)
            *s.field = b.counted(o);
    }
    // Each extra block starts with a size that includes itself. A size below 4 marks the terminal
    // block; if the bytes run out first, terminalBlock stays false.
    while (o + 4 <= b.size()) {
        const uint32_t blockSize = b.u32(o);
        if (blockSize < 4) {
            p.terminalBlock = true;
            o += 4;
            break;
        }
        o += blockSize;
    }
    // Tests can compare this with the buffer size to find trailing bytes.
    p.endOffset = o;
    return p;
}

} // namespace ludexa::test
