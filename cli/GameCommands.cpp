// ludexa-cli build / install / update / remove / show / extract-thumbnail /
// extract-icon: the window's flows for installers and scripts, on the same
// catalogue, builder and reader.
#include "cli/Command.h"

#include "catalogue/GameExplorer.h"
#include "icons/KIcon.h"
#include "platform/errors/Errors.h"
#include "platform/io/File.h"
#include "platform/text/Text.h"
#include "xml/XMLParser.h"
#include "xml/XMLTag.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <ostream>

namespace ludexa::cli {
namespace {

namespace fs = std::filesystem;

std::string U8(const std::u16string& text) { return Utf16ToUtf8(text); }

// A name and a link, as the developer and publisher lists hold them.
struct Person {
    std::string name;
    std::string link;
};

// What a GDF binary declares, read the way the details view reads it.
struct Declaration {
    std::string gameID;
    std::string name;
    std::string description;
    std::vector<std::string> genres;
    std::string savedGames;
    std::vector<Person> developers;
    std::vector<Person> publishers;
};

std::vector<Person> People(TXMLTag& root, std::u16string_view path)
{
    std::vector<Person> people;
    for (TXMLTag* tag : root.SelectTags(path))
        people.push_back({U8(tag->GetText()), U8(tag->GetAttribute(u"URI"))});
    return people;
}

Declaration ReadDeclaration(const TGameInfo& game)
{
    Declaration d;
    const std::string text = game.ReadGDFXML();
    if (text.empty())
        return d;
    TXMLTagParser parser;
    parser.Parse(Utf8ToUtf16(text), u"");
    const std::unique_ptr<TXMLTag> root = parser.TakeRoot();
    if (!root)
        return d;
    d.gameID = U8(root->GetPathValue(u"/GameDefinitionFile/GameDefinition@gameID"));
    d.name = U8(root->GetPathValue(u"/GameDefinitionFile/GameDefinition/Name"));
    d.description = U8(root->GetPathValue(u"/GameDefinitionFile/GameDefinition/Description"));
    for (TXMLTag* tag : root->SelectTags(u"/GameDefinitionFile/GameDefinition/Genres/Genre"))
        d.genres.push_back(U8(tag->GetText()));
    d.savedGames = U8(root->GetPathValue(u"/GameDefinitionFile/GameDefinition/SavedGames@path"));
    d.developers = People(*root, u"/GameDefinitionFile/GameDefinition/Developers/Developer");
    d.publishers = People(*root, u"/GameDefinitionFile/GameDefinition/Publishers/Publisher");
    return d;
}

std::vector<std::string> PeopleItems(const std::vector<Person>& people)
{
    std::vector<std::string> items;
    for (const auto& p : people)
        items.push_back(p.name + "=" + p.link);
    return items;
}

// An icon from an icon file or from the first icon group of a module.
std::unique_ptr<TKIcon> LoadIconFrom(const std::string& path)
{
    auto icon = std::make_unique<TKIcon>();
    const std::string ext = fs::path(path).extension().string();
    if (SameTextIgnoringCase(ext, std::string(".ico")) || SameTextIgnoringCase(ext, std::string(".cur")))
        icon->LoadFromFile(path);
    else
        icon->LoadFromModule(path, 0);
    return icon;
}

// The registered game with this instance GUID.
const TGameInfo& FindGame(const TGameExplorer& explorer, const std::string& text)
{
    const auto wanted = GuidFromString(text);
    if (!wanted)
        throw Exception("'" + text + "' is not an instance GUID ({XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}).");
    for (int i = 0; i < explorer.Count(); ++i) {
        const TGameInfo* game = explorer.Game(i);
        if (GuidFromString(game->InstanceID) == wanted)
            return *game;
    }
    throw Exception("No registered game has the instance " + text +
                    ". 'ludexa-cli list' shows the registered games.");
}

// The options that describe a game: the window's form.
struct GameOptions {
    std::string exe;
    std::string name;
    std::string description;
    std::vector<std::string> genres;
    std::string savedGames;
    std::vector<std::string> developers;
    std::vector<std::string> publishers;
    std::string icon;
    std::string cover;
    CLI::App* app = nullptr;

    void Configure(CLI::App& a, bool required)
    {
        app = &a;
        auto* exeOption = a.add_option("--exe", exe, "the game's executable");
        auto* nameOption = a.add_option("--name", name, "the game's name");
        if (required) {
            exeOption->required();
            nameOption->required();
        }
        a.add_option("--description", description, "free text about the game");
        a.add_option("--genre", genres, "a genre (repeat for several)");
        a.add_option("--saved-games", savedGames, "the folder of the game's saved games");
        a.add_option("--developer", developers, "NAME=URL of a developer (repeat for several)");
        a.add_option("--publisher", publishers, "NAME=URL of a publisher (repeat for several)");
        a.add_option("--icon", icon, "icon file (.ico) or a module whose first icon group to use "
                                     "(default: the executable's icon)");
        a.add_option("--cover", cover, "box art picture (.png, .jpg, .gif, .bmp)");
    }
    bool Given(const char* option) const { return app->count(option) > 0; }

    static void CheckPeople(const std::vector<std::string>& items, const char* what)
    {
        for (const auto& item : items)
            if (item.find('=') == std::string::npos)
                throw Exception(std::string("A ") + what + " is given as NAME=URL: '" + item + "'.");
    }

    TGameDefinition Definition() const
    {
        CheckPeople(developers, "developer");
        CheckPeople(publishers, "publisher");
        if (name.empty())
            throw Exception("Please enter game name");
        return TGameDefinition{"", name, description, JoinCommaText(genres), savedGames,
                               JoinCommaText(developers), JoinCommaText(publishers)};
    }

    // The icon: the one named, else the executable's own when it has one.
    std::unique_ptr<TKIcon> Icon(const std::string& executable) const
    {
        if (!icon.empty())
            return LoadIconFrom(icon);
        try {
            return LoadIconFrom(executable);
        } catch (const std::exception&) {
            return nullptr;  // an executable without icons gives a game without one
        }
    }

    std::unique_ptr<Picture> Cover() const
    {
        if (cover.empty())
            return nullptr;
        auto picture = std::make_unique<Picture>();
        picture->LoadFromFile(cover);
        return picture;
    }
};

void CheckExecutable(const std::string& exe)
{
    std::error_code ec;
    if (!fs::is_regular_file(exe, ec))
        throw Exception("Please select game application: '" + exe + "' is not a file.");
}

class BuildCommand : public Command {
public:
    void Configure(CLI::App& app) override
    {
        options_.Configure(app, true);
        app.add_option("--out", out_, "the GDF binary to write")->required();
    }

    int Execute(std::ostream& out, std::ostream&) override
    {
        CheckExecutable(options_.exe);
        const TGameDefinition definition = options_.Definition();
        const auto icon = options_.Icon(options_.exe);
        const auto cover = options_.Cover();
        if (!TGameExplorer::CreateGDFBinary(options_.exe, out_, definition, cover.get(), icon.get()))
            throw Exception("Could not write the GDF binary '" + out_ +
                            "'. Check that its folder exists and is writable.");
        out << "Wrote " << out_ << "\n";
        return 0;
    }

private:
    GameOptions options_;
    std::string out_;
};

class InstallCommand : public Command {
public:
    void Configure(CLI::App& app) override
    {
        options_.Configure(app, true);
        app.add_option("--folder", folder_, "the game's folder, where GDF.dll is written")->required();
    }

    int Execute(std::ostream& out, std::ostream&) override
    {
        CheckExecutable(options_.exe);
        std::error_code ec;
        if (!fs::is_directory(folder_, ec))
            throw Exception("Please select game folder: '" + folder_ + "' is not a folder.");
        const TGameDefinition definition = options_.Definition();
        const fs::path path = fs::absolute(folder_) / "GDF.dll";
        // A GDF.dll already there may belong to a registered game: never replace it here.
        if (fs::exists(path, ec))
            throw Exception("'" + path.string() + "' already exists. Use 'ludexa-cli update' for a "
                            "registered game, or remove the file first.");
        const auto icon = options_.Icon(options_.exe);
        const auto cover = options_.Cover();
        if (!TGameExplorer::CreateGDFBinary(options_.exe, path.string(), definition, cover.get(), icon.get()))
            throw Exception("Could not write the GDF binary '" + path.string() + "'.");

        TGameExplorer explorer;
        if (!explorer.InstallGame(Utf8ToUtf16(path.string()), Utf8ToUtf16(fs::absolute(folder_).string()),
                                  GIS_ALL_USERS)) {
            fs::remove(path, ec);
            throw Exception("Error during install '" + options_.name + "'.");
        }
        explorer.CreatePlayTask(explorer.LastInstanceID(), options_.name, fs::absolute(options_.exe).string(),
                                fs::absolute(folder_).string());
        out << "Game '" << options_.name << "' successfully installed.\n"
            << GuidToString(explorer.LastInstanceID()) << "\n";
        return 0;
    }

private:
    GameOptions options_;
    std::string folder_;
};

class UpdateCommand : public Command {
public:
    void Configure(CLI::App& app) override
    {
        app.add_option("GUID", instance_, "the game's instance GUID")->required();
        options_.Configure(app, false);
    }

    int Execute(std::ostream& out, std::ostream&) override
    {
        TGameExplorer explorer;
        const TGameInfo& game = FindGame(explorer, instance_);
        const Guid instance = *GuidFromString(game.InstanceID);
        const Declaration current = ReadDeclaration(game);

        // What is not given stays as the GDF binary declares it; the gameID
        // always stays, so the game keeps its identity.
        TGameDefinition definition{
            current.gameID,
            options_.Given("--name") ? options_.name : current.name,
            options_.Given("--description") ? options_.description : current.description,
            JoinCommaText(options_.Given("--genre") ? options_.genres : current.genres),
            options_.Given("--saved-games") ? options_.savedGames : current.savedGames,
            JoinCommaText(options_.Given("--developer") ? options_.developers : PeopleItems(current.developers)),
            JoinCommaText(options_.Given("--publisher") ? options_.publishers : PeopleItems(current.publishers))};
        GameOptions::CheckPeople(options_.developers, "developer");
        GameOptions::CheckPeople(options_.publishers, "publisher");
        const std::string exe = options_.Given("--exe") ? options_.exe : game.GetApplicationPath();
        if (options_.Given("--exe"))
            CheckExecutable(exe);

        std::unique_ptr<Graphic> icon;
        if (options_.Given("--icon")) {
            icon = LoadIconFrom(options_.icon);
        } else {
            try {
                icon = LoadIconFrom(game.GDFBinaryPath);
            } catch (const std::exception&) {
            }
        }
        std::unique_ptr<Picture> cover = options_.Cover();
        if (!options_.Given("--cover")) {
            cover = std::make_unique<Picture>();
            game.LoadThumbnail(cover.get());
        }

        const std::string name = definition.Name;
        const std::string path = game.GDFBinaryPath;
        const std::string folder = game.GameInstallPath;
        const fs::path backup = fs::path(path).replace_extension(".ldxbak");
        std::error_code ec;
        fs::copy_file(path, backup, fs::copy_options::overwrite_existing, ec);
        if (!TGameExplorer::CreateGDFBinary(exe, path, definition, cover.get(), icon.get())) {
            fs::rename(backup, path, ec);
            throw Exception("Could not write the GDF binary '" + path + "'; the previous one is in place.");
        }
        if (!explorer.UpdateGame(instance)) {
            fs::rename(backup, path, ec);
            throw Exception("Error during update information about '" + name + "'.");
        }
        fs::remove(backup, ec);
        explorer.UpdatePlayTask(instance, name, exe, folder);
        out << "Information about '" << name << "' updated successfully.\n";
        return 0;
    }

private:
    std::string instance_;
    GameOptions options_;
};

class RemoveCommand : public Command {
public:
    void Configure(CLI::App& app) override
    {
        app.add_option("GUID", instance_, "the game's instance GUID")->required();
    }

    int Execute(std::ostream& out, std::ostream&) override
    {
        TGameExplorer explorer;
        const TGameInfo& game = FindGame(explorer, instance_);
        const std::string name = game.Name;
        const std::string path = game.GDFBinaryPath;
        if (!explorer.RemoveGame(*GuidFromString(game.InstanceID)))
            throw Exception("Error during removing '" + name + "'.");
        std::error_code ec;
        fs::remove(path, ec);
        out << "Game '" << name << "' removed successfully.\n";
        return 0;
    }

private:
    std::string instance_;
};

// A game named by instance GUID, or a GDF binary named by its path.
struct GameOrFile {
    std::string argument;
    std::unique_ptr<TGameExplorer> explorer;
    TGameInfo file;

    const TGameInfo& Resolve()
    {
        if (GuidFromString(argument)) {
            explorer = std::make_unique<TGameExplorer>();
            return FindGame(*explorer, argument);
        }
        std::error_code ec;
        if (!fs::exists(argument, ec))
            RaiseOSError(win32::ERROR_FILE_NOT_FOUND);
        file.GDFBinaryPath = argument;
        return file;
    }
};

nlohmann::json PeopleJson(const std::vector<Person>& people)
{
    auto list = nlohmann::json::array();
    for (const auto& p : people)
        list.push_back({{"name", p.name}, {"uri", p.link}});
    return list;
}

class ShowCommand : public Command {
public:
    void Configure(CLI::App& app) override
    {
        app.add_option("GAME", target_.argument, "instance GUID of a registered game, or a GDF binary")
            ->required();
        app.add_flag("--json", json_, "machine-readable output");
    }

    int Execute(std::ostream& out, std::ostream&) override
    {
        const TGameInfo& game = target_.Resolve();
        if (game.ReadGDFXML().empty())
            throw Exception("'" + game.GDFBinaryPath + "' holds no GDF document.");
        const Declaration d = ReadDeclaration(game);
        const std::string executable = game.GetApplicationPath();

        nlohmann::json icon = nullptr;
        try {
            TKIcon k;
            k.LoadFromModule(game.GDFBinaryPath, 0);
            auto images = nlohmann::json::array();
            for (int i = 0; i < k.IconCount(); ++i)
                images.push_back({{"width", k.IconWidth(i)}, {"height", k.IconHeight(i)}});
            icon = images;
        } catch (const Exception&) {
            // no usable icon group; running out of memory is no such answer
        }
        Picture boxArt;
        game.LoadThumbnail(&boxArt);

        nlohmann::json j = {{"gdfBinaryPath", game.GDFBinaryPath},
                            {"gameID", d.gameID},
                            {"name", d.name},
                            {"description", d.description},
                            {"genres", d.genres},
                            {"savedGames", d.savedGames},
                            {"developers", PeopleJson(d.developers)},
                            {"publishers", PeopleJson(d.publishers)},
                            {"executable", executable},
                            {"icon", icon},
                            {"boxArt", boxArt.Empty() ? nlohmann::json(nullptr)
                                                      : nlohmann::json({{"width", boxArt.Width()},
                                                                        {"height", boxArt.Height()}})}};
        if (!game.InstanceID.empty())
            j["instanceID"] = game.InstanceID;
        if (json_) {
            out << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
            return 0;
        }
        out << "Name:        " << d.name << "\n"
            << "Description: " << d.description << "\n"
            << "Game ID:     " << d.gameID << "\n"
            << "GDF binary:  " << game.GDFBinaryPath << "\n";
        if (!game.InstanceID.empty())
            out << "Instance:    " << game.InstanceID << "\n";
        out << "Executable:  " << executable << "\n"
            << "Saved games: " << d.savedGames << "\n"
            << "Genres:      ";
        for (size_t i = 0; i < d.genres.size(); ++i)
            out << (i ? ", " : "") << d.genres[i];
        out << "\n";
        for (const auto& [title, people] : {std::pair{"Developers:", &d.developers}, std::pair{"Publishers:", &d.publishers}}) {
            out << title << "\n";
            for (const auto& p : *people)
                out << "  " << p.name << (p.link.empty() ? "" : " <" + p.link + ">") << "\n";
        }
        out << "Icon:        ";
        if (icon.is_null()) {
            out << "none";
        } else {
            for (size_t i = 0; i < icon.size(); ++i)
                out << (i ? ", " : "") << icon[i]["width"].get<int>() << "x" << icon[i]["height"].get<int>();
        }
        out << "\nBox art:     ";
        if (boxArt.Empty())
            out << "none\n";
        else
            out << boxArt.Width() << "x" << boxArt.Height() << "\n";
        return 0;
    }

private:
    GameOrFile target_;
    bool json_ = false;
};

class ExtractThumbnailCommand : public Command {
public:
    void Configure(CLI::App& app) override
    {
        app.add_option("GAME", target_.argument, "instance GUID of a registered game, or a GDF binary")
            ->required();
        app.add_option("OUTFILE", outFile_, "the picture file to write (its extension picks the format)")
            ->required();
    }

    int Execute(std::ostream& out, std::ostream&) override
    {
        const TGameInfo& game = target_.Resolve();
        Picture picture;
        game.LoadThumbnail(&picture);
        if (picture.Empty())
            throw Exception("'" + game.GDFBinaryPath + "' holds no box art.");
        picture.SaveToFile(outFile_);
        out << "Saved the box art to " << outFile_ << "\n";
        return 0;
    }

private:
    GameOrFile target_;
    std::string outFile_;
};

class ExtractIconCommand : public Command {
public:
    void Configure(CLI::App& app) override
    {
        app.add_option("GAME", target_.argument, "instance GUID of a registered game, or a GDF binary")
            ->required();
        app.add_option("OUTFILE", outFile_, "the icon file (.ico) to write")->required();
    }

    int Execute(std::ostream& out, std::ostream&) override
    {
        const TGameInfo& game = target_.Resolve();
        TKIcon icon;
        try {
            icon.LoadFromModule(game.GDFBinaryPath, 0);
        } catch (const std::exception& e) {
            throw Exception("'" + game.GDFBinaryPath + "' holds no icon: " + e.what());
        }
        std::vector<uint8_t> bytes;
        icon.SaveToStream(bytes);
        WriteFileAtomic(outFile_, bytes);
        out << "Saved the icon (" << icon.IconCount() << " images) to " << outFile_ << "\n";
        return 0;
    }

private:
    GameOrFile target_;
    std::string outFile_;
};

const CommandRegistration kBuild{
    {"build", "Write a GDF binary for a game", [] { return std::make_unique<BuildCommand>(); }}};
const CommandRegistration kInstall{
    {"install", "Build GDF.dll in the game's folder, register it for all users, create its play shortcut",
     [] { return std::make_unique<InstallCommand>(); }}};
const CommandRegistration kUpdate{
    {"update", "Rebuild a registered game's GDF binary (options not given stay) and re-register it",
     [] { return std::make_unique<UpdateCommand>(); }}};
const CommandRegistration kRemove{
    {"remove", "Unregister a game and delete its GDF binary", [] { return std::make_unique<RemoveCommand>(); }}};
const CommandRegistration kShow{
    {"show", "Show what a game's GDF binary declares", [] { return std::make_unique<ShowCommand>(); }}};
const CommandRegistration kExtractThumbnail{
    {"extract-thumbnail", "Save a game's box art", [] { return std::make_unique<ExtractThumbnailCommand>(); }}};
const CommandRegistration kExtractIcon{
    {"extract-icon", "Save a game's icon as an icon file", [] { return std::make_unique<ExtractIconCommand>(); }}};

}  // namespace
}  // namespace ludexa::cli
