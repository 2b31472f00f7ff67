#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ludexa {

// The parameter text of the elevated relaunch; empty until the relaunch path fills it.
extern std::string RelaunchParameters;

// The program's arguments as the run time gives them: argument 0 is the full
// path of the running executable, then the command line's arguments.
std::vector<std::string> ProgramArguments(int argc, const char* const* argv);

// Every argument after the first in double quotes, each followed by one blank.
std::string QuoteParameters(const std::vector<std::string>& arguments);

// Splits a parameter text as the run time splits a command line: characters
// up to and including the blank separate arguments outside double quotes;
// double quotes group and are dropped; a pair of double quotes where an
// argument would begin is skipped.
std::vector<std::string> SplitParameters(std::string_view text);

// The entry's choice: an elevated process runs the application (the window's
// set-up and message loop) and returns its exit code; any other process
// relaunches itself elevated with the same arguments and returns 0. Raises
// what the relaunch raises.
int RunOrRelaunch(const std::vector<std::string>& arguments,
                  const std::function<int()>& runApplication);

// RunOrRelaunch under the last-chance handler: an error that escapes is shown
// in an "Application Error" box and the exit code is 1.
int ProgramEntry(const std::vector<std::string>& arguments,
                 const std::function<int()>& runApplication);

} // namespace ludexa
