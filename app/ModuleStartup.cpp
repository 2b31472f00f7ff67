#include "app/ModuleStartup.h"

#include "resources/NTModule.h"

namespace {
bool g_initialized = false;
}

void InitializeModules()
{
    if (g_initialized)
        return;
    g_initialized = true;
    InitializeResourceUpdateFunctions();
}

void FinalizeModules()
{
    if (!g_initialized)
        return;
    g_initialized = false;
    FinalizeResourceUpdateFunctions();
}
