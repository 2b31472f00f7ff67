#pragma once

namespace ludexa {

// Every module's start-up, in the order the program relies on: the registries
// of resource item classes and picture classes and the platform function
// tables are filled here before anything else runs, and emptied in reverse.
void InitializeModules();
void FinalizeModules();

// Runs InitializeModules for its lifetime (the entry of each executable).
class ModuleStartup {
  public:
    ModuleStartup() { InitializeModules(); }
    ~ModuleStartup() { FinalizeModules(); }
    ModuleStartup(const ModuleStartup&) = delete;
    ModuleStartup& operator=(const ModuleStartup&) = delete;
};

} // namespace ludexa
