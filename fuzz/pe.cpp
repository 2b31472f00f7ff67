// Any bytes as a module file: the resource reader and the item classes.
#include "app/ModuleStartup.h"
#include "platform/pe/PeResources.h"
#include "resources/ResourceDetails.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ModuleStartup modules;
    try {
        const auto image =
            ludexa::pe::ResourceImage::FromBytes(std::vector<uint8_t>(data, data + size));
        for (const auto& e : image.Entries())
            TResourceDetails::MakeDetails(nullptr, e.language, e.name.ToText(), e.type.ToText(),
                                          e.data.size(), e.data);
    } catch (const std::exception&) {
    }
    return 0;
}
