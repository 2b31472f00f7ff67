#pragma once

#include <cstdint>
#include <string>

namespace ludexa {

// COM result codes: negative values are failures, 0 and 1 successes.
using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);

// HRESULT_FROM_WIN32: a Windows error code in the Win32 facility.
constexpr HRESULT HResultFromWin32(int code)
{
    return code <= 0 ? static_cast<HRESULT>(code)
                     : static_cast<HRESULT>((static_cast<uint32_t>(code) & 0xFFFFu) | 0x80070000u);
}

constexpr bool Succeeded(HRESULT result)
{
    return result >= 0;
}
constexpr bool Failed(HRESULT result)
{
    return result < 0;
}

// The system's text for a result code; empty for codes it does not know.
std::string HResultMessage(HRESULT result);

// Raises a failure code as EOleError carrying the code and the system's text.
[[noreturn]] void RaiseOleError(HRESULT result);

// Raises a failure code (see RaiseOleError); successes pass.
inline void OleCheck(HRESULT result)
{
    if (Failed(result))
        RaiseOleError(result);
}

} // namespace ludexa
