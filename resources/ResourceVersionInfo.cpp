/*
 * Parses a version-information block into a cached view (the offset of the fixed part, the string
 * keys and the translations) and writes a whole new block from that view each time a key is set.
 * Parse fills the view once and sets parsed_. FillDefault and ReplaceData clear the view so the
 * next reader parses again. Rebuild writes through WriteBlock and marks the view current without
 * reparsing. The free functions use the same block reader to pull two strings from a file's first
 * version resource.
 */
#include "resources/ResourceVersionInfo.h"

#include "platform/errors/Errors.h"
#include "platform/io/ByteReader.h"
#include "platform/text/Text.h"
#include "resources/NTModule.h"

#include <cstdio>
#include <utility>

namespace ludexa {

namespace {

// The value that must open the fixed file information. The fixed part is 52 bytes, thirteen 32-bit
// words.
constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr size_t kFixedSize = 52;

// A block header: wLength, wValueLength, wType, the zero-terminated UTF-16
// key, then padding to the next 32-bit boundary (relative to the resource).
struct BlockHeader {
    size_t start;
    uint16_t length;
    uint16_t valueLength;
    uint16_t type;
    std::u16string key;
    size_t end() const { return start + length; }
};

// Leaves the reader at the block's value, past the key and its padding. For a block on a 4-byte
// boundary with key "Translation", the header is 6 bytes plus 24 bytes of key and terminator, 30
// in all, padded to 32.
BlockHeader ReadHeader(ByteReader& r)
{
    BlockHeader h;
    h.start = r.position();
    h.length = r.u16le();
    h.valueLength = r.u16le();
    h.type = r.u16le();
    h.key = r.utf16z();
    r.align(4);
    // A block shorter than its own header, or running past the data, is malformed.
    if (h.length < r.position() - h.start || h.end() > r.size())
        ByteReader::fail("block length out of range");
    return h;
}

// Moves to the next 32-bit boundary but never past limit. A parent whose length leaves out
// trailing padding therefore still ends reading exactly at its own end.
void AlignTo(ByteReader& r, size_t limit)
{
    r.align(4);
    if (r.position() > limit)
        r.seek(limit);
}

// Reads up to four hex digits of a table key. In "040904B0", offset 0 gives 0x0409 and offset 4
// gives 0x04B0. A key too short for the field gives an empty part, and an empty part or any
// non-hex character raises EConvertError quoting the part after '$'.
int HexField(const std::u16string& key, size_t from)
{
    const std::u16string part = key.substr(std::min(from, key.size()), 4);
    const std::string text = Utf16ToUtf8(part);
    int value = 0;
    bool ok = !part.empty();
    for (char16_t c : part) {
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0) {
            ok = false;
            break;
        }
        value = value * 16 + digit;
    }
    if (!ok)
        throw EConvertError("'$" + text + "' is not a valid integer value");
    return value;
}

// The strings of one string table: blocks of key and zero-terminated value.
std::vector<std::pair<std::string, std::string>> ReadTableStrings(ByteReader& r,
                                                                  const BlockHeader& table)
{
    std::vector<std::pair<std::string, std::string>> strings;
    while (r.position() < table.end()) {
        const BlockHeader str = ReadHeader(r);
        std::u16string value;
        if (str.valueLength != 0) {
            // The value is read only up to the block's declared end and stops at the first zero
            // character, so a missing terminator cannot run into the next string.
            ByteReader v = r.sub(r.position(), str.end() - r.position());
            while (v.remaining() >= 2) {
                const char16_t c = v.u16le();
                if (c == 0)
                    break;
                value.push_back(c);
            }
        }
        // Reading goes on from the declared block end, however many characters the value held.
        r.seek(str.end());
        AlignTo(r, table.end());
        strings.emplace_back(Utf16ToUtf8(str.key), Utf16ToUtf8(value));
    }
    return strings;
}

void WriteHeader(ByteWriter& w, uint16_t valueLength, uint16_t type, std::u16string_view key)
{
    w.u16le(0); // wLength, set once the block is written
    w.u16le(valueLength);
    w.u16le(type);
    w.utf16(key);
    // Writes the key terminator. align then pads the header to 32 bits, counted from the start of
    // this writer.
    w.u16le(0);
    w.align(4);
}

bool SameAsciiIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
        if (low(a[i]) != low(b[i]))
            return false;
    }
    return true;
}

} // namespace

void TVersionInfoResourceDetails::FillDefault()
{
    ByteWriter w;
    // The header is 6 bytes plus 32 bytes of key and terminator, 38 in all, padded to 40. The 52
    // fixed bytes follow, making 92, which the patch writes into wLength.
    WriteHeader(w, kFixedSize, 0, u"VS_VERSION_INFO");
    const uint32_t fixed[13] = {
        kFixedSignature, 0x00010000, 0x00010000, 0, 0x00010000, 0, 0x3F, 0, 4, 0, 0, 0, 0,
    };
    for (uint32_t v : fixed)
        w.u32le(v);
    w.patchU16(0, static_cast<uint16_t>(w.size()));
    Data.Clear();
    Data.WriteBytes(w.buffer());
    Data.SetPosition(0);
    // Resetting the view makes the next access parse the new default block.
    FixedInfo.reset();
    parsed_ = false;
}

void TVersionInfoResourceDetails::ReplaceData(Stream& stream)
{
    TResourceDetails::ReplaceData(stream);
    FixedInfo.reset();
    KeyList.clear();
    Translations.clear();
    parsed_ = false;
}

void TVersionInfoResourceDetails::Parse()
{
    // A set FixedInfo also counts as parsed, because Rebuild sets it together with parsed_, and
    // FillDefault and ReplaceData reset both.
    if (parsed_ || FixedInfo)
        return;
    KeyList.clear();
    Translations.clear();
    // Results collect in locals and are stored only once the whole block has been read. A
    // malformed block therefore leaves the lists empty and parsed_ false.
    std::optional<size_t> fixed;
    std::vector<TVersionStringValue> keys;
    std::vector<uint32_t> translations;
    try {
        ByteReader r(Data.Span());
        const BlockHeader root = ReadHeader(r);
        if (root.valueLength != 0) {
            // The fixed part needs 52 bytes after the root header. The signature is read through a
            // copy of the reader, so r stays at the fixed part's start.
            if (r.remaining() < kFixedSize)
                ByteReader::fail("fixed block truncated");
            fixed = r.position();
            if (ByteReader(r).u32le() != kFixedSignature)
                throw Exception("Invalid version info resource");
            // Skips by wValueLength, but never past the root's end.
            r.seek(std::min(r.position() + root.valueLength, root.end()));
            AlignTo(r, root.end());
        }
        while (r.position() < root.end()) {
            const BlockHeader child = ReadHeader(r);
            if (child.key == u"StringFileInfo") {
                while (r.position() < child.end()) {
                    const BlockHeader table = ReadHeader(r);
                    const int language = HexField(table.key, 0);
                    int codePage = HexField(table.key, 4);
                    // A table key whose code page reads 0000 takes the item's CodePage instead.
                    if (codePage == 0)
                        codePage = CodePage;
                    // Each table clears the keys collected so far, so only the last table read is
                    // kept. In the same way, each VarFileInfo child replaces the translations.
                    keys.clear();
                    translations.clear();
                    for (auto& [key, value] : ReadTableStrings(r, table))
                        keys.push_back({std::move(key), std::move(value), language, codePage});
                    r.seek(table.end());
                    AlignTo(r, child.end());
                }
            } else if (child.key == u"VarFileInfo") {
                while (r.position() < child.end()) {
                    const BlockHeader block = ReadHeader(r);
                    translations.clear();
                    // Reads whole 32-bit values while at least four bytes remain in the block. A
                    // leftover shorter tail is passed over by the seek that follows.
                    while (block.end() - r.position() >= 4)
                        translations.push_back(r.u32le());
                    r.seek(block.end());
                    AlignTo(r, child.end());
                }
            } else {
                break; // an unknown block ends what is read
            }
            r.seek(child.end());
            AlignTo(r, root.end());
        }
    } catch (const FormatError&) {
        throw Exception("Invalid version info resource");
    }
    FixedInfo = fixed;
    KeyList = std::move(keys);
    Translations = std::move(translations);
    parsed_ = true;
}

void TVersionInfoResourceDetails::WriteBlock(Stream& stream)
{
    // Parsing first lets a caller that never read the view still write. Only the 52 fixed bytes
    // are copied from the old data; everything after them comes from KeyList and Translations.
    Parse();
    if (!FixedInfo)
        throw Exception("Invalid version resource");
    ByteWriter w;
    WriteHeader(w, kFixedSize, 0, u"VS_VERSION_INFO");
    w.bytes(Data.Span().subspan(*FixedInfo, kFixedSize));

    if (!KeyList.empty()) {
        // The single table is named by the item's language and code page, so 0x0409 and 0x04B0
        // give "040904B0". Each key's own Language and CodePage fields are not used here.
        char tableKey[16];
        std::snprintf(tableKey, sizeof tableKey, "%04X%04X", ResLanguage & 0xFFFF,
                      CodePage & 0xFFFF);
        ByteWriter table;
        WriteHeader(table, 0, 0, Utf8ToUtf16(tableKey));
        for (const auto& entry : KeyList) {
            // Each string block starts on a 32-bit boundary of the table. The table itself starts
            // on a boundary of w, so the alignment also holds relative to the whole resource.
            table.align(4);
            const size_t at = table.size();
            const std::u16string value = Utf8ToUtf16(entry.Value);
            // wValueLength counts UTF-16 characters including the terminator, so "1.0" gives 4.
            // Type 1 marks text. wLength is patched once the value has been written.
            WriteHeader(table, static_cast<uint16_t>(value.size() + 1), 1, Utf8ToUtf16(entry.Key));
            table.utf16(value);
            table.u16le(0);
            table.patchU16(at, static_cast<uint16_t>(table.size() - at));
        }
        // The table block's own wLength sits at its offset 0.
        table.patchU16(0, static_cast<uint16_t>(table.size()));
        w.align(4);
        const size_t at = w.size();
        WriteHeader(w, 0, 0, u"StringFileInfo");
        w.bytes(table.buffer());
        w.patchU16(at, static_cast<uint16_t>(w.size() - at));
    }
    if (!Translations.empty()) {
        w.align(4);
        const size_t varAt = w.size();
        WriteHeader(w, 0, 0, u"VarFileInfo");
        w.align(4);
        const size_t blockAt = w.size();
        WriteHeader(w, 0, 0, u"Translation");
        for (uint32_t t : Translations)
            w.u32le(t);
        w.patchU16(blockAt, static_cast<uint16_t>(w.size() - blockAt));
        // The Translation value length is in bytes, so two translations give 8.
        w.patchU16(blockAt + 2, static_cast<uint16_t>(4 * Translations.size()));
        w.patchU16(varAt, static_cast<uint16_t>(w.size() - varAt));
    }
    // wLength is 16 bits wide. Every inner length is smaller than the whole, so this one check
    // covers all the 16-bit patches above.
    if (w.size() > 0xFFFF)
        throw Exception("Version information too large");
    w.patchU16(0, static_cast<uint16_t>(w.size()));
    stream.WriteBytes(w.buffer());
}

void TVersionInfoResourceDetails::Rebuild()
{
    MemoryStream fresh;
    WriteBlock(fresh);
    Data.Clear();
    Data.WriteBytes(fresh.Span());
    Data.SetPosition(0);
    FixedInfo = 40; // the root header written here is 40 bytes long
    parsed_ = true;
}

int TVersionInfoResourceDetails::KeyCount()
{
    Parse();
    return static_cast<int>(KeyList.size());
}

const TVersionStringValue& TVersionInfoResourceDetails::Keys(int index)
{
    Parse();
    // An index outside 0 to KeyCount()-1 raises std::out_of_range.
    if (index < 0 || index >= static_cast<int>(KeyList.size()))
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return KeyList[static_cast<size_t>(index)];
}

int TVersionInfoResourceDetails::IndexOfKey(const std::string& key)
{
    Parse();
    for (size_t i = 0; i < KeyList.size(); ++i)
        if (SameAsciiIgnoringCase(KeyList[i].Key, key))
            return static_cast<int>(i);
    return -1;
}

// An existing key takes the given spelling and value. A new non-empty key is appended with the
// item's language and code page. The data are rebuilt in every case, even when nothing changed,
// and the rebuild raises when the data hold no fixed part.
int TVersionInfoResourceDetails::SetKeyValue(const std::string& key, const std::string& value)
{
    int index = IndexOfKey(key);
    if (index < 0 && !key.empty()) {
        KeyList.push_back({key, value, ResLanguage, CodePage});
        index = static_cast<int>(KeyList.size()) - 1;
    } else if (index >= 0) {
        auto& entry = KeyList[static_cast<size_t>(index)];
        if (entry.Value != value || entry.Key != key) {
            entry.Key = key;
            entry.Value = value;
        }
    }
    Rebuild();
    return index;
}

// Unlike Parse, this checks neither the fixed signature nor the hex table keys. It reads only the
// first table of the first StringFileInfo, and the first occurrence of each name wins.
std::optional<TFileVersionStrings> FirstStringTable(std::span<const uint8_t> block)
{
    TFileVersionStrings found;
    try {
        ByteReader r(block);
        const BlockHeader root = ReadHeader(r);
        r.seek(std::min(r.position() + root.valueLength, root.end()));
        AlignTo(r, root.end());
        // StringFileInfo and VarFileInfo may come in either order.
        while (r.position() < root.end()) {
            const BlockHeader child = ReadHeader(r);
            // A StringFileInfo holding no table falls through, and the search moves on to the next
            // child.
            if (child.key == u"StringFileInfo" && r.position() < child.end()) {
                const BlockHeader table = ReadHeader(r);
                for (const auto& [key, value] : ReadTableStrings(r, table)) {
                    if (SameAsciiIgnoringCase(key, "ProductName") && found.ProductName.empty())
                        found.ProductName = value;
                    if (SameAsciiIgnoringCase(key, "FileDescription") &&
                        found.FileDescription.empty())
                        found.FileDescription = value;
                }
                break;
            }
            r.seek(child.end());
            AlignTo(r, root.end());
        }
    } catch (const FormatError&) {
        return std::nullopt;
    }
    return found;
}

std::optional<TFileVersionStrings> ReadFileVersionStrings(const std::string& fileName)
{
    if (fileName.empty())
        return std::nullopt;
    TNTModule module;
    try {
        // Reads only items of type 16, the version-information type. Any failure to read the file
        // as a module yields none.
        module.ReadFiltered(fileName, 16);
    } catch (const std::exception&) {
        return std::nullopt; // not a module: no version information
    }
    if (module.ItemCount() == 0)
        return std::nullopt;
    // Only the first version item is examined.
    return FirstStringTable(module.Items(0)->Data.Span());
}

void InitializeResourceVersionInfo()
{
    RegisterDetailsClass(DetailsClass<TVersionInfoResourceDetails>());
}

void FinalizeResourceVersionInfo()
{
    UnregisterDetailsClass(DetailsClass<TVersionInfoResourceDetails>());
}

} // namespace ludexa
