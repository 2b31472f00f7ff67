#pragma once

// The in-memory model of a module's resources: the abstract module, the
// resource item, the two text item kinds and the registry of item classes.

#include "platform/io/Stream.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ludexa {

class TResourceModule;
class TResourceDetails;

// The decimal value of a name made of the digits "0" to "9" only, else -1.
// Raises EConvertError for digits that do not fit a 32-bit integer.
int NumericResName(const std::string& name);

// Whether a resource type or name is a numeric identifier or a string.
enum class TResIdKind { Number, String };

// The default ANSI code page of a language's locale; the system's when the
// language names no locale.
int LanguageCodePage(int language);

// What a class of resource items answers without an instance, and how it is
// constructed: the registry and `MakeDetails` work on these.
struct TResourceDetailsClass {
    const char* Name;
    bool (*AcceptsRawData)(const std::string& name, size_t size, std::span<const uint8_t> bytes);
    bool (*AcceptsData)(size_t size, std::span<const uint8_t> bytes);
    std::string (*BaseTypeName)();
    std::unique_ptr<TResourceDetails> (*CreateWithData)(
        TResourceModule* module, int language, const std::string& name, const std::string& type,
        std::optional<std::span<const uint8_t>> bytes);
};

// The class descriptor of item class T (one object per class).
template <class T> const TResourceDetailsClass& DetailsClass();

// An ordered collection of resource items.
class TResourceModule {
  public:
    virtual ~TResourceModule() = default;

    bool Changed = false;

    virtual int ItemCount() const = 0;
    virtual TResourceDetails* Items(int index) const = 0;
    // Sets Changed and runs the item's PrepareRemoval; modules that hold items
    // then take it out and free it.
    virtual void RemoveItem(int index);
    // Modules that hold items take ownership (the pointer is left empty);
    // the base keeps nothing and leaves the item with the caller.
    virtual void InsertItem(int index, std::unique_ptr<TResourceDetails>& item);
    // The new position, or -1 when the module keeps no items (the item stays
    // with the caller).
    virtual int AppendItem(std::unique_ptr<TResourceDetails>& item);
    virtual int IndexOfItem(const TResourceDetails* item) const = 0;
    virtual void WriteToStream(Stream& stream);
    virtual void ReadFromStream(Stream& stream);
    // Writes through WriteToStream, keeping the previous file as a backup
    // ("game.dll" -> "game.~dll").
    virtual void WriteToFile(const std::string& fileName);
    virtual void ReadFromFile(const std::string& fileName);

    void ClearChanged();
    // The first item of that type, name and language, else the first of that
    // type and name with the neutral language 0, else none.
    TResourceDetails* FindItem(const std::string& type, const std::string& name,
                               int language) const;
    // One more than the largest numeric name among the items of that type;
    // string names are not numbers, even when they are all digits.
    std::string NextNumericName(const std::string& type) const;
};

// One resource: its identity and its bytes exactly as stored in the module.
class TResourceDetails {
  public:
    static constexpr const char* kClassName = "TResourceDetails";

    // Plain construction stores the fields only; use CreateWithData,
    // CreateEmpty or MakeDetails, which also fill the content.
    TResourceDetails(TResourceModule* module, int language, std::string name, std::string type);
    virtual ~TResourceDetails() = default;
    TResourceDetails(const TResourceDetails&) = delete;
    TResourceDetails& operator=(const TResourceDetails&) = delete;

    TResourceModule* Module;
    MemoryStream Data;
    int CodePage;
    int ResLanguage;
    std::string ResName;
    std::string ResType;
    bool Changed = false;
    // The kinds of ResName and ResType as a file stores them. Items read from a
    // file carry their file's kinds and keep their identifiers exactly (the
    // string "042" stays a string, "myname" stays lower-case). For the others
    // (none) the text decides when writing: digits are a number, anything else
    // a string stored upper-case, as the system stores the names it adds.
    std::optional<TResIdKind> ResNameKind;
    std::optional<TResIdKind> ResTypeKind;

    virtual const char* ClassName() const { return kClassName; }

    // Class-level operations; item classes hide them with their own.
    static bool AcceptsRawData(const std::string& name, size_t size,
                               std::span<const uint8_t> bytes);
    static bool AcceptsData(size_t size, std::span<const uint8_t> bytes);
    static std::string BaseTypeName() { return "0"; }

    virtual void FillDefault() {}
    // The new name is the program's or the user's: its kind follows its text.
    virtual void Rename(const std::string& name);
    virtual void PrepareRemoval() {}
    virtual void ReplaceData(Stream& stream);

    // A new item of class T holding a copy of `bytes`, or the class's default
    // content when no bytes are given. Not added to the module.
    template <class T>
    static std::unique_ptr<T> CreateWithData(TResourceModule* module, int language,
                                             const std::string& name, const std::string& type,
                                             std::optional<std::span<const uint8_t>> bytes);

    // A new item of class T with its default content, of type T::BaseTypeName(),
    // appended to the module, which owns it. None when the module keeps no items.
    template <class T>
    static T* CreateEmpty(TResourceModule& module, int language, const std::string& name);
    // The same without a module: the caller owns the item.
    template <class T>
    static std::unique_ptr<T> CreateEmpty(std::nullptr_t, int language, const std::string& name);

    // A new item of the registered class that fits the resource; `bytes` is
    // the readable buffer (at least `size` bytes), which the content tests
    // never read past. Not added to the module.
    static std::unique_ptr<TResourceDetails> MakeDetails(TResourceModule* module, int language,
                                                         const std::string& name,
                                                         const std::string& type, size_t size,
                                                         std::span<const uint8_t> bytes);
    // The same for bytes held in a stream: the item shares them with the
    // stream (and its other copies) until one of them changes them.
    static std::unique_ptr<TResourceDetails> MakeDetails(TResourceModule* module, int language,
                                                         const std::string& name,
                                                         const std::string& type,
                                                         const MemoryStream& content);

  private:
    template <class T> static T* FinishEmpty(TResourceModule* module, T* item);
};

// An item whose bytes are 8-bit text.
class TAnsiResourceDetails : public TResourceDetails {
  public:
    static constexpr const char* kClassName = "TAnsiResourceDetails";
    using TResourceDetails::TResourceDetails;
    const char* ClassName() const override { return kClassName; }

    static bool AcceptsData(size_t size, std::span<const uint8_t> bytes);
    void FillDefault() override;
    // Replaces the bytes with the text, without a terminating zero.
    void SetText(const std::string& text);
};

// An item whose bytes are UTF-16LE text.
class TUnicodeResourceDetails : public TResourceDetails {
  public:
    static constexpr const char* kClassName = "TUnicodeResourceDetails";
    using TResourceDetails::TResourceDetails;
    const char* ClassName() const override { return kClassName; }

    static bool AcceptsData(size_t size, std::span<const uint8_t> bytes);
    void FillDefault() override;
    // The bytes as (size ÷ 2) code units, as they are: a byte-order mark stays,
    // no terminator is removed.
    std::u16string Text() const;
};

// The registry of item classes, in registration order.
void RegisterDetailsClass(const TResourceDetailsClass& cls);
void UnregisterDetailsClass(const TResourceDetailsClass& cls);
const std::vector<const TResourceDetailsClass*>& DetailsClassRegistry();

// ---------------------------------------------------------------------------

template <class T> const TResourceDetailsClass& DetailsClass()
{
    static const TResourceDetailsClass cls{
        T::kClassName,
        &T::AcceptsRawData,
        &T::AcceptsData,
        &T::BaseTypeName,
        [](TResourceModule* module, int language, const std::string& name, const std::string& type,
           std::optional<std::span<const uint8_t>> bytes) -> std::unique_ptr<TResourceDetails> {
            return TResourceDetails::CreateWithData<T>(module, language, name, type, bytes);
        },
    };
    return cls;
}

template <class T>
std::unique_ptr<T> TResourceDetails::CreateWithData(TResourceModule* module, int language,
                                                    const std::string& name,
                                                    const std::string& type,
                                                    std::optional<std::span<const uint8_t>> bytes)
{
    auto item = std::make_unique<T>(module, language, name, type);
    if (bytes) {
        item->Data.WriteBytes(*bytes);
        item->Data.SetPosition(0);
    } else {
        item->FillDefault();
    }
    return item;
}

template <class T>
T* TResourceDetails::CreateEmpty(TResourceModule& module, int language, const std::string& name)
{
    std::unique_ptr<TResourceDetails> owned =
        std::make_unique<T>(&module, language, name, T::BaseTypeName());
    T* item = static_cast<T*>(owned.get());
    if (module.AppendItem(owned) < 0)
        return nullptr;
    return FinishEmpty(&module, item);
}

template <class T>
std::unique_ptr<T> TResourceDetails::CreateEmpty(std::nullptr_t, int language,
                                                 const std::string& name)
{
    auto item = std::make_unique<T>(nullptr, language, name, T::BaseTypeName());
    item->FillDefault();
    return item;
}

template <class T> T* TResourceDetails::FinishEmpty(TResourceModule* module, T* item)
{
    try {
        item->FillDefault();
    } catch (...) {
        // An item that could not be filled must not stay in the module.
        const int index = module->IndexOfItem(item);
        if (index >= 0)
            module->RemoveItem(index);
        throw;
    }
    return item;
}

} // namespace ludexa
