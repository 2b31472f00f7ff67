#include "app/ModuleStartup.h"

#include "catalogue/GameExplorerStartup.h"
#include "resources/NTModule.h"
#include "resources/ResourceGraphics.h"
#include "resources/ResourcePNG.h"
#include "resources/ResourceVersionInfo.h"

namespace {
bool g_initialized = false;
}

void InitializeModules()
{
    if (g_initialized)
        return;
    g_initialized = true;
    InitializeResourceUpdateFunctions();
    InitializeResourceGraphics();
    InitializeResourcePNG();
    InitializeResourceVersionInfo();
    InitializeGameExplorer();
}

void FinalizeModules()
{
    if (!g_initialized)
        return;
    g_initialized = false;
    FinalizeGameExplorer();
    FinalizeResourceVersionInfo();
    FinalizeResourcePNG();
    FinalizeResourceGraphics();
    FinalizeResourceUpdateFunctions();
}
