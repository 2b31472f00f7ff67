#include "ui/ProgramIcons.h"

#include "icons/KIcon.h"
#include "platform/graphics/Canvas.h"
#include "platform/pe/PeResources.h"
#include "ui/controls/QtBitmap.h"

#include <algorithm>
#include <map>

namespace ludexa {
namespace {

constexpr uint16_t kRtGroupIcon = 14;
constexpr const char* kSelf = "/proc/self/exe";

// The place of the named group among the module's icon groups, in the order
// TKIcon::LoadFromModule counts them.
int GroupIndex(const std::u16string& name)
{
    const auto module = pe::ResourceImage::Load(kSelf);
    std::vector<pe::ResourceId> groups;
    for (const auto& e : module.Entries())
        if (e.type == pe::ResourceId::Number(kRtGroupIcon) &&
            std::find(groups.begin(), groups.end(), e.name) == groups.end())
            groups.push_back(e.name);
    const auto found = std::find(groups.begin(), groups.end(), pe::ResourceId::Name(name));
    return found == groups.end() ? -1 : int(found - groups.begin());
}

QImage LoadProgramIcon(const std::u16string& name)
{
    try {
        const int index = GroupIndex(name);
        if (index < 0)
            return {};
        TKIcon icon;
        icon.LoadFromModule(kSelf, index);
        const int width = icon.Width(), height = icon.Height();
        Bitmap target(width, height, BitmapFormat::Bits32);
        target.SetHasAlpha(true);
        Canvas canvas(target);
        icon.Draw(canvas, Rect{0, 0, width, height});
        return ToQImage(target);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

QImage ProgramIcon(const std::u16string& name)
{
    // Read once: the program's module does not change while it runs.
    static std::map<std::u16string, QImage> loaded;
    auto it = loaded.find(name);
    if (it == loaded.end())
        it = loaded.emplace(name, LoadProgramIcon(name)).first;
    return it->second;
}

} // namespace ludexa
