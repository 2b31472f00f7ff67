/*
 * Turns an HRESULT into message text and raises failures as EOleError carrying the code and that
 * text.
 */
#include "platform/com/HResult.h"

#include "platform/errors/Errors.h"

namespace ludexa {

std::string HResultMessage(HRESULT result)
{
    // Codes of the Win32 facility carry a Windows error code in the low word.
    if ((static_cast<uint32_t>(result) & 0xFFFF0000u) == 0x80070000u)
        return SystemErrorMessage(static_cast<int>(result & 0xFFFF));
    // Reached for codes outside the Win32 facility (0x80070005 became code 5 above). S_OK reads as
    // Windows error 0's text, and any code not listed gives an empty string.
    switch (result) {
    case S_OK:
        return SystemErrorMessage(0);
    case E_UNEXPECTED:
        return "Catastrophic failure";
    case E_NOINTERFACE:
        return "No such interface supported";
    case E_POINTER:
        return "Invalid pointer";
    case E_FAIL:
        return "Unspecified error";
    case CO_E_CLASSSTRING:
        return "Invalid class string";
    case REGDB_E_CLASSNOTREG:
        return "Class not registered";
    default:
        return {};
    }
}

void RaiseOleError(HRESULT result)
{
    // The EOleError's source is left empty.
    throw EOleError(result, HResultMessage(result));
}

} // namespace ludexa
