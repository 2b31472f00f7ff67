/*
 * Answers whether this process is elevated and starts a program elevated, both through the current
 * elevation services; the launch first splits the parameter text with SplitParameters.
 */
#include "app/ElevationUtils.h"

#include "app/ProgramEntry.h"
#include "gameux/Elevation.h"
#include "platform/errors/Errors.h"

namespace ludexa {

bool IsElevated()
{
    try {
        uint32_t tokenIsElevated = 0;
        // The query itself must succeed as well as report a nonzero flag; a thrown exception also
        // reads as not elevated.
        return CurrentElevationServices().QueryElevation(tokenIsElevated) && tokenIsElevated != 0;
    } catch (...) {
        return false;
    }
}

void RunElevated(WindowHandle /*window*/, const std::string& fileName,
                 const std::string& parameters)
{
    const int code =
        CurrentElevationServices().LaunchElevated(fileName, SplitParameters(parameters));
    if (code != 0)
        RaiseOSError(code);
}

} // namespace ludexa
