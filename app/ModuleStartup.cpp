/*
 * Starts and stops the program's modules as a pair guarded by one flag. A second start without a
 * stop, or a stop without a start, does nothing, and stopping undoes the start-up steps in reverse
 * order.
 */
#include "app/ModuleStartup.h"

#include "catalogue/GameExplorerStartup.h"
#include "icons/KIcon.h"
#include "resources/NTModule.h"
#include "resources/ResourceGraphics.h"
#include "resources/ResourcePNG.h"
#include "resources/ResourceVersionInfo.h"

namespace ludexa {

namespace {
bool g_initialized = false;
}

void InitializeModules()
{
    if (g_initialized)
        return;
    // The flag is set before the calls, so a start-up step that calls back in returns at once.
    g_initialized = true;
    InitializeResourceUpdateFunctions();
    InitializeResourceGraphics();
    InitializeResourcePNG();
    InitializeResourceVersionInfo();
    RegisterKIconPictureFormats();
    InitializeGameExplorer();
}

void FinalizeModules()
{
    if (!g_initialized)
        return;
    g_initialized = false;
    FinalizeGameExplorer();
    UnregisterKIconPictureFormats();
    FinalizeResourceVersionInfo();
    FinalizeResourcePNG();
    FinalizeResourceGraphics();
    FinalizeResourceUpdateFunctions();
}

} // namespace ludexa
