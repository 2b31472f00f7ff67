#pragma once

// The Game Explorer's interface: the IGameExplorer object that registers,
// updates and removes games, its class and interface ids, and the install scopes.

#include "platform/com/HResult.h"
#include "platform/guid/Guid.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace ludexa {

// CLSID_GameExplorer {9A5EA990-3034-4D6F-9128-01F3C61022BC}.
inline constexpr Guid CLSID_GameExplorer{
    0x9A5EA990, 0x3034, 0x4D6F, {0x91, 0x28, 0x01, 0xF3, 0xC6, 0x10, 0x22, 0xBC}};
// IID_IGameExplorer {E7B2FB72-D728-49B3-A5F2-18EBF5F1349E}.
inline constexpr Guid IID_IGameExplorer{
    0xE7B2FB72, 0xD728, 0x49B3, {0xA5, 0xF2, 0x18, 0xEB, 0xF5, 0xF1, 0x34, 0x9E}};

// GAME_INSTALL_SCOPE.
inline constexpr int32_t GIS_NOT_INSTALLED = 1;
inline constexpr int32_t GIS_CURRENT_USER = 2;
inline constexpr int32_t GIS_ALL_USERS = 3;

// Class contexts of object creation.
inline constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
inline constexpr uint32_t CLSCTX_INPROC_HANDLER = 0x2;

// IGameExplorer, in slot order after IUnknown. A counted reference is a shared_ptr.
class IGameExplorer {
  public:
    virtual ~IGameExplorer() = default;
    // 0 registered (instanceID written back), 1 (S_FALSE) already installed,
    // anything else a failure.
    virtual HRESULT AddGame(std::u16string_view gdfBinaryPath,
                            std::u16string_view gameInstallDirectory, int32_t installScope,
                            Guid& instanceID) = 0;
    virtual HRESULT RemoveGame(Guid instanceID) = 0;
    virtual HRESULT UpdateGame(Guid instanceID) = 0;
    virtual HRESULT VerifyAccess(std::u16string_view gdfBinaryPath, bool& hasAccess) = 0;
};

// Creates the Game Explorer object (CoCreateInstance of CLSID_GameExplorer for
// IID_IGameExplorer) over the two stores of GameStoreRoot(scope). Returns S_OK,
// REGDB_E_CLASSNOTREG for another class or a context without an in-process
// server, E_NOINTERFACE for another interface, or the store's failure code.
HRESULT CoCreateGameExplorer(const Guid& classId, uint32_t classContext, const Guid& interfaceId,
                             std::shared_ptr<IGameExplorer>& object);

// The same over stores at explicit roots. AddGame writes to the store of its
// scope; UpdateGame and RemoveGame act on the store that holds the instance.
HRESULT CreateGameExplorerAt(const std::string& allUsersRoot, const std::string& currentUserRoot,
                             std::shared_ptr<IGameExplorer>& object);

} // namespace ludexa
