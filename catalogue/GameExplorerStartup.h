#pragma once

namespace ludexa {

// Start-up and shut-down of the catalogue module: every PNG resource, the GDF
// thumbnail among them, becomes a TPngResourceDetailsEx.
void InitializeGameExplorer();
void FinalizeGameExplorer();

} // namespace ludexa
