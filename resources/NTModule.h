#pragma once

#include "resources/ResourceDetails.h"

#include <memory>
#include <string>
#include <vector>

namespace ludexa {

// The module of one PE file: reads all its resources and writes a full set
// back through the resource-update functions.
class TNTModule : public TResourceModule {
  public:
    int ItemCount() const override { return static_cast<int>(items_.size()); }
    TResourceDetails* Items(int index) const override;
    void RemoveItem(int index) override;
    void InsertItem(int index, std::unique_ptr<TResourceDetails>& item) override;
    int AppendItem(std::unique_ptr<TResourceDetails>& item) override;
    int IndexOfItem(const TResourceDetails* item) const override;

    // Replaces the items with the resources of the file. Raises EOSError when
    // the file cannot be loaded; the module is then unchanged.
    void ReadFromFile(const std::string& fileName) override;
    // As ReadFromFile, limited to one type when the filter is not 0; with 14
    // (icon groups) or 12 (cursor groups) their images come first.
    void ReadFiltered(const std::string& fileName, int typeFilter);
    // Replaces every resource of the existing PE file with the items.
    void WriteToFile(const std::string& fileName) override;

  private:
    std::vector<std::unique_ptr<TResourceDetails>> items_;
};

// The resource-update functions a module writes through, looked up when the
// program starts. Writing is refused while they are missing.
void InitializeResourceUpdateFunctions();
void FinalizeResourceUpdateFunctions();
bool ResourceUpdateFunctionsAvailable();

} // namespace ludexa
