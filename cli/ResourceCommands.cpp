// ludexa-cli resources / set-resource / delete-resource / extract-resource:
// the resources of any PE file, through the same module the program uses.
#include "cli/Command.h"
#include "cli/JsonWriter.h"

#include "icons/ExIcon.h"
#include "platform/errors/Errors.h"
#include "platform/io/File.h"
#include "platform/text/Text.h"
#include "resources/NTModule.h"
#include "resources/ResourceGraphics.h"
#include "resources/ResourceVersionInfo.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <ostream>

namespace ludexa::cli {
namespace {

// A resource type or name as the module holds it.
struct Identifier {
    std::string text;
    TResIdKind kind;
    friend bool operator==(const Identifier&, const Identifier&) = default;
};

// The identity a TYPE or NAME argument gives a new resource: digits are a
// numeric identifier (decimal, no leading zeros), anything else a name,
// upper-cased as the system stores the names it adds. None for digits past
// 16 bits.
std::optional<Identifier> NewForm(const std::string& text)
{
    if (!IsAllDigits(text))
        return Identifier{Utf16ToUtf8(UpperCase(Utf8ToUtf16(text))), TResIdKind::String};
    if (text.size() > 5 || NumericResName(text) > 0xFFFF)
        return std::nullopt;
    return Identifier{std::to_string(NumericResName(text)), TResIdKind::Number};
}

Identifier NewIdentifier(const std::string& text, const char* what)
{
    const auto form = NewForm(text);
    if (!form)
        throw Exception(std::string("A numeric resource ") + what +
                        " must be between 0 and 65535.");
    return *form;
}

// The identities a TYPE or NAME argument may name, best first: the text
// exactly (a number before a string of the same digits), then the form a new
// resource would take ("myname" also finds "MYNAME", "042" the number 42).
std::vector<Identifier> LookupForms(const std::string& text, const char* what)
{
    if (text.empty())
        throw Exception(std::string("The resource ") + what + " must not be empty.");
    const auto created = NewForm(text);
    std::vector<Identifier> forms;
    if (created == Identifier{text, TResIdKind::Number})
        forms.push_back(*created);
    forms.push_back({text, TResIdKind::String});
    if (created && created != forms.front() && created != forms.back())
        forms.push_back(*created);
    return forms;
}

// An item's kind of identifier: the file's, else the one its text gives.
bool Holds(const std::string& text, std::optional<TResIdKind> kind, const Identifier& id)
{
    const TResIdKind actual =
        kind.value_or(IsAllDigits(text) ? TResIdKind::Number : TResIdKind::String);
    return text == id.text && actual == id.kind;
}

int LanguageArgument(const std::string& text)
{
    if (!IsAllDigits(text) || text.size() > 5 || std::stoi(text) > 0xFFFF)
        throw Exception(
            "The language must be a number between 0 and 65535 (1033 English, 0 neutral).");
    return std::stoi(text);
}

// The position of the item that the typed type and name find first, or -1.
int IndexOf(const TNTModule& module, const std::vector<Identifier>& types,
            const std::vector<Identifier>& names, int language)
{
    for (const auto& type : types)
        for (const auto& name : names)
            for (int i = 0; i < module.ItemCount(); ++i) {
                const TResourceDetails* item = module.Items(i);
                if (Holds(item->ResType, item->ResTypeKind, type) &&
                    Holds(item->ResName, item->ResNameKind, name) && item->ResLanguage == language)
                    return i;
            }
    return -1;
}

// The resource named by FILE TYPE NAME LANG.
struct ResourceAddress {
    std::string file;
    std::string type;
    std::string name;
    std::string language;

    void Configure(CLI::App& app)
    {
        app.add_option("FILE", file, "PE file")->required();
        app.add_option("TYPE", type, "resource type (digits: numeric type)")->required();
        app.add_option("NAME", name, "resource name (digits: numeric identifier)")->required();
        app.add_option("LANG", language, "language identifier (1033, 1049, 0 ...)")->required();
    }
    static std::string Describe(const TResourceDetails& item)
    {
        return item.ResType + "/" + item.ResName + "/" + std::to_string(item.ResLanguage);
    }
    int Language() const { return LanguageArgument(language); }
    // The position of the resource these arguments name, or -1.
    int Find(const TNTModule& module) const
    {
        return IndexOf(module, LookupForms(type, "type"), LookupForms(name, "name"), Language());
    }
    // As Find; raises when it is not there.
    int RequireIndex(const TNTModule& module) const
    {
        const int index = Find(module);
        if (index < 0)
            throw Exception("Resource " + type + "/" + name + "/" + language + " not found in " +
                            file + ". 'ludexa-cli resources FILE' lists what it holds.");
        return index;
    }
};

// One entry of an icon or cursor group: the image it names, its size in
// pixels, depth and bytes, and whether it is a PNG file. An image that does
// not parse is reported in its entry only.
nlohmann::json GroupEntry(const TIconCursorResourceDetails* image)
{
    if (!image)
        return {{"missing", true}};
    nlohmann::json entry = {{"image", image->ResName}, {"size", image->Data.Size()}};
    try {
        entry["png"] = image->IsPng();
        entry["width"] = image->ImageWidth();
        entry["height"] = image->ImageHeight();
        entry["bits"] = PixelFormatBits(image->PixelFormat());
    } catch (const std::exception& e) {
        entry["error"] = e.what();
    }
    return entry;
}

// What an item holds beyond its bytes: the string keys of version
// information, the entries of an icon or cursor group (their images looked up
// in the module's index). A block that does not parse is reported in place of
// its details, not as a failure of the listing.
nlohmann::json ItemDetails(TResourceDetails* item, const TIconImageIndex& images)
{
    nlohmann::json details = nlohmann::json::object();
    try {
        if (auto* version = dynamic_cast<TVersionInfoResourceDetails*>(item)) {
            auto keys = nlohmann::json::array();
            for (int i = 0; i < version->KeyCount(); ++i)
                keys.push_back({{"key", version->Keys(i).Key}, {"value", version->Keys(i).Value}});
            details["keys"] = keys;
        } else if (auto* group = dynamic_cast<TIconCursorGroupResourceDetails*>(item)) {
            auto entries = nlohmann::json::array();
            for (const TIconCursorResourceDetails* image : group->Images(images))
                entries.push_back(GroupEntry(image));
            details["entries"] = entries;
        }
    } catch (const std::exception& e) {
        details["error"] = e.what();
    }
    return details;
}

void PrintDetails(std::ostream& out, const nlohmann::json& details)
{
    if (details.contains("keys"))
        for (const auto& k : details["keys"])
            out << "\t" << k["key"].get<std::string>() << " = " << k["value"].get<std::string>()
                << "\n";
    if (details.contains("entries"))
        for (const auto& e : details["entries"]) {
            if (e.contains("missing")) {
                out << "\t(image missing)\n";
                continue;
            }
            out << "\timage " << e["image"].get<std::string>() << ": ";
            if (e.contains("error"))
                out << "(" << e["error"].get<std::string>() << "), ";
            else
                out << e["width"].get<int>() << "x" << e["height"].get<int>()
                    << (e["png"].get<bool>() ? " PNG" : "") << ", " << e["bits"].get<int>()
                    << " bits, ";
            out << e["size"].get<uint64_t>() << " bytes\n";
        }
    if (details.contains("error"))
        out << "\t(" << details["error"].get<std::string>() << ")\n";
}

// Writes one file's listing as a JSON array of entries. Each entry's members
// come in the order of their names, as nlohmann::json writes an object.
void WriteListing(JsonWriter& json, const TNTModule& module, const TIconImageIndex& images)
{
    json.BeginArray();
    for (int i = 0; i < module.ItemCount(); ++i) {
        TResourceDetails* item = module.Items(i);
        json.BeginObject();
        json.Key("class");
        json.String(item->ClassName());
        // Only version blocks and icon or cursor groups have details; the
        // few there are go through a tree.
        if (dynamic_cast<TVersionInfoResourceDetails*>(item) ||
            dynamic_cast<TIconCursorGroupResourceDetails*>(item)) {
            const nlohmann::json details = ItemDetails(item, images);
            for (const auto& [key, value] : details.items()) {
                json.Key(key);
                json.Value(value);
            }
        }
        json.Key("language");
        json.Number(item->ResLanguage);
        json.Key("name");
        json.String(item->ResName);
        json.Key("size");
        json.Number(uint64_t(item->Data.Size()));
        json.Key("type");
        json.String(item->ResType);
        json.EndObject();
    }
    json.EndArray();
}

void PrintListing(std::ostream& out, const TNTModule& module, const TIconImageIndex& images)
{
    for (int i = 0; i < module.ItemCount(); ++i) {
        TResourceDetails* item = module.Items(i);
        out << item->ResType << '\t' << item->ResName << '\t' << item->ResLanguage << '\t'
            << item->Data.Size() << '\t' << item->ClassName() << '\n';
        PrintDetails(out, ItemDetails(item, images));
    }
}

// Lists the resources of one file or several. One file prints as it always
// has; several print one JSON document keyed by file (or one JSON line per
// file, or a text block per file), a file that cannot be read giving an error
// in its place, and the exit code then says that one failed.
class ResourcesCommand : public Command {
  public:
    void Configure(CLI::App& app) override
    {
        app.add_option("FILE", files_, "PE files")->required();
        app.add_flag("--json", json_, "machine-readable output: one JSON document");
        app.add_flag("--jsonl", jsonLines_, "machine-readable output: one JSON line per file");
    }

    int Execute(std::ostream& out, std::ostream& err) override
    {
        if (files_.size() == 1 && !jsonLines_) {
            const Listing listing(files_[0]); // a failure raises, as ever
            if (json_) {
                std::string text;
                text.reserve(size_t(listing.module.ItemCount()) * 160); // about an entry's text
                JsonWriter json(text, true);
                WriteListing(json, listing.module, *listing.index);
                out << text << "\n";
            } else {
                PrintListing(out, listing.module, *listing.index);
            }
            return 0;
        }
        return jsonLines_ ? ListLines(out, err)
               : json_    ? ListDocument(out, err)
                          : ListText(out, err);
    }

  private:
    struct Listing {
        explicit Listing(const std::string& file)
        {
            module.ReadFromFile(file);
            index.emplace(module);
        }
        TNTModule module;
        std::optional<TIconImageIndex> index; // of the module as read
    };

    // Each file once, in the order given.
    std::vector<std::string> DistinctFiles() const
    {
        std::vector<std::string> distinct;
        for (const auto& file : files_)
            if (std::find(distinct.begin(), distinct.end(), file) == distinct.end())
                distinct.push_back(file);
        return distinct;
    }

    // Runs `list` for each file; a failure is reported through `failed`
    // and on `err`, and the next file is listed.
    template <class List, class Failed> int ForEachFile(std::ostream& err, List list, Failed failed)
    {
        int code = 0;
        for (const auto& file : DistinctFiles()) {
            std::optional<Listing> listing;
            try {
                listing.emplace(file);
            } catch (const std::exception& e) {
                err << file << ": " << e.what() << "\n";
                failed(file, e.what());
                code = 1;
                continue;
            }
            list(file, *listing);
        }
        return code;
    }

    int ListDocument(std::ostream& out, std::ostream& err)
    {
        std::string text;
        JsonWriter json(text, true);
        json.BeginObject();
        const int code = ForEachFile(
            err,
            [&](const std::string& file, const Listing& listing) {
                json.Key(file);
                WriteListing(json, listing.module, *listing.index);
                out << text;
                text.clear();
            },
            [&](const std::string& file, const char* message) {
                json.Key(file);
                json.BeginObject();
                json.Key("error");
                json.String(message);
                json.EndObject();
            });
        json.EndObject();
        out << text << "\n";
        return code;
    }

    int ListLines(std::ostream& out, std::ostream& err)
    {
        std::string text;
        JsonWriter json(text, false);
        return ForEachFile(
            err,
            [&](const std::string& file, const Listing& listing) {
                json.BeginObject();
                json.Key("file");
                json.String(file);
                json.Key("resources");
                WriteListing(json, listing.module, *listing.index);
                json.EndObject();
                out << text << "\n";
                text.clear();
            },
            [&](const std::string& file, const char* message) {
                json.BeginObject();
                json.Key("error");
                json.String(message);
                json.Key("file");
                json.String(file);
                json.EndObject();
                out << text << "\n";
                text.clear();
            });
    }

    int ListText(std::ostream& out, std::ostream& err)
    {
        return ForEachFile(
            err,
            [&](const std::string& file, const Listing& listing) {
                out << file << ":\n";
                PrintListing(out, listing.module, *listing.index);
            },
            [&](const std::string&, const char*) {});
    }

    std::vector<std::string> files_;
    bool json_ = false;
    bool jsonLines_ = false;
};

class SetResourceCommand : public Command {
  public:
    void Configure(CLI::App& app) override
    {
        address_.Configure(app);
        app.add_option("DATAFILE", dataFile_, "file holding the resource's bytes")->required();
    }

    int Execute(std::ostream& out, std::ostream&) override
    {
        const int language = address_.Language();
        MemoryStream data(ReadFileBytes(dataFile_));

        TNTModule module;
        module.ReadFromFile(address_.file);
        int index = address_.Find(module);
        const bool replacing = index >= 0;
        if (replacing) {
            module.Items(index)->ReplaceData(data);
        } else {
            const Identifier type = NewIdentifier(address_.type, "type");
            const Identifier name = NewIdentifier(address_.name, "name");
            std::unique_ptr<TResourceDetails> item = TResourceDetails::MakeDetails(
                &module, language, name.text, type.text, data.Bytes().size(), data.Span());
            index = module.AppendItem(item);
        }
        const std::string described = ResourceAddress::Describe(*module.Items(index));
        module.WriteToFile(address_.file);
        out << (replacing ? "Replaced " : "Added ") << described << " in " << address_.file << "\n";
        return 0;
    }

  private:
    ResourceAddress address_;
    std::string dataFile_;
};

class DeleteResourceCommand : public Command {
  public:
    void Configure(CLI::App& app) override { address_.Configure(app); }

    int Execute(std::ostream& out, std::ostream&) override
    {
        TNTModule module;
        module.ReadFromFile(address_.file);
        const int index = address_.RequireIndex(module);
        const std::string described = ResourceAddress::Describe(*module.Items(index));
        module.RemoveItem(index);
        module.WriteToFile(address_.file);
        out << "Deleted " << described << " from " << address_.file << "\n";
        return 0;
    }

  private:
    ResourceAddress address_;
};

class ExtractResourceCommand : public Command {
  public:
    void Configure(CLI::App& app) override
    {
        address_.Configure(app);
        app.add_option("OUTFILE", outFile_, "file to write the resource's bytes to")->required();
    }

    int Execute(std::ostream& out, std::ostream&) override
    {
        TNTModule module;
        module.ReadFromFile(address_.file);
        const TResourceDetails* item = module.Items(address_.RequireIndex(module));
        WriteFileAtomic(outFile_, item->Data.Span());
        out << "Saved " << item->Data.Size() << " bytes of " << ResourceAddress::Describe(*item)
            << " to " << outFile_ << "\n";
        return 0;
    }

  private:
    ResourceAddress address_;
    std::string outFile_;
};

const CommandRegistration kResources{{"resources", "List every resource of a PE file",
                                      [] { return std::make_unique<ResourcesCommand>(); }}};
const CommandRegistration kSetResource{{"set-resource", "Add or replace one resource of a PE file",
                                        [] { return std::make_unique<SetResourceCommand>(); }}};
const CommandRegistration kDeleteResource{
    {"delete-resource", "Remove one resource from a PE file",
     [] { return std::make_unique<DeleteResourceCommand>(); }}};
const CommandRegistration kExtractResource{
    {"extract-resource", "Save the bytes of one resource of a PE file",
     [] { return std::make_unique<ExtractResourceCommand>(); }}};

} // namespace
} // namespace ludexa::cli
