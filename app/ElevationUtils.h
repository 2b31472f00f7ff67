#pragma once

#include <string>

namespace ludexa {

// A window that owns a prompt; none (nullptr) for the relaunch at start.
using WindowHandle = const void*;

// True only when the process's token says it is elevated; every failure reads
// as false. Raises nothing.
bool IsElevated();

// Starts fileName elevated ("runas") with the parameter text, split back into
// arguments as the run time splits a command line. Does not wait for the
// program itself. Raises EOSError with the system's code when it cannot be
// started (1223 when the prompt is declined).
void RunElevated(WindowHandle window, const std::string& fileName, const std::string& parameters);

} // namespace ludexa
