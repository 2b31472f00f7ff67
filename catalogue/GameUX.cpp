#include "catalogue/GameUX.h"

#include "platform/gameux/GameStore.h"
#include "platform/gameux/StoreRoot.h"

namespace ludexa {
namespace {

// The Game Explorer object: the store behind the COM-shaped interface.
class StoreGameExplorer : public IGameExplorer {
  public:
    explicit StoreGameExplorer(std::unique_ptr<GameStore> store) : store_(std::move(store)) {}

    HRESULT AddGame(std::u16string_view gdfBinaryPath, std::u16string_view gameInstallDirectory,
                    int32_t installScope, Guid& instanceID) override
    {
        return store_->AddGame(gdfBinaryPath, gameInstallDirectory, installScope, instanceID);
    }
    HRESULT RemoveGame(Guid instanceID) override { return store_->RemoveGame(instanceID); }
    HRESULT UpdateGame(Guid instanceID) override { return store_->UpdateGame(instanceID); }
    HRESULT VerifyAccess(std::u16string_view gdfBinaryPath, bool& hasAccess) override
    {
        return store_->VerifyAccess(gdfBinaryPath, hasAccess);
    }

  private:
    std::unique_ptr<GameStore> store_;
};

} // namespace

HRESULT CreateGameExplorerAt(const std::string& storeRoot, std::shared_ptr<IGameExplorer>& object)
{
    object.reset();
    try {
        object = std::make_shared<StoreGameExplorer>(GameStore::Open(storeRoot));
        return S_OK;
    } catch (const std::exception& e) {
        return HResultFromStoreFailure(e);
    }
}

HRESULT CoCreateGameExplorer(const Guid& classId, uint32_t classContext, const Guid& interfaceId,
                             std::shared_ptr<IGameExplorer>& object)
{
    object.reset();
    if (classId != CLSID_GameExplorer || !(classContext & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    if (interfaceId != IID_IGameExplorer)
        return E_NOINTERFACE;
    try {
        return CreateGameExplorerAt(GameStoreRoot().string(), object);
    } catch (const std::exception& e) {
        return HResultFromStoreFailure(e);
    }
}

} // namespace ludexa
