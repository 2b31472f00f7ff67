// Any bytes as a shortcut file.
#include "platform/shell/ShellLink.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        ludexa::DecodeShellLink(std::span<const uint8_t>(data, size), "/tmp");
    } catch (const std::exception&) {
    }
    return 0;
}
