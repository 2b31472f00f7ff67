#include "catalogue/GameExplorerStartup.h"

#include "resources/ResourcePNG.h"

void InitializeGameExplorer()
{
    UnregisterDetailsClass(DetailsClass<TPngResourceDetails>());
    RegisterDetailsClass(DetailsClass<TPngResourceDetailsEx>());
}

void FinalizeGameExplorer()
{
    UnregisterDetailsClass(DetailsClass<TPngResourceDetailsEx>());
}
