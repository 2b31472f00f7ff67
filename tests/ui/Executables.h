/*
 * Builds one test executable: the icon group and version entries are first made as resources of a
 * TNTModule. Each item is then turned into a pe::PendingResource with numeric type and name. They
 * replace the template DLL's resources, and the file is written atomically.
 */
#pragma once

// Executables for the window's tests, written by our own PE builder: the
// program's template DLL with an icon group and, when given, a version
// resource naming the product and describing the file.

#include "icons/ExIcon.h"
#include "platform/graphics/Color.h"
#include "platform/io/File.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/pe/TemplateDll.h"
#include "resources/NTModule.h"
#include "resources/ResourceGraphics.h"
#include "resources/ResourceVersionInfo.h"
#include "ui/tools/DemoGames.h"

#include <filesystem>
#include <optional>
#include <string>

namespace ludexa::test {

struct ExecutableContents {
    // On by default, so any executable gets an icon unless a test opts out.
    bool icon = true;
    // {ProductName, FileDescription}; none writes no version resource.
    std::optional<std::pair<std::string, std::string>> version;
    // The colour of the demo icon drawn into the group.
    Color color = MakeColor(200, 120, 30);
};

inline pe::ResourceId ResourceIdOf(const std::string& text)
{
    // Only decimal text converts; std::stoul throws on anything else, so each item's type and name
    // must be numeric.
    return pe::ResourceId::Number(static_cast<uint16_t>(std::stoul(text)));
}

inline std::filesystem::path WriteExecutable(const std::filesystem::path& path,
                                             const ExecutableContents& contents)
{
    TNTModule module;
    if (contents.icon) {
        TExIcon images;
        images.LoadFromStream(demo::DemoIconFile(contents.color));
        // Both resources use language 1033 (US English) and name "1".
        TResourceDetails::CreateEmpty<TIconGroupResourceDetails>(module, 1033, "1")
            ->SetImagesFrom(images);
    }
    if (contents.version) {
        auto* version =
            TResourceDetails::CreateEmpty<TVersionInfoResourceDetails>(module, 1033, "1");
        // CompanyName is always written. An empty ProductName or FileDescription leaves its key
        // out.
        version->SetKeyValue("CompanyName", "Ludexa tests");
        if (!contents.version->first.empty())
            version->SetKeyValue("ProductName", contents.version->first);
        if (!contents.version->second.empty())
            version->SetKeyValue("FileDescription", contents.version->second);
    }
    std::vector<pe::PendingResource> resources;
    for (int i = 0; i < module.ItemCount(); ++i) {
        const TResourceDetails* item = module.Items(i);
        const auto data = item->Data.Span();
        resources.push_back({ResourceIdOf(item->ResType),
                             ResourceIdOf(item->ResName),
                             static_cast<uint16_t>(item->ResLanguage),
                             {data.begin(), data.end()}});
    }
    // Missing parent folders are created first, so the write does not fail on a new path.
    std::filesystem::create_directories(path.parent_path());
    WriteFileAtomic(path, pe::ReplaceResources(pe::BuildTemplateDll(), resources));
    return path;
}

} // namespace ludexa::test
