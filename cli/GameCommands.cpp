// ludexa-cli build / install / update / remove / show / extract-thumbnail /
// extract-icon: the window's flows for installers and scripts. Each command
// parses its options, calls the core's flow and prints its result.
#include "cli/Command.h"
#include "cli/JsonWriter.h"

#include "catalogue/GameExplorer.h"
#include "catalogue/GameRegistration.h"
#include "catalogue/GdfModule.h"
#include "gameux/GdfDocument.h"
#include "icons/KIcon.h"
#include "platform/errors/Errors.h"
#include "platform/io/File.h"
#include "platform/text/Text.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>

namespace ludexa::cli {
namespace {

namespace fs = std::filesystem;

// "NAME=URL" of a developer or publisher: the name ends at the first "=".
std::vector<GamePerson> People(const std::vector<std::string>& items, const char* what)
{
    // The item is split at its first '=': "A=b=c" gives name A and link b=c, and an empty name as
    // in "=x" passes. An item without '=' stops the whole command with an exception.
    std::vector<GamePerson> people;
    for (const auto& item : items) {
        const size_t eq = item.find('=');
        if (eq == std::string::npos)
            throw Exception(std::string("A ") + what + " is given as NAME=URL: '" + item + "'.");
        people.push_back({item.substr(0, eq), item.substr(eq + 1)});
    }
    return people;
}

// The registered game with this instance GUID.
Guid InstanceArgument(const std::string& text)
{
    // Only whether the text parses is checked here; whether a game has this instance is left to
    // FindGame.
    const auto instance = GuidFromString(text);
    if (!instance)
        throw Exception("'" + text +
                        "' is not an instance GUID ({XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}).");
    return *instance;
}

const TGameInfo& FindGame(const TGameExplorer& explorer, const std::string& text)
{
    // Scans every registered game in turn. Each stored InstanceID is parsed and compared as a GUID
    // rather than as text, so a stored text that does not parse never matches.
    const Guid wanted = InstanceArgument(text);
    for (int i = 0; i < explorer.Count(); ++i) {
        const TGameInfo* game = explorer.Game(i);
        if (GuidFromString(game->InstanceID) == wanted)
            return *game;
    }
    throw Exception("No registered game has the instance " + text +
                    ". 'ludexa-cli list' shows the registered games.");
}

// A flow's result: the message on standard output, or the cause (and the
// window's message, when it has one) on standard error with exit code 1.
int Report(const RegistrationResult& result, std::ostream& out, std::ostream& err)
{
    // A success prints only the message to out. On failure the message, if any, goes before the
    // cause, both to err.
    if (result.Succeeded()) {
        out << result.Message << "\n";
        return 0;
    }
    if (!result.Message.empty())
        err << result.Message << "\n";
    err << result.Cause << "\n";
    return 1;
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
    // Set by Configure and read by Given, so Configure must run before any call to Given.
    CLI::App* app = nullptr;

    void Configure(CLI::App& a, bool required)
    {
        app = &a;
        auto* exeOption = a.add_option("--exe", exe, "the game's executable");
        auto* nameOption = a.add_option("--name", name, "the game's name");
        // Build and install need --exe and --name. Update passes false, so every option is
        // optional there.
        if (required) {
            exeOption->required();
            nameOption->required();
        }
        a.add_option("--description", description, "free text about the game");
        a.add_option("--genre", genres, "a genre (repeat for several)");
        a.add_option("--saved-games", savedGames, "the folder of the game's saved games");
        a.add_option("--developer", developers, "NAME=URL of a developer (repeat for several)");
        a.add_option("--publisher", publishers, "NAME=URL of a publisher (repeat for several)");
        a.add_option("--icon", icon,
                     "icon file (.ico) or a module whose first icon group to use "
                     "(default: the executable's icon)");
        a.add_option("--cover", cover, "box art picture (.png, .jpg, .gif, .bmp)");
    }
    // Counts the option on the parsed sub-application, so it tells an option given as an empty
    // text apart from one left out.
    bool Given(const char* option) const { return app->count(option) > 0; }

    GameValues Values() const
    {
        // The GameID is left empty so that BuildGdfBinary makes a new one. People throws for a
        // malformed developer or publisher.
        return GameValues{"",
                          name,
                          description,
                          genres,
                          savedGames,
                          People(developers, "developer"),
                          People(publishers, "publisher")};
    }

    // The icon: the one named, else the executable's own when it has one.
    std::unique_ptr<Graphic> Icon() const
    {
        // A named icon that fails to load raises. Only the fallback to the executable's own icon
        // swallows a failure.
        if (!icon.empty())
            return LoadGameIcon(icon);
        try {
            return LoadGameIcon(exe);
        } catch (const std::exception&) {
            return nullptr; // an executable without icons gives a game without one
        }
    }

    std::unique_ptr<Picture> Cover() const
    {
        if (cover.empty())
            return nullptr;
        auto picture = std::make_unique<Picture>();
        // The new exception keeps the loader's message after the file's name.
        try {
            picture->LoadFromFile(cover);
        } catch (const std::exception& e) {
            throw Exception("Cannot use '" + cover + "' as the box art: " + e.what());
        }
        return picture;
    }
};

class BuildCommand : public Command {
  public:
    void Configure(CLI::App& app) override
    {
        options_.Configure(app, true);
        app.add_option("--out", out_, "the GDF binary to write")->required();
    }

    int Execute(std::ostream& out, std::ostream&) override
    {
        std::error_code ec;
        // Checked before any icon or cover is loaded, so a wrong path is reported first. The
        // error_code form gives an unreadable path this same message.
        if (!fs::is_regular_file(options_.exe, ec))
            throw Exception("Please select game application: '" + options_.exe +
                            "' is not a file.");
        const GameValues values = options_.Values();
        // The icon and cover are loaded before the build and stay alive until it ends, since only
        // raw pointers are passed to it.
        const auto icon = options_.Icon();
        const auto cover = options_.Cover();
        try {
            // The file name of --out becomes OriginalFilename in the binary. Any build or write
            // failure is rethrown with the output path.
            WriteFileAtomic(out_,
                            BuildGdfBinary(options_.exe, fs::path(out_).filename().string(), values,
                                           SavedGamesRule::OnlyExisting, cover.get(), icon.get()));
        } catch (const std::exception& e) {
            throw Exception("Could not write the GDF binary '" + out_ + "': " + e.what());
        }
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
        app.add_option("--folder", folder_, "the game's folder, where GDF.dll is written")
            ->required();
        // Only all or user pass the check, and anything but user registers for all users.
        app.add_option("--scope", scope_,
                       "register for all users (the default; needs root) or the current user")
            ->check(CLI::IsMember({"all", "user"}));
    }

    int Execute(std::ostream& out, std::ostream& err) override
    {
        const GameValues values = options_.Values();
        const auto icon = options_.Icon();
        const auto cover = options_.Cover();
        TGameExplorer explorer;
        const RegistrationResult result =
            InstallGame(explorer, values, GameFiles{options_.exe, folder_, icon.get(), cover.get()},
                        scope_ == "user" ? GIS_CURRENT_USER : GIS_ALL_USERS);
        const int code = Report(result, out, err);
        // The hint follows the failure report only when the failure is missing rights.
        if (result.Status == RegistrationStatus::NoRights)
            err << "Run it as root, or register the game for yourself only with --scope user.\n";
        // On success the new instance GUID goes on its own line after the message.
        if (code == 0)
            out << GuidToString(result.Instance) << "\n";
        return code;
    }

  private:
    GameOptions options_;
    std::string folder_;
    std::string scope_ = "all";
};

class UpdateCommand : public Command {
  public:
    void Configure(CLI::App& app) override
    {
        // The positional GUID is declared before the shared options, all of which are optional
        // here.
        app.add_option("GUID", instance_, "the game's instance GUID")->required();
        options_.Configure(app, false);
    }

    int Execute(std::ostream& out, std::ostream& err) override
    {
        const Guid instance = InstanceArgument(instance_);
        // Only options given on the command line become changes; the game keeps its current values
        // for the others.
        GameChanges changes;
        if (options_.Given("--name"))
            changes.Name = options_.name;
        if (options_.Given("--description"))
            changes.Description = options_.description;
        if (options_.Given("--genre"))
            changes.Genres = options_.genres;
        if (options_.Given("--saved-games"))
            changes.SavedGames = options_.savedGames;
        if (options_.Given("--developer"))
            changes.Developers = People(options_.developers, "developer");
        if (options_.Given("--publisher"))
            changes.Publishers = People(options_.publishers, "publisher");
        if (options_.Given("--exe"))
            changes.Executable = options_.exe;
        std::unique_ptr<Graphic> icon;
        // Unlike install, there is no fallback to the executable's icon: without --icon the icon
        // is left unchanged. The unique_ptr keeps the graphic alive while changes holds its raw
        // pointer.
        if (options_.Given("--icon")) {
            icon = LoadGameIcon(options_.icon);
            changes.Icon = icon.get();
        }
        // Cover returns null without --cover, and the box art is then left unchanged.
        const auto cover = options_.Cover();
        if (cover)
            changes.Cover = cover.get();
        TGameExplorer explorer;
        return Report(UpdateGame(explorer, instance, changes), out, err);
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

    int Execute(std::ostream& out, std::ostream& err) override
    {
        // The GUID text is checked before the explorer is made, so a malformed argument fails
        // without reading any registration.
        const Guid instance = InstanceArgument(instance_);
        TGameExplorer explorer;
        return Report(RemoveGame(explorer, instance), out, err);
    }

  private:
    std::string instance_;
};

// A game named by instance GUID, or a GDF binary named by its path.
struct GameOrFile {
    std::string argument;
    // Kept as a member because a registered game comes back by reference into this explorer's
    // list. The explorer must outlive every use of Resolve's result.
    std::unique_ptr<TGameExplorer> explorer;
    TGameInfo file;

    // Any text that parses as a GUID is taken as an instance, never as a file path. Otherwise the
    // path must exist, and only its GDFBinaryPath is set, so its InstanceID stays empty.
    const TGameInfo& Resolve()
    {
        if (GuidFromString(argument)) {
            explorer = std::make_unique<TGameExplorer>();
            return FindGame(*explorer, argument);
        }
        std::error_code ec;
        if (!fs::exists(argument, ec))
            throw Exception("Cannot read '" + argument +
                            "': " + EOSError(win32::ERROR_FILE_NOT_FOUND).what());
        file.GDFBinaryPath = argument;
        return file;
    }
};

// Each person becomes an object with name and uri keys. An empty list gives an empty array, not
// null.
nlohmann::json PeopleJson(const std::vector<GamePerson>& people)
{
    auto list = nlohmann::json::array();
    for (const auto& p : people)
        list.push_back({{"name", p.Name}, {"uri", p.Link}});
    return list;
}

// Everything a GDF binary declares, as `show --json` prints it.
nlohmann::json ShowJson(const std::string& argument)
{
    GameOrFile target{argument, nullptr, {}};
    const TGameInfo& game = target.Resolve();
    // The declaration is read straight from the binary, whether the game was named by GUID or by
    // path.
    const GdfDeclaration d = ReadGdfDeclaration(game.GDFBinaryPath);

    nlohmann::json icon = nullptr;
    // The icon becomes an array of each image's width and height, for example two objects for 16
    // by 16 and 32 by 32. It stays null when loading the first icon group raises Exception.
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
    // LoadThumbnail leaves boxArt empty when the binary has no thumbnail, and the box art then
    // shows as null.
    game.LoadThumbnail(&boxArt);

    nlohmann::json j = {{"gdfBinaryPath", game.GDFBinaryPath},
                        {"gameID", d.GameID},
                        {"name", d.Name},
                        {"description", d.Description.value_or("")},
                        {"genres", d.Genres},
                        {"savedGames", d.SavedGames},
                        {"developers", PeopleJson(d.Developers)},
                        {"publishers", PeopleJson(d.Publishers)},
                        {"executable", game.GetApplicationPath()},
                        {"icon", icon},
                        {"boxArt", boxArt.Empty() ? nlohmann::json(nullptr)
                                                  : nlohmann::json({{"width", boxArt.Width()},
                                                                    {"height", boxArt.Height()}})}};
    // Only a game found by instance GUID carries an instanceID; a binary named by path has none.
    if (!game.InstanceID.empty())
        j["instanceID"] = game.InstanceID;
    return j;
}

std::string Text(const nlohmann::json& value)
{
    // Throws when the value is not a string, such as null or a number.
    return value.get<std::string>();
}

void PrintShown(std::ostream& out, const nlohmann::json& j)
{
    // Reads every key that ShowJson writes, so it suits only a successful result, never an error
    // object.
    out << "Name:        " << Text(j["name"]) << "\n"
        << "Description: " << Text(j["description"]) << "\n"
        << "Game ID:     " << Text(j["gameID"]) << "\n"
        << "GDF binary:  " << Text(j["gdfBinaryPath"]) << "\n";
    if (j.contains("instanceID"))
        out << "Instance:    " << Text(j["instanceID"]) << "\n";
    out << "Executable:  " << Text(j["executable"]) << "\n"
        << "Saved games: " << Text(j["savedGames"]) << "\n"
        << "Genres:      ";
    // Genres are joined with ", ": RPG and Strategy print as "RPG, Strategy", and no genres leave
    // the line empty.
    for (size_t i = 0; i < j["genres"].size(); ++i)
        out << (i ? ", " : "") << Text(j["genres"][i]);
    out << "\n";
    for (const auto& [title, key] :
         {std::pair{"Developers:", "developers"}, std::pair{"Publishers:", "publishers"}}) {
        out << title << "\n";
        for (const auto& p : j[key]) {
            const std::string link = Text(p["uri"]);
            // A link is shown in angle brackets only when it is not empty.
            out << "  " << Text(p["name"]) << (link.empty() ? "" : " <" + link + ">") << "\n";
        }
    }
    const auto& icon = j["icon"];
    out << "Icon:        ";
    // A null icon prints none; otherwise each image prints as WIDTHxHEIGHT, as in "16x16, 32x32".
    if (icon.is_null()) {
        out << "none";
    } else {
        for (size_t i = 0; i < icon.size(); ++i)
            out << (i ? ", " : "") << icon[i]["width"].get<int>() << "x"
                << icon[i]["height"].get<int>();
    }
    const auto& boxArt = j["boxArt"];
    out << "\nBox art:     ";
    if (boxArt.is_null())
        out << "none\n";
    else
        out << boxArt["width"].get<int>() << "x" << boxArt["height"].get<int>() << "\n";
}

std::string Dump(const nlohmann::json& j, int indent)
{
    // Invalid UTF-8 in any text is replaced instead of throwing. An indent of -1 gives one compact
    // line, as --jsonl needs; 2 gives an indented document.
    return j.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Each argument once, in the order given.
std::vector<std::string> Distinct(const std::vector<std::string>& arguments)
{
    // The check is quadratic in the count but keeps the order of first occurrence. Without it, a
    // repeated argument would become a repeated JSON key.
    std::vector<std::string> distinct;
    for (const auto& argument : arguments)
        if (std::find(distinct.begin(), distinct.end(), argument) == distinct.end())
            distinct.push_back(argument);
    return distinct;
}

// Shows one game or several. One prints as it always has; several print one
// JSON document keyed by argument (or one JSON line per game, or a text block
// per game headed "GAME:"), one that cannot be read giving an error in its
// place, and the exit code then says that one failed.
class ShowCommand : public Command {
  public:
    void Configure(CLI::App& app) override
    {
        app.add_option("GAME", games_, "instance GUIDs of registered games, or GDF binaries")
            ->required();
        app.add_flag("--json", json_, "machine-readable output: one JSON document");
        app.add_flag("--jsonl", jsonLines_, "machine-readable output: one JSON line per game");
    }

    int Execute(std::ostream& out, std::ostream& err) override
    {
        // One game without --jsonl keeps the single-game output and lets a failure raise. --jsonl,
        // even for one game, and several games take the path below.
        if (games_.size() == 1 && !jsonLines_) {
            const nlohmann::json j = ShowJson(games_[0]); // a failure raises, as ever
            if (json_)
                out << Dump(j, 2) << "\n";
            else
                PrintShown(out, j);
            return 0;
        }
        // The writer fills document in every mode, but document is printed only for --json.
        int code = 0;
        std::string document; // members in the order the games were given
        JsonWriter json(document, true);
        json.BeginObject();
        bool first = true;
        for (const auto& game : Distinct(games_)) {
            nlohmann::json shown;
            // A failure is named on err and replaced by an error object, and the exit code becomes
            // 1; the remaining games still run.
            try {
                shown = ShowJson(game);
            } catch (const std::exception& e) {
                err << game << ": " << e.what() << "\n";
                shown = {{"error", e.what()}};
                code = 1;
            }
            // --jsonl wins when both flags are given, and each line gets a game key naming its
            // argument.
            if (jsonLines_) {
                shown["game"] = game;
                out << Dump(shown, -1) << "\n";
            } else if (json_) {
                json.Key(game);
                json.Value(shown);
            } else if (!shown.contains("error")) {
                out << (first ? "" : "\n") << game << ":\n";
                PrintShown(out, shown);
                first = false;
            }
        }
        json.EndObject();
        if (json_ && !jsonLines_)
            out << document << "\n";
        return code;
    }

  private:
    std::vector<std::string> games_;
    bool json_ = false;
    bool jsonLines_ = false;
};

// GAME OUTFILE [GAME OUTFILE ...]: each game's output is named beside it, so
// that games whose binaries share a name (every GDF.dll) never collide. One
// pair runs as it always has; with several, a game that fails is named on
// standard error, the others are still written and the exit code is 1.
class ExtractCommand : public Command {
  public:
    ExtractCommand(const char* outputHelp,
                   std::function<std::string(const TGameInfo&, const std::string&)> extract)
        : outputHelp_(outputHelp), extract_(std::move(extract))
    {
    }

    void Configure(CLI::App& app) override
    {
        // Takes at least two values with no upper limit. An odd count passes the parser and is
        // caught in Execute.
        app.add_option("GAME OUTFILE", pairs_,
                       std::string("instance GUID of a registered game, or a GDF binary, then ") +
                           outputHelp_ + "; repeat the pair for several games")
            ->required()
            ->expected(2, -1);
    }

    int Execute(std::ostream& out, std::ostream& err) override
    {
        // An odd count is a usage error with exit code 2, reported before anything is read or
        // written.
        if (pairs_.size() % 2 != 0) {
            err << "Each GAME is followed by its OUTFILE.\n";
            return 2;
        }
        std::vector<std::string> outputs;
        // Every output is checked for repeats before the first game runs, so no file is the target
        // of two games. For example, "g1 out.png g2 out.png" stops with 2.
        for (size_t i = 1; i < pairs_.size(); i += 2) {
            if (std::find(outputs.begin(), outputs.end(), pairs_[i]) != outputs.end()) {
                err << "'" << pairs_[i] << "' is named as the output of two games.\n";
                return 2;
            }
            outputs.push_back(pairs_[i]);
        }
        // A single pair prints its result and lets a failure raise to the runner.
        if (pairs_.size() == 2) {
            out << Run(pairs_[0], pairs_[1]) << "\n"; // a failure raises, as ever
            return 0;
        }
        int code = 0;
        // Each pair runs on its own: a failed one is named on err, the rest are still written, and
        // the code ends as 1.
        for (size_t i = 0; i < pairs_.size(); i += 2) {
            try {
                out << Run(pairs_[i], pairs_[i + 1]) << "\n";
            } catch (const std::exception& e) {
                err << pairs_[i] << ": " << e.what() << "\n";
                code = 1;
            }
        }
        return code;
    }

  private:
    std::string Run(const std::string& argument, const std::string& outFile) const
    {
        // target lives until extract_ returns, so the reference from Resolve stays valid for the
        // whole call.
        GameOrFile target{argument, nullptr, {}};
        return extract_(target.Resolve(), outFile);
    }

    const char* outputHelp_;
    std::function<std::string(const TGameInfo&, const std::string&)> extract_;
    std::vector<std::string> pairs_;
};

std::string ExtractThumbnail(const TGameInfo& game, const std::string& outFile)
{
    Picture picture;
    game.LoadThumbnail(&picture);
    // An empty picture means the binary has no thumbnail item, and nothing is written then.
    if (picture.Empty())
        throw Exception("'" + game.GDFBinaryPath + "' holds no box art.");
    picture.SaveToFile(outFile);
    return "Saved the box art to " + outFile;
}

std::string ExtractIcon(const TGameInfo& game, const std::string& outFile)
{
    TKIcon icon;
    try {
        // The first icon group (index 0) is loaded, and a failure is rethrown naming the binary.
        icon.LoadFromModule(game.GDFBinaryPath, 0);
    } catch (const std::exception& e) {
        throw Exception("'" + game.GDFBinaryPath + "' holds no icon: " + e.what());
    }
    std::vector<uint8_t> bytes;
    // The icon is written atomically in icon-file form, and the message counts the images written.
    icon.SaveToStream(bytes);
    WriteFileAtomic(outFile, bytes);
    return "Saved the icon (" + std::to_string(icon.IconCount()) + " images) to " + outFile;
}

// Each static registration adds its command to the runner's registry during static initialisation.
// The lambda makes a fresh command object each time it is called.
const CommandRegistration kBuild{
    {"build", "Write a GDF binary for a game", [] { return std::make_unique<BuildCommand>(); }}};
const CommandRegistration kInstall{{"install",
                                    "Build GDF.dll in the game's folder, register it (for all "
                                    "users unless --scope user), create its play shortcut",
                                    [] { return std::make_unique<InstallCommand>(); }}};
const CommandRegistration kUpdate{
    {"update", "Rebuild a registered game's GDF binary (options not given stay) and re-register it",
     [] { return std::make_unique<UpdateCommand>(); }}};
const CommandRegistration kRemove{{"remove", "Unregister a game and delete its GDF binary",
                                   [] { return std::make_unique<RemoveCommand>(); }}};
const CommandRegistration kShow{{"show", "Show what a game's GDF binary declares",
                                 [] { return std::make_unique<ShowCommand>(); }}};
// Both extract commands share ExtractCommand and differ only in the output help text and the
// function run for each pair.
const CommandRegistration kExtractThumbnail{{"extract-thumbnail", "Save a game's box art", [] {
                                                 return std::make_unique<ExtractCommand>(
                                                     "the picture file to write (its extension "
                                                     "picks the format)",
                                                     ExtractThumbnail);
                                             }}};
const CommandRegistration kExtractIcon{{"extract-icon", "Save a game's icon as an icon file", [] {
                                            return std::make_unique<ExtractCommand>(
                                                "the icon file (.ico) to write", ExtractIcon);
                                        }}};

} // namespace
} // namespace ludexa::cli
