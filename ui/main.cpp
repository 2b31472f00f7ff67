// ludexa: the desktop program. Started without elevation it relaunches itself
// through the elevation prompt and ends; elevated it opens the main window.
#include "app/ModuleStartup.h"
#include "app/ProgramEntry.h"
#include "ui/Application.h"

int main(int argc, char** argv)
{
    ModuleStartup modules;
    ludexa::InstallStartupMessages(argc, argv);
    const auto arguments = ludexa::ProgramArguments(argc, argv);
    return ludexa::ProgramEntry(arguments,
                                [&] { return ludexa::RunApplication(argc, argv, arguments); });
}
