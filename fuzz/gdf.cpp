// Any bytes as the GDF document ("DATA"/"__GDF_XML") of a module, read the way
// the Game Explorer store reads it when a game is added or updated.
#include "FuzzSamples.h"
#include "gameux/GdfDocument.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/pe/TemplateDll.h"

#include <exception>

using namespace ludexa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto& path = fuzz::ScratchFile("gdf.dll");
    static fuzz::ScratchCleanup cleanup{path};
    static const std::vector<uint8_t> templateDll = pe::BuildTemplateDll();
    try {
        fuzz::WriteScratch(
            path, pe::ReplaceResources(templateDll, {{pe::ResourceId::Name(u"DATA"),
                                                      pe::ResourceId::Name(u"__GDF_XML"), 1033,
                                                      std::vector<uint8_t>(data, data + size)}}));
    } catch (const std::exception&) {
        return 0;
    }
    GdfDocumentInfo info;
    ReadGdfDocumentInfo(path, info); // never raises
    return 0;
}
