// ludexa-cli list: the games registered with the Game Explorer, through the
// same catalogue the window uses.
#include "cli/Command.h"

#include "catalogue/GameExplorer.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <ostream>

namespace ludexa::cli {
namespace {

// Stored texts come from other programs too: a tab or line break in them must
// not split a line of the listing.
std::string Field(const std::string& text)
{
    // Every control byte and DEL becomes '?', so "A\tB" prints as "A?B" and keeps the five
    // tab-separated columns intact.
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return out;
}

std::string PlayTaskTarget(const TGameInfo& game)
{
    // Only the first play task's target is listed; a game with none gets an empty field.
    return game.PlayTasks.empty() ? std::string() : game.PlayTasks.front().Target;
}

class ListCommand : public Command {
  public:
    void Configure(CLI::App& app) override
    {
        app.add_flag("--json", json_, "machine-readable output");
    }

    int Execute(std::ostream& out, std::ostream& err) override
    {
        TGameExplorer explorer;
        // Scripts read standard output: an empty store leaves it empty (or "[]").
        if (explorer.Count() == 0 && !json_) {
            err << "No games are registered with the Game Explorer.\n";
            return 0;
        }
        if (json_) {
            auto list = nlohmann::json::array();
            for (int i = 0; i < explorer.Count(); ++i) {
                const TGameInfo& game = *explorer.Game(i);
                auto tasks = nlohmann::json::array();
                for (const auto& task : game.PlayTasks)
                    tasks.push_back({{"number", task.Number},
                                     {"name", task.Name},
                                     {"target", task.Target},
                                     {"link", task.LinkPath}});
                list.push_back({{"name", game.Name},
                                {"instanceID", game.InstanceID},
                                {"gameID", game.GameID},
                                {"installFolder", game.GameInstallPath},
                                {"gdfBinaryPath", game.GDFBinaryPath},
                                {"installScope", game.InstallScope},
                                {"resourceID", game.ResourceIDForGDFInfo},
                                {"playTask", PlayTaskTarget(game)},
                                {"playTasks", tasks}});
            }
            // Indent 2 with ensure_ascii off keeps non-ASCII text as UTF-8; error_handler replace
            // writes U+FFFD for invalid bytes instead of letting dump throw.
            out << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
            return 0;
        }
        // One line per game: name, instance ID, install folder, GDF binary path and first play
        // task target, each passed through Field.
        for (int i = 0; i < explorer.Count(); ++i) {
            const TGameInfo& game = *explorer.Game(i);
            out << Field(game.Name) << '\t' << Field(game.InstanceID) << '\t'
                << Field(game.GameInstallPath) << '\t' << Field(game.GDFBinaryPath) << '\t'
                << Field(PlayTaskTarget(game)) << '\n';
        }
        return 0;
    }

  private:
    bool json_ = false;
};

// Pairs the command name and help text with a factory that returns a fresh ListCommand on each
// call.
const CommandRegistration kList{
    {"list",
     "List the games registered with the Game Explorer (name, instance, folder, GDF "
     "binary, play task)",
     [] { return std::make_unique<ListCommand>(); }}};

} // namespace
} // namespace ludexa::cli
