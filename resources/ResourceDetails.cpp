/*
 * Implements the module base (writing a file with a backup, finding items, picking the next
 * numeric name), the choice of an item class for a resource, the two text item kinds and the class
 * registry. MakeDetails checks the size, then ClassFor tries classes in rounds: the registered
 * class for the type, the registered content tests, then the ANSI, UTF-16 and plain fallbacks. The
 * chosen descriptor's CreateWithData builds the item. The registry is one shared list, so
 * registration order decides which matching class wins.
 */
#include "resources/ResourceDetails.h"

#include "platform/errors/Errors.h"
#include "platform/io/ByteReader.h"
#include "platform/pe/ResourceTypes.h"
#include "platform/text/Locale.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace ludexa {

namespace {

std::vector<const TResourceDetailsClass*>& Registry()
{
    // A function-local static is built on its first call, so classes can register from any unit's
    // static initialisation.
    static std::vector<const TResourceDetailsClass*> classes;
    return classes;
}

bool IsTextByte(uint8_t b)
{
    // Any byte of 0x80 or above fails, so 8-bit text with accented characters is not taken as ANSI
    // text.
    return (b >= 0x20 && b <= 0x7F) || b == 0x09 || b == 0x0A || b == 0x0D;
}

// The backup name of a file: "game.dll" -> "game.~dll", "readme" -> "readme.~".
// Only the file name is searched for the extension, so a dot in a folder name
// never sends the backup into another folder.
std::filesystem::path BackupName(const std::filesystem::path& file)
{
    const std::string name = file.filename().string();
    // The last dot splits the name: "a.tar.gz" gives "a.tar.~gz" and ".config" gives ".~config".
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    return file.parent_path() / (stem + ".~" + ext);
}

} // namespace

int NumericResName(const std::string& name)
{
    if (!IsAllDigits(name))
        return -1;
    // Accumulating in long long lets the check run before an int would overflow: "2147483647"
    // passes, "2147483648" raises, and "007" gives 7.
    long long value = 0;
    for (char c : name) {
        value = value * 10 + (c - '0');
        if (value > 0x7FFFFFFF)
            throw EConvertError("'" + name + "' is not a valid integer value");
    }
    return static_cast<int>(value);
}

int LanguageCodePage(int language)
{
    const int cp = DefaultAnsiCodePageOfLanguage(language);
    return cp >= 0 ? cp : SystemAnsiCodePage;
}

// --- TResourceModule --------------------------------------------------------

void TResourceModule::RemoveItem(int index)
{
    // Changed is set first, so the module stays marked even if PrepareRemoval throws.
    Changed = true;
    Items(index)->PrepareRemoval();
}

void TResourceModule::InsertItem(int, std::unique_ptr<TResourceDetails>&) {}

int TResourceModule::AppendItem(std::unique_ptr<TResourceDetails>&)
{
    // CreateEmpty reads this -1 as "no item made" and returns none.
    return -1;
}

void TResourceModule::WriteToStream(Stream&)
{
    // The base WriteToFile calls this inside its try, so a module without streaming gets its old
    // file restored before the exception leaves.
    throw Exception("Module doesn't support streaming");
}

void TResourceModule::ReadFromStream(Stream&)
{
    throw Exception("Module doesn't support streaming");
}

void TResourceModule::WriteToFile(const std::string& fileName)
{
    namespace fs = std::filesystem;
    const fs::path file(fileName);
    const fs::path backup = BackupName(file);
    std::error_code ec;
    // Clears any older backup so the rename below has a free name; a missing backup is normal, so
    // the error is ignored.
    fs::remove(backup, ec);
    // Without the backup, creating the file anew would destroy the only copy.
    if (fs::exists(file, ec)) {
        fs::rename(file, backup, ec);
        // Failing here leaves the original file untouched and nothing written.
        if (ec)
            RaiseOSError(Win32ErrorFromErrno(ec.value()));
    }
    try {
        {
            // The inner scope closes the stream before the change flags are cleared.
            FileStream stream(file, FileStream::Mode::Create);
            WriteToStream(stream);
        }
        ClearChanged();
    } catch (...) {
        // Deletes the partial file and moves the backup back, ignoring errors so the first
        // exception propagates; with no earlier file there is no backup and no file remains.
        fs::remove(file, ec);
        fs::rename(backup, file, ec);
        throw;
    }
}

void TResourceModule::ReadFromFile(const std::string& fileName)
{
    FileStream stream(fileName, FileStream::Mode::Read);
    ReadFromStream(stream);
}

void TResourceModule::ClearChanged()
{
    Changed = false;
    for (int i = 0; i < ItemCount(); ++i)
        Items(i)->Changed = false;
}

TResourceDetails* TResourceModule::FindItem(const std::string& type, const std::string& name,
                                            int language) const
{
    // Two passes let an exact language win even when a neutral item of the same name comes earlier
    // in the list.
    for (int i = 0; i < ItemCount(); ++i) {
        TResourceDetails* item = Items(i);
        if (item->ResType == type && item->ResName == name && item->ResLanguage == language)
            return item;
    }
    for (int i = 0; i < ItemCount(); ++i) {
        TResourceDetails* item = Items(i);
        if (item->ResType == type && item->ResName == name && item->ResLanguage == 0)
            return item;
    }
    return nullptr;
}

std::string TResourceModule::NextNumericName(const std::string& type) const
{
    // Starting at 0 makes "1" the answer for a type with no numeric items; non-digit names give -1
    // and never count, but a digit name too large for an int raises.
    int largest = 0;
    for (int i = 0; i < ItemCount(); ++i) {
        const TResourceDetails* item = Items(i);
        if (item->ResType == type && item->ResNameKind != TResIdKind::String)
            largest = std::max(largest, NumericResName(item->ResName));
    }
    // Widening first keeps 2147483647 + 1 from overflowing.
    return std::to_string(static_cast<long long>(largest) + 1);
}

// --- TResourceDetails -------------------------------------------------------

TResourceDetails::TResourceDetails(TResourceModule* module, int language, std::string name,
                                   std::string type)
    : Module(module), CodePage(LanguageCodePage(language)), ResLanguage(language),
      ResName(std::move(name)), ResType(std::move(type))
{
}

bool TResourceDetails::AcceptsRawData(const std::string&, size_t, std::span<const uint8_t>)
{
    // Classes that do not hide these tests never match by content.
    return false;
}

bool TResourceDetails::AcceptsData(size_t, std::span<const uint8_t>)
{
    return false;
}

void TResourceDetails::Rename(const std::string& name)
{
    ResName = name;
    // With the kind cleared, writing decides from the text: a name "042" is then stored as the
    // number 42.
    ResNameKind.reset();
    Changed = true;
}

void TResourceDetails::ReplaceData(Stream& stream)
{
    Data.Clear();
    Data.CopyFrom(stream, 0);
}

namespace {

// The registered class that fits the resource: first the class that stands
// for the type (for raw data only one that accepts the bytes), then the first
// class that recognises the content, then the text and plain classes. A class
// test that fails ends its round.
const TResourceDetailsClass& ClassFor(const std::string& name, const std::string& type, size_t size,
                                      std::span<const uint8_t> bytes)
{
    // An empty type skips the type round.
    if (!type.empty()) {
        try {
            for (const TResourceDetailsClass* cls : Registry()) {
                if (cls->BaseTypeName() != type)
                    continue;
                // Several classes share the raw-data type, so only one that accepts these bytes is
                // taken; the others are skipped.
                if (type == pe::ResourceTypeText(pe::RT_RCDATA) &&
                    !cls->AcceptsRawData(name, size, bytes))
                    continue;
                return *cls;
            }
        } catch (...) {
        }
    }
    try {
        for (const TResourceDetailsClass* cls : Registry()) {
            if (cls->AcceptsData(size, bytes))
                return *cls;
        }
    } catch (...) {
    }
    // ANSI is tried before UTF-16: UTF-16 text of ASCII letters has zero high bytes, which fail
    // the ANSI test, so "A\0B\0C\0" falls through to the Unicode class.
    if (TAnsiResourceDetails::AcceptsData(size, bytes))
        return DetailsClass<TAnsiResourceDetails>();
    if (TUnicodeResourceDetails::AcceptsData(size, bytes))
        return DetailsClass<TUnicodeResourceDetails>();
    return DetailsClass<TResourceDetails>();
}

} // namespace

std::unique_ptr<TResourceDetails>
TResourceDetails::MakeDetails(TResourceModule* module, int language, const std::string& name,
                              const std::string& type, size_t size, std::span<const uint8_t> bytes)
{
    // bytes.first(size) would read past the buffer for a larger size, so this is refused first.
    if (size > bytes.size())
        throw Exception("Resource size exceeds its buffer");
    const TResourceDetailsClass& cls = ClassFor(name, type, size, bytes);
    return cls.CreateWithData(module, language, name, type, bytes.first(size));
}

std::unique_ptr<TResourceDetails>
TResourceDetails::MakeDetails(TResourceModule* module, int language, const std::string& name,
                              const std::string& type, const MemoryStream& content)
{
    const TResourceDetailsClass& cls = ClassFor(name, type, content.Span().size(), content.Span());
    // An empty span rather than none skips FillDefault, so nothing is copied before Data is
    // replaced.
    auto item = cls.CreateWithData(module, language, name, type, std::span<const uint8_t>());
    item->Data = content; // shares the bytes until one of the holders changes them
    // The copied stream carries the source's position, so it is rewound.
    item->Data.SetPosition(0);
    return item;
}

// --- Text items --------------------------------------------------------------

bool TAnsiResourceDetails::AcceptsData(size_t size, std::span<const uint8_t> bytes)
{
    if (size == 0)
        return false;
    // At most 1024 bytes are read, so a binary byte later in a long resource does not stop it
    // being taken as text.
    const size_t examined = std::min<size_t>({size, 1024, bytes.size()});
    for (size_t i = 0; i < examined; ++i)
        if (!IsTextByte(bytes[i]))
            return false;
    return true;
}

void TAnsiResourceDetails::FillDefault()
{
    Data.Clear();
}

void TAnsiResourceDetails::SetText(const std::string& text)
{
    Data.Clear();
    Data.WriteBuffer(text.data(), text.size());
}

bool TUnicodeResourceDetails::AcceptsData(size_t size, std::span<const uint8_t> bytes)
{
    // Fewer than 6 bytes means fewer than three units.
    if (size < 6)
        return false;
    const size_t units = size / 2;
    // Only the low byte of each unit is examined; the last unit or two may be
    // a terminator.
    size_t examined = units > 1024 ? 1023 : units - 2;
    // Size 10 gives 5 units and 3 examined; size 4000 gives 2000 units and 1023 examined. Either
    // count is capped by the readable buffer.
    examined = std::min(examined, bytes.size() / 2);
    for (size_t i = 0; i < examined; ++i)
        if (!IsTextByte(bytes[2 * i]))
            return false;
    return true;
}

void TUnicodeResourceDetails::FillDefault()
{
    Data.Clear();
}

std::u16string TUnicodeResourceDetails::Text() const
{
    ByteReader reader(Data.Span());
    // Seven bytes give three units; the seventh is dropped.
    return reader.utf16(reader.size() / 2); // an odd last byte is no unit
}

// --- Registry ------------------------------------------------------------------

void RegisterDetailsClass(const TResourceDetailsClass& cls)
{
    // Nothing stops a class being registered twice; unregistering erases every copy.
    Registry().push_back(&cls);
}

void UnregisterDetailsClass(const TResourceDetailsClass& cls)
{
    auto& classes = Registry();
    classes.erase(std::remove(classes.begin(), classes.end(), &cls), classes.end());
}

const std::vector<const TResourceDetailsClass*>& DetailsClassRegistry()
{
    return Registry();
}

} // namespace ludexa
