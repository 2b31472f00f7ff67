// Any bytes as an icon group directory (RT_GROUP_ICON) in a module beside two
// icon images (identifiers 1 and 2): the display icon's module loader and the
// group item of the resource model.
#include "FuzzSamples.h"
#include "app/ModuleStartup.h"
#include "icons/KIcon.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/pe/TemplateDll.h"
#include "resources/NTModule.h"
#include "resources/ResourceGraphics.h"

#include <exception>

using namespace ludexa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static, so it is constructed once before the first input and lives for the whole process.
    static ModuleStartup modules;
    // Each input overwrites the same scratch module; the static cleanup object removes it when the
    // process ends.
    static const auto& path = fuzz::ScratchFile("icongroup.dll");
    static fuzz::ScratchCleanup cleanup{path};
    // Built once and reused; only the resources change from input to input.
    static const std::vector<uint8_t> templateDll = pe::BuildTemplateDll();
    try {
        // Two fixed images of type 3, a 16-pixel 4-bit one with identifier 1 and a 32-pixel 32-bit
        // one with identifier 2, give group entries naming 1 or 2 real images to find; the fuzz
        // bytes become the type 14 resource with identifier 1.
        const std::vector<pe::PendingResource> resources = {
            {pe::ResourceId::Number(3), pe::ResourceId::Number(1), 1033, fuzz::IconImage(16, 4)},
            {pe::ResourceId::Number(3), pe::ResourceId::Number(2), 1033, fuzz::IconImage(32, 32)},
            {pe::ResourceId::Number(14), pe::ResourceId::Number(1), 1033,
             std::vector<uint8_t>(data, data + size)},
        };
        fuzz::WriteScratch(path, pe::ReplaceResources(templateDll, resources));
    } catch (const std::exception&) {
        return 0;
    }
    try {
        TKIcon icon;
        // Loads icon index 0 from the module; a failure does not stop the resource model pass
        // below.
        icon.LoadFromModule(path, 0);
    } catch (const std::exception&) {
    }
    try {
        TNTModule module;
        // ReadFiltered is given type 14, the type the fuzz bytes were stored under.
        module.ReadFiltered(path.string(), 14);
        for (int i = 0; i < module.ItemCount(); ++i) {
            // Items that are not icon groups are skipped.
            auto* group = dynamic_cast<TIconGroupResourceDetails*>(module.Items(i));
            if (!group)
                continue;
            // Each image the group reports is asked back through ContainsImage; a null image is
            // skipped.
            for (int n = 0; n < group->ImageCount(); ++n)
                if (auto* image = group->ImageDetails(n))
                    group->ContainsImage(image);
        }
    } catch (const std::exception&) {
    }
    return 0;
}
