/*
 * Replaces the registered TPngResourceDetails class with TPngResourceDetailsEx at start-up, and
 * unregisters the replacement at shut-down.
 */
#include "catalogue/GameExplorerStartup.h"

#include "resources/ResourcePNG.h"

namespace ludexa {

void InitializeGameExplorer()
{
    UnregisterDetailsClass(DetailsClass<TPngResourceDetails>());
    RegisterDetailsClass(DetailsClass<TPngResourceDetailsEx>());
}

void FinalizeGameExplorer()
{
    UnregisterDetailsClass(DetailsClass<TPngResourceDetailsEx>());
}

} // namespace ludexa
