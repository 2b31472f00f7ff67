// ludexa: the desktop program. Started without elevation it relaunches itself
// through the elevation prompt and ends; elevated it opens the main window.
#include "app/ModuleStartup.h"
#include "app/ProgramEntry.h"
#include "app/Version.h"
#include "ui/Application.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // Answered before the elevation check, which would otherwise prompt first.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("ludexa %s\n", ludexa::kVersion);
        return 0;
    }
    ludexa::ModuleStartup modules;
    ludexa::InstallStartupMessages(argc, argv);
    const auto arguments = ludexa::ProgramArguments(argc, argv);
    return ludexa::ProgramEntry(arguments,
                                [&] { return ludexa::RunApplication(argc, argv, arguments); });
}
