#include "cli/Command.h"

#include "app/ModuleStartup.h"
#include "app/Version.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <exception>
#include <ostream>
#include <span>

namespace ludexa::cli {
namespace {

std::vector<CommandInfo>& Registry()
{
    static std::vector<CommandInfo> commands;
    return commands;
}

// What a bare `ludexa-cli` prints: enough to find the next step.
void PrintUsage(std::ostream& err)
{
    err << "Usage: ludexa-cli COMMAND [OPTIONS] [ARGUMENTS]\n"
        << "Commands:";
    for (const auto& info : Registry())
        err << ' ' << info.name;
    err << "\nRun 'ludexa-cli --help' or 'ludexa-cli COMMAND --help' for details.\n";
}

} // namespace

CommandRegistration::CommandRegistration(CommandInfo info)
{
    Registry().push_back(std::move(info));
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.empty()) {
        PrintUsage(err);
        return 2;
    }
    CLI::App app{"Ludexa: manage the games registered with the Game Explorer", "ludexa-cli"};
    app.set_version_flag("--version", std::string("ludexa-cli ") + kVersion);
    app.require_subcommand(1);
    // Declaring every command's options is most of a short run's work; when
    // the first argument names a command, only that one is declared.
    const auto& registry = Registry();
    const auto named = std::find_if(registry.begin(), registry.end(),
                                    [&](const CommandInfo& info) { return info.name == args[0]; });
    const std::span<const CommandInfo> declared = named == registry.end()
                                                      ? std::span<const CommandInfo>(registry)
                                                      : std::span<const CommandInfo>(&*named, 1);
    std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>> commands;
    for (const auto& info : declared) {
        CLI::App* sub = app.add_subcommand(info.name, info.description);
        auto command = info.make();
        command->Configure(*sub);
        commands.emplace_back(sub, std::move(command));
    }

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // Help goes to `out` with 0; a usage error to `err` with 2.
        return app.exit(e, out, err) == 0 ? 0 : 2;
    }
    for (auto& [sub, command] : commands) {
        if (!sub->parsed())
            continue;
        try {
            // The item and picture classes are registered only once a
            // command is to run: help and usage errors need none of them.
            InitializeModules();
            return command->Execute(out, err);
        } catch (const std::exception& e) {
            err << e.what() << "\n";
            return 1;
        }
    }
    return 2;
}

} // namespace ludexa::cli
