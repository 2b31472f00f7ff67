#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace ludexa::cli {

// One sub-command of ludexa-cli. Configure declares its options on its own
// sub-application; Execute runs it, writing to the given streams, and returns
// the exit code. Failures are exceptions: the runner prints their message.
class Command {
  public:
    virtual ~Command() = default;
    virtual void Configure(CLI::App& app) = 0;
    virtual int Execute(std::ostream& out, std::ostream& err) = 0;
};

struct CommandInfo {
    std::string name;
    std::string description;
    std::function<std::unique_ptr<Command>()> make;
};

// Each command file registers itself with a static `CommandRegistration`.
struct CommandRegistration {
    explicit CommandRegistration(CommandInfo info);
};

// Parses the arguments and runs the chosen command; 0 on success, 1 for a
// failure of the command, 2 for a usage error.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace ludexa::cli
