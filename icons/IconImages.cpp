/*
 * Picks one image of a module's icon to show as a bitmap. LargestModuleIconImage ranks the images
 * TKIcon loads by area and then by bit count. A PNG image of the first icon group replaces that
 * choice only when its area is strictly larger, and it is then decoded to 32 bits; otherwise the
 * chosen DIB is drawn. ModuleIconBitmap draws the deepest image of exactly the requested size and
 * otherwise stretches the largest one.
 */
#include "icons/IconImages.h"

#include "icons/IconDirectory.h"
#include "icons/KIcon.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Png.h"
#include "platform/io/ByteReader.h"
#include "platform/pe/PeResources.h"
#include "platform/pe/ResourceTypes.h"

#include <algorithm>

namespace ludexa {
namespace {

bool IsPng(std::span<const uint8_t> data)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The size check comes first, so a buffer shorter than the signature is never read past its
    // end.
    return data.size() >= 8 && std::equal(signature, signature + 8, data.begin());
}

// The image size a PNG's header chunk claims (big-endian width and height
// after the signature, the chunk length and "IHDR").
std::pair<int64_t, int64_t> PngSize(std::span<const uint8_t> data)
{
    // The first 24 bytes hold the signature (8), the chunk length (4), the chunk type (4), and the
    // width and height (4 each). A shorter buffer gives 0 by 0, and a zero area never beats
    // bestArea in the caller.
    if (data.size() < 24)
        return {0, 0};
    ByteReader r(data);
    r.seek(16);
    // Both sides are read as unsigned 32-bit values and widened, so a side above 2^31 stays
    // positive.
    const int64_t width = r.u32be();
    return {width, r.u32be()};
}

// Every caller passes the image's own width and height, so the image is drawn unscaled into a
// 32-bit bitmap that is marked as having alpha.
Bitmap DrawIconImage(TKIcon& icon, int32_t index, int width, int height)
{
    icon.SetOptimalIcon(false);
    icon.SetCurrentIndex(index);
    Bitmap target(width, height, BitmapFormat::Bits32);
    target.SetHasAlpha(true);
    Canvas canvas(target);
    icon.Draw(canvas, Rect{0, 0, width, height});
    return target;
}

// The PNG images of the first icon group, by their place in the group.
std::vector<std::pair<size_t, std::span<const uint8_t>>>
PngImagesOfFirstGroup(const pe::ResourceImage& module)
{
    std::vector<std::pair<size_t, std::span<const uint8_t>>> images;
    const auto& entries = module.Entries();
    // Only the first icon group in entry order is used. A module without one has no PNG
    // candidates.
    const auto group = std::find_if(entries.begin(), entries.end(), [](const auto& e) {
        return e.type == pe::ResourceId::Number(pe::RT_GROUP_ICON);
    });
    if (group == entries.end())
        return images;
    try {
        ByteReader g(group->data);
        const uint16_t count = TIconDirHeader::Read(g).Count;
        // The count comes from the header. If the data hold fewer entries than the header claims,
        // reading ends in a FormatError, which is caught below.
        for (size_t i = 0; i < count; ++i) {
            // Entries are read with byte-sized sides. The first RT_ICON resource with the entry's
            // id is taken, and it is kept only when its bytes begin with the PNG signature.
            const uint16_t id = TIconGroupEntry::Read(g, false).Id;
            for (const auto& e : entries)
                if (e.type == pe::ResourceId::Number(pe::RT_ICON) &&
                    e.name == pe::ResourceId::Number(id)) {
                    if (IsPng(e.data))
                        images.emplace_back(i, e.data);
                    break;
                }
        }
    } catch (const FormatError&) {
        // A cut-short group: the images read so far are all there is.
    }
    return images;
}

} // namespace

std::optional<Bitmap> LargestModuleIconImage(const std::filesystem::path& module)
{
    try {
        TKIcon icon;
        icon.LoadFromModule(module, 0);
        // A larger area wins. At equal area a higher bit count wins, and if both are equal the
        // earlier image stays. For example, 32x32 at 8 bits, then 48x48 at 4 bits, then 48x48 at
        // 32 bits: the last one wins with area 2304.
        int64_t bestArea = 0;
        int32_t bestBits = -1;
        int32_t bestIndex = -1;
        for (int32_t i = 0; i < icon.IconCount(); ++i) {
            const TKIconData& d = icon.IconData(i);
            const int64_t area = int64_t(d.Width) * d.Height;
            if (d.Header.empty() || area < bestArea || (area == bestArea && d.BitCount <= bestBits))
                continue;
            bestArea = area, bestBits = d.BitCount, bestIndex = i;
        }
        std::optional<std::span<const uint8_t>> bestPng;
        const auto image = pe::ResourceImage::Load(module);
        // A PNG must have a strictly larger area. With a 48x48 DIB as the best (2304), a 256x256
        // PNG (65536) takes over, but a 48x48 PNG does not.
        for (const auto& [index, data] : PngImagesOfFirstGroup(image)) {
            const auto [w, h] = PngSize(data);
            if (!BitmapSizeAllowed(w, h) || w * h <= bestArea)
                continue;
            bestArea = w * h, bestPng = data;
        }
        if (bestPng) {
            Bitmap decoded = DecodePng(*bestPng);
            // The conversion means both paths return 32-bit bitmaps.
            return decoded.Format() == BitmapFormat::Bits32
                       ? decoded
                       : decoded.ConvertTo(BitmapFormat::Bits32);
        }
        if (bestIndex < 0)
            return std::nullopt;
        const TKIconData& d = icon.IconData(bestIndex);
        return DrawIconImage(icon, bestIndex, d.Width, d.Height);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Bitmap> ModuleIconBitmap(const std::filesystem::path& module, int size)
{
    try {
        TKIcon icon;
        icon.LoadFromModule(module, 0);
        int32_t exact = -1;
        for (int32_t i = 0; i < icon.IconCount(); ++i) {
            const TKIconData& d = icon.IconData(i);
            // Only images of exactly the requested square size count. Among them the highest bit
            // count wins, and the first image wins a tie.
            if (!d.Header.empty() && d.Width == size && d.Height == size &&
                (exact < 0 || d.BitCount > icon.IconData(exact).BitCount))
                exact = i;
        }
        if (exact >= 0)
            return DrawIconImage(icon, exact, size, size);
    } catch (const std::exception&) {
        // A failure here returns at once, without trying the fallback to the largest image.
        return std::nullopt;
    }
    // No image of that size: the largest one, area-averaged down (or up).
    auto largest = LargestModuleIconImage(module);
    if (!largest)
        return std::nullopt;
    // The result is always size by size, whatever the proportions of the largest image.
    return StretchBitmap(*largest, size, size, StretchMode::Halftone);
}

} // namespace ludexa
