/*
 * Turns the run time's arguments into the program's argument list and decides at entry between
 * running the application and relaunching elevated. The relaunch quotes every argument after the
 * first into RelaunchParameters, and the elevated launch splits that text back with
 * SplitParameters, so the two must agree on quoting. ProgramEntry wraps the decision so that any
 * std::exception becomes an error box and exit code 1.
 */
#include "app/ProgramEntry.h"

#include "app/ElevationUtils.h"
#include "gameux/Elevation.h"
#include "platform/errors/Errors.h"
#include "platform/messages/MessageBoxes.h"

#include <filesystem>

namespace ludexa {

std::string RelaunchParameters;

namespace {

bool IsBlank(char c)
{
    // Each byte from 0 through 32 is a blank, so control characters separate too; bytes above 127
    // (UTF-8) never do.
    return static_cast<unsigned char>(c) <= ' ';
}

// The name of an error's kind, as the last-chance handler reports it.
std::string ErrorKind(const std::exception& e)
{
    if (dynamic_cast<const EOSError*>(&e))
        return "EOSError";
    if (dynamic_cast<const EOleError*>(&e))
        return "EOleError";
    return "Exception";
}

} // namespace

std::vector<std::string> ProgramArguments(int argc, const char* const* argv)
{
    std::vector<std::string> arguments;
    std::string self = RunningExecutablePath();
    // Falls back to argv[0] made absolute only when the running executable's path is unknown; if
    // that is missing too, argument 0 is empty.
    if (self.empty() && argc > 0 && argv[0])
        self = std::filesystem::absolute(argv[0]).lexically_normal().string();
    arguments.push_back(self);
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i] ? argv[i] : "");
    return arguments;
}

std::string QuoteParameters(const std::vector<std::string>& arguments)
{
    std::string text;
    for (size_t i = 1; i < arguments.size(); ++i)
        text += "\"" + arguments[i] + "\" ";
    return text;
}

std::vector<std::string> SplitParameters(std::string_view text)
{
    std::vector<std::string> arguments;
    size_t p = 0;
    for (;;) {
        // Blanks and empty quote pairs before an argument.
        for (;;) {
            while (p < text.size() && IsBlank(text[p]))
                ++p;
            // An empty pair is dropped instead of giving an empty argument: ' "" "a b" ' yields
            // only 'a b', so an empty argument quoted by QuoteParameters does not come back.
            if (p + 1 < text.size() && text[p] == '"' && text[p + 1] == '"')
                p += 2;
            else
                break;
        }
        std::string argument;
        while (p < text.size() && !IsBlank(text[p])) {
            if (text[p] != '"') {
                argument.push_back(text[p++]);
                continue;
            }
            ++p;
            // Inside quotes, blanks are kept; an unclosed quote runs to the end of the text.
            while (p < text.size() && text[p] != '"')
                argument.push_back(text[p++]);
            if (p < text.size())
                ++p;
        }
        // Blanks and empty pairs are already skipped, so an empty argument here means the text is
        // used up (a lone trailing quote included).
        if (argument.empty())
            return arguments; // the end of the text
        arguments.push_back(std::move(argument));
    }
}

int RunOrRelaunch(const std::vector<std::string>& arguments,
                  const std::function<int()>& runApplication)
{
    if (IsElevated())
        return runApplication();
    // Stored before the launch, so it stays readable even when the launch raises.
    RelaunchParameters = QuoteParameters(arguments);
    RunElevated(nullptr, arguments.empty() ? std::string() : arguments[0], RelaunchParameters);
    // Returns as soon as the elevated process has started; this one does not wait for it.
    return 0;
}

int ProgramEntry(const std::vector<std::string>& arguments,
                 const std::function<int()>& runApplication)
{
    try {
        return RunOrRelaunch(arguments, runApplication);
    } catch (const std::exception& e) {
        // The box names the executable's file name, or "ludexa" when there are no arguments.
        const std::string module =
            arguments.empty() ? "ludexa" : std::filesystem::path(arguments[0]).filename().string();
        ShowMessage(MessageKind::Error, MessageButtons::Ok,
                    "Exception " + ErrorKind(e) + " in module " + module + ".\n" + e.what(),
                    "Application Error");
        return 1;
    }
}

} // namespace ludexa
