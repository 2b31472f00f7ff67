#pragma once

#include "platform/guid/Guid.h"

#include <cstdint>
#include <string>

namespace ludexa {

// FOLDERID_GameTasks {054FAE61-4DD8-4787-80B6-090220C4B700}.
inline constexpr Guid FOLDERID_GameTasks{
    0x054FAE61, 0x4DD8, 0x4787, {0x80, 0xB6, 0x09, 0x02, 0x20, 0xC4, 0xB7, 0x00}};

// FOLDERID_PublicGameTasks {DEBF2536-E1A8-4C59-B6A2-414586476AEA}.
inline constexpr Guid FOLDERID_PublicGameTasks{
    0xDEBF2536, 0xE1A8, 0x4C59, {0xB6, 0xA2, 0x41, 0x45, 0x86, 0x47, 0x6A, 0xEA}};

// Known-folder flags: keep environment strings, take the default path, create.
inline constexpr uint32_t KF_FLAG_DEFAULT_PATH = 0x400;
inline constexpr uint32_t KF_FLAG_DONT_UNEXPAND = 0x2000;
inline constexpr uint32_t KF_FLAG_CREATE = 0x8000;

// The path of a known folder (UTF-8, no trailing separator). FOLDERID_GameTasks
// is the GameTasks folder of the current user's Game Explorer store,
// FOLDERID_PublicGameTasks that of the all-users store; it is created only
// with KF_FLAG_CREATE. Raises EOleError with the result code and the system's text:
// E_INVALIDARG for a folder id it does not know, HRESULT_FROM_WIN32 of the
// file error when the store's folder cannot be named or created.
std::string GetKnownFolderPath(const Guid& folderId, uint32_t flags);

} // namespace ludexa
