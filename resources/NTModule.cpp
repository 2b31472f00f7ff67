#include "resources/NTModule.h"

#include "platform/errors/Errors.h"
#include "platform/pe/PeResources.h"
#include "platform/pe/ResourceTypes.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/text/Text.h"

#include <optional>
#include <set>
#include <stdexcept>

namespace ludexa {

namespace {

// The platform's begin-update, update and end-update functions.
struct ResourceUpdateFunctions {
    pe::ResourceUpdate (*Begin)(const std::filesystem::path&, bool) = nullptr;
    void (pe::ResourceUpdate::*Update)(const pe::ResourceId&, const pe::ResourceId&, uint16_t,
                                       std::optional<std::span<const uint8_t>>) = nullptr;
    void (pe::ResourceUpdate::*End)(bool) = nullptr;
};

ResourceUpdateFunctions g_update;

// The identifier handed to the update function. One read from a file keeps its
// kind and text. Otherwise digits give an integer and anything else a name,
// upper-cased as the system stores the names it adds.
pe::ResourceId ResourceIdArgument(const std::string& text, std::optional<TResIdKind> kind)
{
    if (kind == TResIdKind::String)
        return pe::ResourceId::Name(Utf8ToUtf16(text));
    const int number = NumericResName(text);
    if (number == -1)
        return pe::ResourceId::Name(UpperCase(Utf8ToUtf16(text)));
    // An integer identifier has 16 bits; a larger one cannot be stored.
    if (number > 0xFFFF)
        RaiseOSError(win32::ERROR_INVALID_PARAMETER);
    return pe::ResourceId::Number(static_cast<uint16_t>(number));
}

TResIdKind KindOf(const pe::ResourceId& id)
{
    return id.isNumeric ? TResIdKind::Number : TResIdKind::String;
}

bool HasType(const pe::ResourceEntry& entry, uint16_t type)
{
    return entry.type.isNumeric && entry.type.number == type;
}

} // namespace

void InitializeResourceUpdateFunctions()
{
    g_update.Begin = &pe::ResourceUpdate::Begin;
    g_update.Update = &pe::ResourceUpdate::Update;
    g_update.End = &pe::ResourceUpdate::End;
}

void FinalizeResourceUpdateFunctions()
{
    g_update = ResourceUpdateFunctions{};
}

bool ResourceUpdateFunctionsAvailable()
{
    return g_update.Begin && g_update.Update && g_update.End;
}

TResourceDetails* TNTModule::Items(int index) const
{
    if (index < 0 || index >= ItemCount())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return items_[static_cast<size_t>(index)].get();
}

void TNTModule::RemoveItem(int index)
{
    TResourceDetails* item = Items(index);
    TResourceModule::RemoveItem(index); // may remove related items too
    // Usually still in its place (a group removes its images from the last
    // one back); only related items removed before it move it.
    const int now = index < ItemCount() && items_[static_cast<size_t>(index)].get() == item
                        ? index
                        : IndexOfItem(item);
    if (now >= 0)
        items_.erase(items_.begin() + now);
}

void TNTModule::InsertItem(int index, std::unique_ptr<TResourceDetails>& item)
{
    if (!item)
        return;
    if (IndexOfItem(item.get()) >= 0) {
        (void)item.release(); // already held: the module never holds an item twice
        return;
    }
    if (index < 0 || index > ItemCount())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    items_.insert(items_.begin() + index, std::move(item));
}

int TNTModule::AppendItem(std::unique_ptr<TResourceDetails>& item)
{
    if (!item)
        return -1;
    const int existing = IndexOfItem(item.get());
    if (existing >= 0) {
        (void)item.release(); // already held: the module never holds an item twice
        return existing;
    }
    items_.push_back(std::move(item));
    return ItemCount() - 1;
}

int TNTModule::IndexOfItem(const TResourceDetails* item) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item)
            return static_cast<int>(i);
    return -1;
}

void TNTModule::ReadFromFile(const std::string& fileName)
{
    ReadFiltered(fileName, 0);
}

void TNTModule::ReadFiltered(const std::string& fileName, int typeFilter)
{
    const pe::ResourceImage image = pe::ResourceImage::Load(fileName);
    items_.clear();

    // Images come before the groups that refer to them.
    std::vector<const pe::ResourceEntry*> chosen;
    auto takeType = [&](uint16_t type) {
        for (const auto& e : image.Entries())
            if (HasType(e, type))
                chosen.push_back(&e);
    };
    if (typeFilter == 0) {
        for (const auto& e : image.Entries())
            chosen.push_back(&e);
    } else if (typeFilter == pe::RT_GROUP_ICON) {
        takeType(pe::RT_ICON);
        takeType(pe::RT_GROUP_ICON);
    } else if (typeFilter == pe::RT_GROUP_CURSOR) {
        takeType(pe::RT_CURSOR);
        takeType(pe::RT_GROUP_CURSOR);
    } else if (typeFilter > 0 && typeFilter <= 0xFFFF) {
        takeType(static_cast<uint16_t>(typeFilter));
    }

    // The items' bytes stay views of the file's until an item is changed or
    // asked for them as a block; entries naming the same data share them.
    const auto file = image.Owner();
    items_.reserve(chosen.size());
    for (const pe::ResourceEntry* e : chosen) {
        items_.push_back(TResourceDetails::MakeDetails(this, e->language, e->name.ToText(),
                                                       e->type.ToText(),
                                                       MemoryStream::View(e->data, file)));
        items_.back()->ResNameKind = KindOf(e->name);
        items_.back()->ResTypeKind = KindOf(e->type);
    }
}

void TNTModule::WriteToFile(const std::string& fileName)
{
    if (!ResourceUpdateFunctionsAvailable())
        throw Exception("Must use Windows NT, 2000 or XP to update resoures");
    // Two items stored under one identity would overwrite each other; refuse
    // before the file is touched.
    std::vector<pe::ResourceUpdate::Key> keys;
    std::set<pe::ResourceUpdate::Key, pe::ResourceUpdate::KeyOrder> seen;
    keys.reserve(items_.size());
    for (const auto& item : items_) {
        pe::ResourceUpdate::Key key{ResourceIdArgument(item->ResType, item->ResTypeKind),
                                    ResourceIdArgument(item->ResName, item->ResNameKind),
                                    static_cast<uint16_t>(item->ResLanguage)};
        if (!seen.insert(key).second)
            throw Exception("Two resources would both be stored as " + key.type.ToText() + "/" +
                            key.name.ToText() + "/" + std::to_string(key.language) +
                            "; rename or remove one of them.");
        keys.push_back(std::move(key));
    }
    pe::ResourceUpdate update = g_update.Begin(fileName, true);
    bool completed = false;
    try {
        for (size_t i = 0; i < items_.size(); ++i)
            (update.*g_update.Update)(keys[i].type, keys[i].name, keys[i].language,
                                      items_[i]->Data.Span());
        completed = true;
    } catch (...) {
        (update.*g_update.End)(true);
        throw;
    }
    (update.*g_update.End)(!completed);
    ClearChanged();
}

} // namespace ludexa
