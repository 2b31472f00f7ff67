// Any bytes as a module file: the resource reader and the item classes.
#include "app/ModuleStartup.h"
#include "platform/pe/PeResources.h"
#include "resources/ResourceDetails.h"

#include <exception>
#include <map>

using namespace ludexa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ModuleStartup modules;
    try {
        const auto image =
            ludexa::pe::ResourceImage::FromBytes(std::vector<uint8_t>(data, data + size));
        // Entries naming the same bytes share one copy, as a module's items do.
        std::map<std::pair<const uint8_t*, size_t>, ludexa::MemoryStream> copies;
        for (const auto& e : image.Entries()) {
            auto [copy, added] = copies.try_emplace({e.data.data(), e.data.size()});
            if (added)
                copy->second = ludexa::MemoryStream({e.data.begin(), e.data.end()});
            TResourceDetails::MakeDetails(nullptr, e.language, e.name.ToText(), e.type.ToText(),
                                          copy->second);
        }
    } catch (const std::exception&) {
    }
    return 0;
}
