// Any bytes as a version-information block.
#include "resources/ResourceVersionInfo.h"

#include <exception>

using namespace ludexa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The fuzz bytes become a version item of type "16", name "1", language 1033; SetKeyValue then
    // changes a string in it, and its exceptions are dropped.
    auto item = TResourceDetails::CreateWithData<TVersionInfoResourceDetails>(
        nullptr, 1033, "1", "16", std::span<const uint8_t>(data, size));
    try {
        item->SetKeyValue("ProductName", "Fuzz");
    } catch (const std::exception&) {
    }
    return 0;
}
