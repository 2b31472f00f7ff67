// Writes the program's own resource image: a resource directory for a section
// at address 0, linked into each executable as its ".rsrc" section, where
// ResourceImage::Load("/proc/self/exe") finds it.
#include "platform/io/File.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/pe/TemplateDll.h"

#include <cstdio>
#include <exception>

namespace {

using ludexa::pe::PendingResource;
using ludexa::pe::ResourceId;

constexpr uint16_t kLangRussian = 1049;

// Every resource of the program, one line each.
std::vector<PendingResource> ProgramResources()
{
    std::vector<PendingResource> r;
    auto add = [&](ResourceId type, std::u16string name, uint16_t language,
                   std::vector<uint8_t> bytes) {
        r.push_back({std::move(type), ResourceId::Name(std::move(name)), language,
                     std::move(bytes)});
    };
    // The empty module every GDF binary is built from.
    add(ResourceId::Name(u"DATA"), u"DLL", kLangRussian, ludexa::pe::BuildTemplateDll());
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ludexa-resgen OUTFILE\n");
        return 2;
    }
    try {
        const auto image = ludexa::pe::BuildResourceSection(ProgramResources(), 0);
        ludexa::WriteFileAtomic(argv[1], image);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ludexa-resgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
