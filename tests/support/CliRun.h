#pragma once

#include "cli/Command.h"
#include "support/ScopedEnv.h"
#include "support/TestSupport.h"

#include <list>
#include <sstream>
#include <string>
#include <vector>

namespace ludexa::test {

// Runs ludexa-cli's commands in this process through RunCli, with the
// environment variables set for the call, capturing both output streams.
inline CliResult RunCliInProcess(const std::vector<std::string>& args,
                                 const std::vector<std::pair<std::string, std::string>>& env = {})
{
    std::list<ScopedEnv> variables;
    for (const auto& [name, value] : env)
        variables.emplace_back(name, value);
    std::ostringstream out, err;
    CliResult r;
    r.exitCode = cli::RunCli(args, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// The lines of a command's output, without their line breaks.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace ludexa::test
