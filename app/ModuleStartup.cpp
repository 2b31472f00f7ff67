#include "app/ModuleStartup.h"

#include "resources/NTModule.h"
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
    InitializeResourceVersionInfo();
}

void FinalizeModules()
{
    if (!g_initialized)
        return;
    g_initialized = false;
    FinalizeResourceVersionInfo();
    FinalizeResourceUpdateFunctions();
}
