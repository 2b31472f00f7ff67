/*
 * Reads and writes the bitmap, icon and cursor resources of a module, and converts them to and
 * from pictures. Icon and cursor image items hold one raw image, either a DIB with a doubled
 * height or a PNG, and cursors put a 4-byte hot spot in front of it. Group items hold a directory
 * header plus one entry per image, naming image items of the matching type by numeric identifier.
 * Removing a group removes its images; removing an image removes its entry from the first group
 * that names it. Bitmap items hold a DIB without the 14-byte file header, while DIB items hold a
 * whole BMP file.
 */
#include "resources/ResourceGraphics.h"

#include "icons/ExIcon.h"
#include "icons/IconDirectory.h"
#include "platform/errors/Errors.h"
#include "platform/graphics/Bmp.h"
#include "platform/io/ByteReader.h"
#include "platform/pe/ResourceTypes.h"
#include "resources/NTModule.h"

#include <filesystem>
#include <unordered_set>

namespace ludexa {

namespace {

// Side length of a new icon or cursor image and of its group entry, so that the two agree.
constexpr int kDefaultImageSide = 32;
// A group's type is its images' type plus 11: RT_GROUP_ICON and RT_ICON,
// RT_GROUP_CURSOR and RT_CURSOR.
constexpr int kGroupTypeOffset = pe::RT_GROUP_ICON - pe::RT_ICON;
static_assert(pe::RT_GROUP_CURSOR - pe::RT_CURSOR == kGroupTypeOffset);
// Used as both coordinates of a new cursor's hot spot, the middle of the default 32 x 32 image.
constexpr uint16_t kDefaultHotSpot = 16;

// The 16-bit identifier a name made of digits stands for; none for other
// names and for numbers that do not fit.
std::optional<uint16_t> Identifier(const std::string& name)
{
    // Rejects the empty string and any name that has a character other than a digit, so a sign, a
    // space or a letter gives none.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    // Skips leading zeros but keeps at least one digit: "000" becomes "0", and "00065535" becomes
    // "65535".
    const size_t first = std::min(name.find_first_not_of('0'), name.size() - 1);
    // More than five significant digits can never fit in 16 bits, and this check also keeps stoul
    // away from values too large for unsigned long.
    if (name.size() - first > 5)
        return std::nullopt;
    const unsigned long value = std::stoul(name.substr(first));
    // Five digits can still overflow: "65536" gives none, while "65535" gives 65535.
    if (value > 0xFFFF)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

// The 16 standard colours of a new image, red, green, blue.
constexpr uint8_t kStandardColors[16][3] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

// The default bitmap of a bitmap item: a black 128 x 96 picture, 24 bits.
void WriteDefaultBitmap(ByteWriter& w)
{
    // Rows of 24-bit pixels are 128 * 3 = 384 bytes, which is already a multiple of 4, so 96 rows
    // make 36864 bytes of zero (black) bits.
    DibHeader h;
    h.width = 128;
    h.height = 96;
    h.bitCount = 24;
    h.sizeImage = 96 * 384;
    h.Write(w);
    w.zeros(96 * 384);
}

// Builds the 14-byte BMP file header: the "BM" signature, the file size, two reserved zero words
// and the offset of the pixel bits.
std::vector<uint8_t> BmpFileHeader(uint32_t fileSize, uint32_t bitsOffset)
{
    ByteWriter w;
    w.u8('B');
    w.u8('M');
    w.u32le(fileSize);
    w.u16le(0);
    w.u16le(0);
    w.u32le(bitsOffset);
    return w.take();
}

// Rewinds after writing so that the next reader of the stream starts at the first byte.
void Replace(MemoryStream& data, std::span<const uint8_t> bytes)
{
    data.Clear();
    data.WriteBytes(bytes);
    data.SetPosition(0);
}

} // namespace

// --- TGraphicsResourceDetails ----------------------------------------------

void TGraphicsResourceDetails::FromPicture(Picture& picture)
{
    // Leaves the data empty when the picture holds no graphic.
    Data.Clear();
    if (const Graphic* graphic = picture.GetGraphic()) {
        std::vector<uint8_t> bytes;
        graphic->SaveToStream(bytes);
        Data.WriteBytes(bytes);
    }
    Data.SetPosition(0);
}

// --- Icon and cursor images ----------------------------------------------------

DibHeader TIconCursorResourceDetails::Header() const
{
    // A cursor's data begins with two 16-bit hot-spot coordinates, so its DIB header starts 4
    // bytes in.
    const size_t offset = IsCursor() ? 4 : 0;
    const auto bytes = Data.Span();
    // Throws rather than reading past the end when the data are too short to hold a header.
    if (bytes.size() < offset + DibHeader::kSize)
        throw EInvalidGraphic("Invalid Icon or Cursor");
    return DibHeader::Read(bytes.subspan(offset));
}

// Gives the image without any hot spot, or an empty span when the data are shorter than the hot
// spot itself.
std::span<const uint8_t> TIconCursorResourceDetails::ImageBytes() const
{
    const size_t offset = IsCursor() ? 4 : 0;
    const auto bytes = Data.Span();
    return bytes.size() < offset ? std::span<const uint8_t>() : bytes.subspan(offset);
}

bool TIconCursorResourceDetails::IsPng() const
{
    return IsPngImage(ImageBytes());
}

int TIconCursorResourceDetails::ImageWidth() const
{
    return IsPng() ? PngImageInfo(ImageBytes()).Width : Header().width;
}

int TIconCursorResourceDetails::ImageHeight() const
{
    // A DIB icon's height counts both the colour bits and the mask, so a 32 x 32 image stores 64.
    return IsPng() ? PngImageInfo(ImageBytes()).Height : Header().height / 2;
}

TPixelFormat TIconCursorResourceDetails::PixelFormat() const
{
    return IsPng() ? PngImageInfo(ImageBytes()).PixelFormat : DIBPixelFormat(Header());
}

void TIconCursorResourceDetails::FillDefault()
{
    ByteWriter w;
    if (IsCursor()) {
        w.u16le(kDefaultHotSpot);
        w.u16le(kDefaultHotSpot);
    }
    DibHeader h;
    h.width = kDefaultImageSide;
    // Doubled because the stored height covers the colour rows and the mask rows together.
    h.height = 2 * kDefaultImageSide;
    h.bitCount = 4;
    h.clrUsed = 16;
    h.clrImportant = 16;
    h.Write(w);
    // The palette is stored blue, green, red, then a zero byte, which is the reverse of the
    // table's order.
    for (const auto& c : kStandardColors) {
        w.u8(c[2]);
        w.u8(c[1]);
        w.u8(c[0]);
        w.u8(0);
    }
    // 32 pixels at 4 bits each make 16 bytes per row.
    w.zeros(32 * 16); // colour bits: 32 rows of 16 bytes
    // The 1-bit mask needs 32 / 8 = 4 bytes per row, so 32 rows take 128 bytes.
    for (int i = 0; i < 32 * 4; ++i)
        w.u8(0xFF); // mask: every pixel transparent
    Replace(Data, w.buffer());
}

void TIconCursorResourceDetails::PrepareRemoval()
{
    // The flag is set by a group that removes this image together with its own entries, so
    // searching the groups would be wasted work; it is cleared so that it holds for one removal
    // only.
    if (removedByItsGroup_) {
        removedByItsGroup_ = false; // the group takes out its entries itself
        return;
    }
    if (!Module)
        return;
    // The group type is the image type plus the offset, for example 3 + 11 = 14 for icons.
    const int imageType = NumericResName(ResType);
    const std::string groupType = std::to_string(imageType + kGroupTypeOffset);
    for (int i = 0; i < Module->ItemCount(); ++i) {
        auto* group = dynamic_cast<TIconCursorGroupResourceDetails*>(Module->Items(i));
        if (group && group->ResType == groupType && group->ContainsImage(this)) {
            // Only the first group of that type that names the image loses an entry; returning at
            // once matters because that group may have just been freed.
            group->RemoveImageEntry(this); // may remove the group itself
            return;
        }
    }
}

void TIconCursorResourceDetails::ToPicture(Picture& picture)
{
    // An empty image gives no picture and leaves the picture as it was.
    if (Data.Size() == 0)
        return;
    // An icon (or cursor) file of this one image.
    ByteWriter w;
    TIconDirHeader directory;
    // Directory type 1 marks an icon file and type 2 a cursor file.
    directory.Type = IsCursor() ? 2 : 1;
    directory.Count = 1;
    directory.Write(w);
    TIconFileEntry entry;
    if (IsPng()) {
        const TPngImageInfo png = PngImageInfo(ImageBytes());
        entry.Width = DirectorySide(png.Width);
        entry.Height = DirectorySide(png.Height);
        entry.Planes = 1;
        entry.BitCount = static_cast<uint16_t>(PixelFormatBits(png.PixelFormat));
    } else {
        const DibHeader h = Header();
        entry.Width = static_cast<uint8_t>(h.width);
        // The entry takes the visible height, half of the stored DIB height; both sides are kept
        // to their low 8 bits.
        entry.Height = static_cast<uint8_t>(h.height / 2);
        entry.ColorCount = static_cast<uint8_t>(DIBColorCount(h));
        entry.Planes = h.planes;
        entry.BitCount = h.bitCount;
    }
    entry.BytesInRes = static_cast<uint32_t>(Data.Size());
    // The only image follows directly after the header and its single entry.
    entry.ImageOffset = TIconDirHeader::kSize + TIconFileEntry::kSize;
    entry.Write(w);
    // The whole data, hot spot included for cursors, become the image bytes.
    w.bytes(Data.Span());
    std::unique_ptr<TExIconCursor> icon;
    if (IsCursor())
        icon = std::make_unique<TExCursor>();
    else
        icon = std::make_unique<TExIcon>();
    icon->LoadFromStream(w.buffer());
    picture.Assign(icon.get());
}

void TIconCursorResourceDetails::FromPicture(Picture& picture)
{
    // An icon or cursor graphic is used as it is; any other graphic is converted first.
    const auto* icon = dynamic_cast<const TExIconCursor*>(picture.GetGraphic());
    std::unique_ptr<TExIconCursor> converted;
    if (!icon) {
        // Any other graphic is rendered into an image of the item's kind first.
        if (IsCursor())
            converted = std::make_unique<TExCursor>();
        else
            converted = std::make_unique<TExIcon>();
        converted->Assign(picture.GetGraphic());
        icon = converted.get();
    }
    // Only the image selected as current is kept, so the other images of a multi-image icon are
    // dropped.
    const auto image = icon->Image(icon->CurrentImage());
    Data.Clear();
    // An image without memory bytes leaves the data empty.
    if (image->MemoryImage)
        Data.WriteBytes(*image->MemoryImage);
    Data.SetPosition(0);
}

// --- Groups ---------------------------------------------------------------------

int TIconCursorGroupResourceDetails::ImageType() const
{
    // Undoes the offset: a group of type 14 has images of type 3.
    return NumericResName(ResType) - kGroupTypeOffset;
}

int TIconCursorGroupResourceDetails::ImageCount() const
{
    ByteReader r(Data.Span());
    // A directory too short to hold its header counts as having no images. The count is the
    // header's claim and may be more than the entries actually present.
    return r.size() >= TIconDirHeader::kSize ? TIconDirHeader::Read(r).Count : 0;
}

std::optional<TIconGroupEntry> TIconCursorGroupResourceDetails::Entry(int index) const
{
    ByteReader r(Data.Span());
    // Entry n starts right after the header, at n entry sizes in.
    const size_t at = TIconDirHeader::kSize + TIconGroupEntry::kSize * static_cast<size_t>(index);
    if (index < 0 || !r.fits(at, TIconGroupEntry::kSize))
        return std::nullopt;
    r.seek(at);
    // The cursor flag is passed because cursor and icon group entries are read differently.
    return TIconGroupEntry::Read(r, IsCursorGroup());
}

std::optional<uint16_t> TIconCursorGroupResourceDetails::EntryIdentifier(int index) const
{
    const auto entry = Entry(index);
    if (!entry)
        return std::nullopt;
    return entry->Id;
}

// Finds the image item for an entry by a linear scan of the module, returning the first item with
// the image type and the entry's identifier, or null when there is none.
TIconCursorResourceDetails* TIconCursorGroupResourceDetails::ImageDetails(int index) const
{
    const auto id = EntryIdentifier(index);
    if (!id || !Module)
        return nullptr;
    const std::string imageType = std::to_string(ImageType());
    for (int i = 0; i < Module->ItemCount(); ++i) {
        auto* image = dynamic_cast<TIconCursorResourceDetails*>(Module->Items(i));
        if (image && image->ResType == imageType && NumericResName(image->ResName) == *id)
            return image;
    }
    return nullptr;
}

std::vector<uint16_t> TIconCursorGroupResourceDetails::EntryIdentifiers() const
{
    std::vector<uint16_t> ids;
    // Stops at the first entry that cannot be read, so the result can be shorter than ImageCount.
    for (int i = 0; i < ImageCount(); ++i) {
        const auto id = EntryIdentifier(i);
        if (!id)
            break; // the count claims more entries than the data hold
        ids.push_back(*id);
    }
    return ids;
}

// Indexes every icon or cursor image item whose type and name are both plain numbers of at most 16
// bits, so that groups can look their images up without scanning the module.
TIconImageIndex::TIconImageIndex(const TResourceModule& module)
{
    for (int i = 0; i < module.ItemCount(); ++i) {
        auto* image = dynamic_cast<TIconCursorResourceDetails*>(module.Items(i));
        if (!image)
            continue;
        const auto type = Identifier(image->ResType);
        const auto id = Identifier(image->ResName);
        if (type && id)
            images_.try_emplace(uint32_t(*type) << 16 | *id, image);
    }
}

TIconCursorResourceDetails* TIconImageIndex::Find(int imageType, uint16_t identifier) const
{
    // A type outside 16 bits would collide with another key once shifted, so it matches nothing.
    if (imageType < 0 || imageType > 0xFFFF)
        return nullptr;
    const auto found = images_.find(uint32_t(imageType) << 16 | identifier);
    return found == images_.end() ? nullptr : found->second;
}

std::vector<TIconCursorResourceDetails*> TIconCursorGroupResourceDetails::Images() const
{
    // Without a module no image can be found, so each entry the count claims gets a null.
    if (!Module)
        return std::vector<TIconCursorResourceDetails*>(static_cast<size_t>(ImageCount()), nullptr);
    return Images(TIconImageIndex(*Module));
}

std::vector<TIconCursorResourceDetails*>
TIconCursorGroupResourceDetails::Images(const TIconImageIndex& index) const
{
    // Sized by the claimed count, so entries past those that can be read stay null, just like
    // entries whose image is not found.
    std::vector<TIconCursorResourceDetails*> images(static_cast<size_t>(ImageCount()), nullptr);
    const std::vector<uint16_t> ids = EntryIdentifiers();
    for (size_t i = 0; i < ids.size(); ++i)
        images[i] = index.Find(ImageType(), ids[i]);
    return images;
}

bool TIconCursorGroupResourceDetails::ContainsImage(const TIconCursorResourceDetails* image) const
{
    // Nothing matches when the image's type is not this group's image type or when its name is
    // outside 16 bits.
    if (NumericResName(image->ResType) != ImageType())
        return false;
    const int name = NumericResName(image->ResName);
    if (name < 0 || name > 0xFFFF)
        return false;
    for (int i = 0; i < ImageCount(); ++i)
        if (EntryIdentifier(i) == name)
            return true;
    return false;
}

void TIconCursorGroupResourceDetails::RemoveImageEntry(const TIconCursorResourceDetails* image)
{
    if (NumericResName(image->ResType) != ImageType())
        return;
    const int name = NumericResName(image->ResName);
    const int count = ImageCount();
    for (int i = 0; i < count; ++i) {
        // Only the first entry with the image's identifier is taken out; later duplicates stay.
        if (name < 0 || name > 0xFFFF || EntryIdentifier(i) != static_cast<uint16_t>(name))
            continue;
        const auto b = Data.Span();
        const size_t at = TIconDirHeader::kSize + TIconGroupEntry::kSize * static_cast<size_t>(i);
        ByteWriter w;
        w.bytes(b.first(at));
        w.bytes(b.subspan(at + TIconGroupEntry::kSize));
        // The entry count is the third 16-bit word of the header, at byte offset 4.
        w.patchU16(4, static_cast<uint16_t>(count - 1)); // the header's count
        Replace(Data, w.buffer());
        // A group left with no entries removes itself unless it is already being removed. After
        // RemoveItem this object is freed, so nothing may touch a member.
        if (count - 1 == 0 && !Removing && Module)
            Module->RemoveItem(Module->IndexOfItem(this)); // frees this group: nothing follows
        return;
    }
}

// Takes out every entry whose identifier is in the list, duplicates included, and keeps the
// remaining entries in their order.
void TIconCursorGroupResourceDetails::DropEntries(const std::vector<uint16_t>& identifiers)
{
    if (identifiers.empty())
        return;
    const std::unordered_set<uint16_t> gone(identifiers.begin(), identifiers.end());
    ByteReader r(Data.Span());
    TIconDirHeader directory = TIconDirHeader::Read(r);
    std::vector<TIconGroupEntry> kept;
    int dropped = 0;
    // Stops either at the claimed count or when fewer bytes than one entry remain.
    for (int i = 0; i < directory.Count && r.remaining() >= TIconGroupEntry::kSize; ++i) {
        const TIconGroupEntry entry = TIconGroupEntry::Read(r, IsCursorGroup());
        if (gone.count(entry.Id))
            ++dropped;
        else
            kept.push_back(entry);
    }
    const auto rest = r.bytes(r.remaining()); // whatever follows the entries stays
    // The header's count is lowered by the number of entries dropped, so the claimed count keeps
    // its difference from the entries actually present.
    directory.Count = static_cast<uint16_t>(directory.Count - dropped);
    ByteWriter w;
    directory.Write(w);
    for (const TIconGroupEntry& entry : kept)
        entry.Write(w, IsCursorGroup());
    w.bytes(rest);
    Replace(Data, w.buffer());
}

void TIconCursorGroupResourceDetails::RemoveImages()
{
    // The images this group names, in entry order, with nulls for entries that have no image.
    const std::vector<TIconCursorResourceDetails*> images = Images();
    // The entries up to the first one naming a missing image are removed.
    const auto missing = std::find(images.begin(), images.end(), nullptr);
    // A set, so an image named by several entries is removed only once.
    const std::unordered_set<const TResourceDetails*> wanted(images.begin(), missing);

    // Identifiers that a group of this type before this one names too:
    // removing such an image takes the entry out of that group, as removing
    // the image alone does. This group drops its own entries at the end.
    std::unordered_set<uint16_t> earlier;
    std::vector<std::pair<int, TIconCursorResourceDetails*>> doomed;
    bool before = true;
    for (int i = 0; i < Module->ItemCount(); ++i) {
        TResourceDetails* item = Module->Items(i);
        // Becomes false at this group and stays false afterwards, so only groups placed in front
        // of it are collected.
        before = before && item != this;
        auto* group = dynamic_cast<TIconCursorGroupResourceDetails*>(item);
        if (before && group && group->ResType == ResType)
            for (uint16_t id : group->EntryIdentifiers())
                earlier.insert(id);
        // Positions are taken from the module as it is now; removing from the back keeps the
        // positions of earlier items valid.
        if (wanted.count(item))
            doomed.emplace_back(i, static_cast<TIconCursorResourceDetails*>(item));
    }

    // From the last position to the first, so that the positions before stay.
    std::vector<uint16_t> removed;
    try {
        for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
            auto [at, image] = *it;
            // Each image here came from the index, so its name always parses.
            const uint16_t id = *Identifier(image->ResName);
            // Removing an image can remove an emptied earlier group and shift the positions, so
            // the image is looked up again when it is no longer where it was.
            if (at >= Module->ItemCount() || Module->Items(at) != image)
                at = Module->IndexOfItem(image); // an earlier group removed itself
            // When no earlier group names the id, the image skips its own group search. Otherwise
            // its removal takes the entry out of the earlier group that names it.
            image->removedByItsGroup_ = !earlier.count(id);
            Module->RemoveItem(at);
            removed.push_back(id);
        }
    } catch (...) {
        // Entries of the images already removed are dropped even when a removal fails, so the
        // directory does not name items that are gone.
        DropEntries(removed);
        throw;
    }
    DropEntries(removed);
    // The images up to the first missing one are gone by now; a missing image is then reported
    // with the list error.
    if (missing != images.end())
        throw std::out_of_range("List index out of bounds (-1)");
}

void TIconCursorGroupResourceDetails::PrepareRemoval()
{
    if (!Module)
        return;
    // While the flag is set, RemoveImageEntry will not remove this group when its count reaches
    // zero; the flag is cleared on both the normal and the failing path.
    Removing = true;
    try {
        RemoveImages();
    } catch (...) {
        Removing = false;
        throw;
    }
    Removing = false;
}

std::unique_ptr<TIconCursorResourceDetails>
TIconCursorGroupResourceDetails::NewImage(const std::string& name,
                                          std::optional<std::span<const uint8_t>> bytes) const
{
    // The new item shares the group's module and language and takes the image type's base type
    // name.
    if (IsCursorGroup())
        return TResourceDetails::CreateWithData<TCursorResourceDetails>(
            Module, ResLanguage, name, TCursorResourceDetails::BaseTypeName(), bytes);
    return TResourceDetails::CreateWithData<TIconResourceDetails>(
        Module, ResLanguage, name, TIconResourceDetails::BaseTypeName(), bytes);
}

void TIconCursorGroupResourceDetails::FillDefault()
{
    ByteWriter w;
    TIconDirHeader directory;
    directory.Type = IsCursorGroup() ? 2 : 1;
    // Without a module no image can be created, so the directory holds only a header.
    if (!Module) {
        directory.Write(w); // a group without a module has no image to name
        Replace(Data, w.buffer());
        return;
    }
    // The new image gets the module's next numeric name under the image type.
    TIconCursorResourceDetails* image;
    if (IsCursorGroup())
        image = CreateEmpty<TCursorResourceDetails>(
            *Module, ResLanguage, Module->NextNumericName(TCursorResourceDetails::BaseTypeName()));
    else
        image = CreateEmpty<TIconResourceDetails>(
            *Module, ResLanguage, Module->NextNumericName(TIconResourceDetails::BaseTypeName()));
    directory.Count = 1;
    directory.Write(w);
    TIconGroupEntry entry;
    // The entry describes the default 32 x 32, 16-colour, 4-bit image that the image items' own
    // defaults produce.
    entry.Width = kDefaultImageSide;
    entry.Height = kDefaultImageSide;
    entry.ColorCount = 16;
    entry.Planes = 1;
    entry.BitCount = 4;
    entry.BytesInRes = static_cast<uint32_t>(image->Data.Size());
    // The group names the new image through its numeric resource name.
    entry.Id = static_cast<uint16_t>(NumericResName(image->ResName));
    entry.Write(w, IsCursorGroup());
    Replace(Data, w.buffer());
}

void TIconCursorGroupResourceDetails::SetImagesFrom(const TExIconCursor& icon)
{
    // Every image must have bytes and fit a directory before anything changes.
    if (icon.ImageCount() > 0xFFFF)
        throw ERangeError();
    for (int i = 0; i < icon.ImageCount(); ++i)
        if (!icon.Image(i)->MemoryImage)
            throw EInvalidGraphic("Invalid Icon or Cursor");
    if (!Module)
        throw Exception("Resource group has no module");

    // Removes the current images and drops their entries before the new directory replaces the
    // data.
    PrepareRemoval();
    const std::string imageType = IsCursorGroup() ? TCursorResourceDetails::BaseTypeName()
                                                  : TIconResourceDetails::BaseTypeName();
    // Numbered on from the highest number in use.
    int next = NumericResName(Module->NextNumericName(imageType));
    ByteWriter w;
    TIconDirHeader directory;
    directory.Type = IsCursorGroup() ? 2 : 1;
    directory.Count = static_cast<uint16_t>(icon.ImageCount());
    directory.Write(w);
    for (int i = 0; i < icon.ImageCount(); ++i) {
        const auto image = icon.Image(i);
        const std::vector<uint8_t>& bytes = *image->MemoryImage;
        TIconGroupEntry entry;
        if (IsCursorGroup()) {
            // Cursor group entries hold the full sides as 16-bit values, while icon entries go
            // through DirectorySide and also record a colour count.
            entry.Width = static_cast<uint16_t>(image->Width);
            entry.Height = static_cast<uint16_t>(image->Height);
        } else {
            entry.Width = DirectorySide(image->Width);
            entry.Height = DirectorySide(image->Height);
            entry.ColorCount = static_cast<uint8_t>(PixelFormatColors(image->PixelFormat));
        }
        entry.Planes = 1;
        entry.BitCount = static_cast<uint16_t>(PixelFormatBits(image->PixelFormat));
        entry.BytesInRes = static_cast<uint32_t>(bytes.size());
        const std::string name = std::to_string(next++);
        std::unique_ptr<TResourceDetails> item = NewImage(name, std::span<const uint8_t>(bytes));
        // Each image is appended to the module before its entry is written, so the entry names an
        // item that already exists.
        Module->AppendItem(item);
        entry.Id = static_cast<uint16_t>(NumericResName(name));
        entry.Write(w, IsCursorGroup());
    }
    Replace(Data, w.buffer());
}

void LoadIconFromModule(const std::string& fileName, TExIcon& icon)
{
    constexpr char kNoIcons[] = "Invalid module or no icon resources";
    TNTModule module;
    // Any failure while reading the module is reported as the same missing-icons error.
    try {
        module.ReadFiltered(fileName, pe::RT_GROUP_ICON);
    } catch (const std::exception&) {
        throw Exception(kNoIcons);
    }
    const TIconGroupResourceDetails* group = nullptr;
    // Stops at the first icon group item in the module order.
    for (int i = 0; i < module.ItemCount() && !group; ++i)
        group = dynamic_cast<const TIconGroupResourceDetails*>(module.Items(i));
    if (!group)
        throw Exception(kNoIcons);

    // The icon-file form: each entry's first 8 bytes as the group holds them
    // (width, height, colour count, reserved, planes, bit count), then the
    // image's size and offset; the images' bytes follow.
    const std::vector<TIconCursorResourceDetails*> images = group->Images();
    // Entries may name one image many times (or images may share their
    // bytes): together they can never be larger than the file itself.
    uint64_t total = 0;
    for (const TIconCursorResourceDetails* image : images)
        total += image ? image->Data.Size() : 0;
    // Checked before building anything, so bogus sizes cannot make the buffer grow far beyond what
    // the file could hold.
    if (total > std::filesystem::file_size(fileName))
        throw Exception("Invalid icon resource");
    ByteWriter w;
    TIconDirHeader directory;
    directory.Count = static_cast<uint16_t>(images.size());
    directory.Write(w);
    // The image bytes start after the header and one file entry per image, and each image then
    // follows the previous one.
    uint64_t offset = TIconDirHeader::kSize + TIconFileEntry::kSize * uint64_t(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        // Every entry names an image, so every entry is there.
        const std::optional<TIconGroupEntry> held = group->Entry(static_cast<int>(i));
        // Images() pads with null for missing images, so a single missing image rejects the whole
        // group.
        if (!images[i] || !held)
            throw Exception("Invalid icon resource");
        TIconFileEntry entry;
        // Copies only the part shared by the two entry kinds, so the group's identifier is not
        // carried over.
        static_cast<TIconEntry&>(entry) = *held; // as the group holds it but for the size
        entry.BytesInRes = static_cast<uint32_t>(images[i]->Data.Size());
        entry.ImageOffset = static_cast<uint32_t>(offset);
        entry.Write(w);
        offset += images[i]->Data.Size();
    }
    for (const TIconCursorResourceDetails* image : images)
        w.bytes(image->Data.Span());
    icon.LoadFromStream(w.buffer());
}

// --- Bitmaps ----------------------------------------------------------------------

DibHeader TBitmapResourceDetails::Header() const
{
    const auto bytes = Data.Span();
    // Throws rather than reading past the end when there is no room for a header at
    // HeaderOffset().
    if (bytes.size() < HeaderOffset() + DibHeader::kSize)
        throw EInvalidGraphic("Bitmap image is not valid");
    return DibHeader::Read(bytes.subspan(HeaderOffset()));
}

int TBitmapResourceDetails::ImageWidth() const
{
    return Header().width;
}

int TBitmapResourceDetails::ImageHeight() const
{
    // Returns the header's height as stored, not halved as it is for icons.
    return Header().height;
}

TPixelFormat TBitmapResourceDetails::PixelFormat() const
{
    return DIBPixelFormat(Header());
}

void TBitmapResourceDetails::FillDefault()
{
    ByteWriter w;
    WriteDefaultBitmap(w);
    Replace(Data, w.buffer());
}

void TBitmapResourceDetails::LoadBmpFile(Picture& picture, std::span<const uint8_t> file) const
{
    // The resource's own header decides the format; the file passed in must hold the same DIB.
    const DibHeader h = Header();
    Bitmap bitmap = DecodeBmp(file);
    // A run-length-encoded bitmap keeps its stored pixel format.
    if (h.compression == kBiRle8 || h.compression == kBiRle4) {
        const int bits = h.bitCount;
        const bool indexed = bits == 1 || bits == 4 || bits == 8;
        // A full palette, for example 256 entries at 8 bits, is passed on so that colours keep
        // their indices. Otherwise the bitmap is converted to the indexed format, or to 24 bits
        // when the depth is not 1, 4 or 8.
        if (indexed && bitmap.GetPalette().size() == (size_t(1) << bits)) {
            const Palette palette = bitmap.GetPalette();
            bitmap = bitmap.ConvertTo(FormatFromBitCount(bits), &palette);
        } else {
            bitmap = bitmap.ConvertTo(indexed ? FormatFromBitCount(bits) : BitmapFormat::Bits24);
        }
    }
    BitmapGraphic graphic(std::move(bitmap));
    picture.Assign(&graphic);
}

void TBitmapResourceDetails::ToPicture(Picture& picture)
{
    const DibHeader h = Header();
    const uint64_t infoSize = DIBSizes(h, false).InfoSize;
    // Bitmap resources lack the BMP file header, so one is put in front of them: the file size is
    // 14 plus the data, and the bits begin 14 plus the info size that DIBSizes reports.
    std::vector<uint8_t> file = BmpFileHeader(static_cast<uint32_t>(14 + Data.Size()),
                                              static_cast<uint32_t>(14 + infoSize));
    file.insert(file.end(), Data.Span().begin(), Data.Span().end());
    LoadBmpFile(picture, file);
}

void TBitmapResourceDetails::FromPicture(Picture& picture)
{
    if (!picture.GetGraphic())
        throw EInvalidGraphic("Bitmap image is not valid");
    const std::vector<uint8_t> file = EncodeBmp(picture.GetGraphic()->ToBitmap());
    // The encoded file's first 14 bytes are its file header, which bitmap resources leave out.
    Replace(Data, std::span<const uint8_t>(file).subspan(14));
}

// The bytes are accepted only when they start with a BMP file header and the information header
// after it is 40, 108 or 124 bytes long.
bool TDIBResourceDetails::AcceptsData(size_t, std::span<const uint8_t> b)
{
    // The file header: "BM", file size, two reserved words, offset of the
    // bits; then the size of the information header that follows.
    if (b.size() < 18 || b[0] != 'B' || b[1] != 'M')
        return false;
    ByteReader r(b);
    // Skips the signature and the 4-byte file size, leaving the reserved words at offsets 6 and 8.
    r.skip(6);
    const uint16_t reserved1 = r.u16le();
    const uint16_t reserved2 = r.u16le();
    // Skips the offset of the bits, so the information header size is read from offset 14.
    r.skip(4);
    const uint32_t headerSize = r.u32le();
    return reserved1 == 0 && reserved2 == 0 &&
           (headerSize == 40 || headerSize == 108 || headerSize == 124);
}

void TDIBResourceDetails::FillDefault()
{
    ByteWriter w;
    // 14 + 40 + 36864 is the whole file with the 128 x 96 default picture, and the bits begin
    // after the 14 + 40 bytes of headers, at 54.
    w.bytes(BmpFileHeader(14 + 40 + 36864, 54));
    WriteDefaultBitmap(w);
    Replace(Data, w.buffer());
}

void TDIBResourceDetails::ToPicture(Picture& picture)
{
    // The data are already a whole BMP file and need no header in front.
    LoadBmpFile(picture, Data.Span());
}

void TDIBResourceDetails::FromPicture(Picture& picture)
{
    if (!picture.GetGraphic())
        throw EInvalidGraphic("Bitmap image is not valid");
    // Unlike bitmap items, the file header is kept.
    Replace(Data, EncodeBmp(picture.GetGraphic()->ToBitmap()));
}

// --- Start-up ---------------------------------------------------------------------

void InitializeResourceGraphics()
{
    // Makes icon and cursor files loadable as pictures and registers the details classes for the
    // six resource kinds.
    auto& pictures = GraphicClassRegistry::Instance();
    pictures.Register("ICO", "Icons", MakeGraphicClass<TExIcon>());
    pictures.Register("CUR", "Cursors", MakeGraphicClass<TExCursor>());
    RegisterDetailsClass(DetailsClass<TBitmapResourceDetails>());
    RegisterDetailsClass(DetailsClass<TDIBResourceDetails>());
    RegisterDetailsClass(DetailsClass<TIconGroupResourceDetails>());
    RegisterDetailsClass(DetailsClass<TCursorGroupResourceDetails>());
    RegisterDetailsClass(DetailsClass<TIconResourceDetails>());
    RegisterDetailsClass(DetailsClass<TCursorResourceDetails>());
}

void FinalizeResourceGraphics()
{
    // Unregisters everything that InitializeResourceGraphics registered, with the details classes
    // in reverse order.
    auto& pictures = GraphicClassRegistry::Instance();
    pictures.UnregisterClass(TExIcon().ClassName());
    pictures.UnregisterClass(TExCursor().ClassName());
    UnregisterDetailsClass(DetailsClass<TCursorResourceDetails>());
    UnregisterDetailsClass(DetailsClass<TIconResourceDetails>());
    UnregisterDetailsClass(DetailsClass<TCursorGroupResourceDetails>());
    UnregisterDetailsClass(DetailsClass<TIconGroupResourceDetails>());
    UnregisterDetailsClass(DetailsClass<TDIBResourceDetails>());
    UnregisterDetailsClass(DetailsClass<TBitmapResourceDetails>());
}

} // namespace ludexa
