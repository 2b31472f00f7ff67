// Writes the program's own resource image: a resource directory for a section
// at address 0, linked into each executable as its ".rsrc" section.
#include "platform/pe/ResourceWriter.h"
#include "platform/io/File.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ludexa-resgen OUTFILE\n");
        return 2;
    }
    try {
        std::vector<ludexa::pe::PendingResource> resources;
        const auto image = ludexa::pe::BuildResourceSection(resources, 0);
        ludexa::WriteFileAtomic(argv[1], image);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ludexa-resgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
