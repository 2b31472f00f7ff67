/*
 * Loads icon resources from the running program's own executable and draws the three small
 * list-button pictures. ProgramIcon caches by name. On a miss it calls LoadProgramIcon, which
 * finds the group's position with GroupIndex and loads that group with TKIcon. It then draws the
 * icon into a 32-bit bitmap with alpha and converts it to a QImage.
 */
#include "ui/ProgramIcons.h"

#include "icons/KIcon.h"
#include "platform/graphics/Canvas.h"
#include "platform/pe/PeResources.h"
#include "ui/controls/QtBitmap.h"

#include <QPainter>

#include <algorithm>
#include <map>

namespace ludexa {
namespace {

// The resource type number of icon groups in the PE format.
constexpr uint16_t kRtGroupIcon = 14;
// The running executable, reached through the Linux proc file system.
constexpr const char* kSelf = "/proc/self/exe";

// The place of the named group among the module's icon groups, in the order
// TKIcon::LoadFromModule counts them.
int GroupIndex(const std::u16string& name)
{
    const auto module = pe::ResourceImage::Load(kSelf);
    std::vector<pe::ResourceId> groups;
    // Each group name is counted once, in the order the entries are listed.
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
        // A name the module lacks gives a null image.
        if (index < 0)
            return {};
        TKIcon icon;
        icon.LoadFromModule(kSelf, index);
        const int width = icon.Width(), height = icon.Height();
        Bitmap target(width, height, BitmapFormat::Bits32);
        // With alpha set, ToQImage keeps transparency instead of producing an opaque image.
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

namespace ludexa {

QImage DrawListButtonImage(ListButtonImage kind)
{
    // Cleared to transparent first so the shapes sit on an empty background.
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    switch (kind) {
    case ListButtonImage::Add:
        // A green plus with a darker rim.
        p.setPen(QPen(QColor(30, 110, 30), 1));
        p.setBrush(QColor(70, 170, 60));
        p.drawRoundedRect(QRectF(6, 1.5, 4, 13), 1, 1);
        p.drawRoundedRect(QRectF(1.5, 6, 13, 4), 1, 1);
        p.setPen(Qt::NoPen);
        // Paints over the rim lines where the two bars cross, so the plus reads as one shape.
        p.drawRect(QRectF(6.5, 6.5, 3, 3));
        break;
    case ListButtonImage::Edit: {
        // A pencil lying from the lower left to the upper right.
        p.translate(8, 8);
        p.rotate(-45);
        p.setPen(QPen(QColor(120, 80, 20), 1));
        p.setBrush(QColor(240, 190, 60));
        p.drawRect(QRectF(-4.5, -2, 9, 4));
        p.setBrush(QColor(230, 120, 120));
        p.drawRect(QRectF(4.5, -2, 2.5, 4));
        p.setBrush(QColor(240, 220, 180));
        const QPointF tip[] = {{-4.5, -2}, {-4.5, 2}, {-8, 0}};
        p.drawPolygon(tip, 3);
        break;
    }
    case ListButtonImage::Remove:
        // A red minus.
        p.setPen(QPen(QColor(140, 20, 20), 1));
        p.setBrush(QColor(215, 50, 40));
        p.drawRoundedRect(QRectF(1.5, 6, 13, 4), 1, 1);
        break;
    }
    return image;
}

} // namespace ludexa
