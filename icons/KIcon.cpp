/*
 * Implements TKIcon: it reads an icon group of a PE module, or an icon or cursor file, into
 * TKIconData records (40-byte header plus colour table, a colour bitmap and a 1-bit mask), writes
 * them back in file form, resizes them, picks the image to show and draws it. Both loaders fill a
 * local vector through MakeSections and install it in iconData_ only at the end, then call
 * Changed. Changed runs Update, which derives the totals, screen depth and current index that
 * Width, Height and Draw read. Assign copies another icon by saving it to a stream and loading
 * that stream back.
 */
#include "icons/KIcon.h"

#include "icons/IconDirectory.h"
#include "platform/errors/Errors.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Dib.h"
#include "platform/graphics/Picture.h"
#include "platform/graphics/Screen.h"
#include "platform/io/ByteReader.h"
#include "platform/pe/PeResources.h"
#include "platform/pe/ResourceTypes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <set>

namespace ludexa {

namespace {

// The texts of the Exception that Fail throws; callers see exactly these strings.
constexpr char kNoIconResources[] = "Invalid module or no icon resources";
constexpr char kInvalidIndex[] = "Invalid icon resource index";
constexpr char kInvalidResource[] = "Invalid icon resource";
constexpr char kInvalidFormat[] = "Invalid icon format";
constexpr char kAllocationFailed[] = "Error while allocating icon data";
constexpr char kResizeFailed[] = "Error while resizing icon";
constexpr char kNoGdiObject[] = "GDI object could not be created";

// Every failure in this file leaves through here. The loaders work on local records, so a throw
// never reaches iconData_.
[[noreturn]] void Fail(const char* message)
{
    throw Exception(message);
}

// 2^bitCount table entries for 0 to 8 bits, e.g. 4 bits gives 16. Deeper or negative counts give
// 0, meaning no colour table.
uint64_t ColorCount(int32_t bitCount)
{
    return bitCount >= 0 && bitCount <= 8 ? uint64_t(1) << bitCount : 0;
}

// Rows are padded to whole 32-bit words. For example, 20 pixels at 4 bits is 80 bits, (80+31)/32 =
// 3 words, so 12 bytes.
uint64_t RowBytes(int64_t width, int64_t bitCount)
{
    return ((uint64_t(width) * uint64_t(bitCount) + 31) / 32) * 4;
}

// The size a DIB image of these dimensions takes: header, colour table,
// colour rows, mask rows.
uint64_t ExpectedSize(int32_t width, int32_t height, int32_t bitCount)
{
    // UINT64_MAX matches no stored size, so negative values always fail the size check. Example:
    // 32x32 at 4 bits is 40 + 64 + 16*32 + 4*32 = 744 bytes.
    if (width < 0 || height < 0 || bitCount < 0)
        return UINT64_MAX;
    return 40 + 4 * ColorCount(bitCount) + RowBytes(width, bitCount) * uint64_t(height) +
           RowBytes(width, 1) * uint64_t(height);
}

bool IsPng(std::span<const uint8_t> data)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Compares the first 8 bytes with the PNG file signature; shorter data is never PNG.
    return data.size() >= 8 && std::equal(signature, signature + 8, data.begin());
}

// Fills a record from an info header (height as stored, twice the real one)
// and the bytes that follow it: colour table, colour rows, mask rows. The
// record's Width, Height and BitCount are set already.
void MakeSections(TKIconData& record, const DibHeader& stored, ByteReader& rest)
{
    // The stored height counts both colour and mask rows, so half of it must equal the entry's
    // height.
    if (stored.width != record.Width || stored.height / 2 != record.Height)
        Fail(kInvalidFormat);
    // 0 bytes above 8 bits.
    const size_t tableSize = static_cast<size_t>(4 * ColorCount(record.BitCount));
    DibHeader h = stored;
    // Header keeps the real height; SaveToStream doubles it again when writing.
    h.height = record.Height;
    ByteWriter header;
    h.Write(header);
    // The colour table follows the header bytes, which puts it at offset 40 where the palette read
    // below expects it.
    header.bytes(rest.bytes(tableSize));
    record.Header = header.take();
    try {
        // Bitmap creation failures (EInvalidGraphic) are reported as an allocation failure.
        Bitmap color(record.Width, record.Height, FormatFromBitCount(record.BitCount));
        if (IsIndexed(color.Format())) {
            ByteReader table(std::span(record.Header).subspan(40));
            color.SetPalette(ReadColorTable(table, size_t(ColorCount(record.BitCount))));
        }
        Bitmap mask = MakeMonochromeBitmap(record.Width, record.Height);
        // Exactly the bitmaps' own byte counts are taken, so the memcpy calls below fill them
        // completely.
        const auto colorBits = rest.bytes(color.Bits().size());
        const auto maskBits = rest.bytes(mask.Bits().size());
        std::memcpy(color.Bits().data(), colorBits.data(), colorBits.size());
        std::memcpy(mask.Bits().data(), maskBits.data(), maskBits.size());
        record.ColorBitmap = std::move(color);
        record.MaskBitmap = std::move(mask);
    } catch (const EInvalidGraphic&) {
        Fail(kAllocationFailed);
    }
}

} // namespace

TKIcon::TKIcon() = default;

void TKIcon::SetRequestedSize(int32_t width, int32_t height)
{
    // Only a real change recomputes and notifies, since Update may then pick another image.
    if (width != requestedWidth_ || height != requestedHeight_) {
        requestedWidth_ = width;
        requestedHeight_ = height;
        Changed();
    }
}

// The module's icon groups are counted in directory order, each name once
// (a group in several languages is one group); the group's entries name its
// images by identifier.
void TKIcon::LoadFromModule(const std::filesystem::path& fileName, int32_t index)
{
    // Kept optional so that Load can run inside the try block while its result stays usable
    // afterwards.
    std::optional<pe::ResourceImage> module;
    try {
        module.emplace(pe::ResourceImage::Load(fileName));
    } catch (const EOSError&) {
        Fail(kNoIconResources);
    }
    const auto& entries = module->Entries();
    std::vector<pe::ResourceId> groups;
    // Distinct group names in directory order. A name seen again, such as another language of the
    // same group, is not counted twice.
    for (const auto& e : entries)
        if (e.type == pe::ResourceId::Number(pe::RT_GROUP_ICON) &&
            std::find(groups.begin(), groups.end(), e.name) == groups.end())
            groups.push_back(e.name);
    // With no groups at all, any index reports the missing resources rather than a bad index.
    if (index < 0 || size_t(index) >= groups.size())
        Fail(groups.empty() ? kNoIconResources : kInvalidIndex);

    // The group directory names its images by identifier.
    const uint16_t groupType = isCursor_ ? pe::RT_GROUP_CURSOR : pe::RT_GROUP_ICON;
    const uint16_t imageType = isCursor_ ? pe::RT_CURSOR : pe::RT_ICON;
    // The first entry with that type and name is used.
    const pe::ResourceEntry* group = nullptr;
    for (const auto& e : entries)
        if (e.type == pe::ResourceId::Number(groupType) && e.name == groups[size_t(index)]) {
            group = &e;
            break;
        }
    if (!group)
        Fail(kInvalidResource);
    std::vector<TKIconData> records;
    try {
        ByteReader g(group->data);
        const TIconDirHeader directory = TIconDirHeader::Read(g);
        // Directory type 1 is refused for cursors and type 2 for icons; other type values pass.
        if ((directory.Type == 1 && isCursor_) || (directory.Type == 2 && !isCursor_))
            Fail(kInvalidResource);
        // Entries that name image bytes already taken (the same identifier
        // again, or images sharing their data) add nothing to draw: each
        // image is decoded once.
        std::set<std::pair<const uint8_t*, size_t>> taken;
        for (uint16_t i = 0; i < directory.Count; ++i) {
            // The entry layout read depends on isCursor_.
            const TIconGroupEntry entry = TIconGroupEntry::Read(g, isCursor_);
            const pe::ResourceEntry* image = nullptr;
            for (const auto& e : entries)
                if (e.type == pe::ResourceId::Number(imageType) &&
                    e.name == pe::ResourceId::Number(entry.Id)) {
                    image = &e;
                    break;
                }
            if (!image)
                Fail(kInvalidResource);
            // The key is the image's data pointer and length. A repeat adds no record at all, so
            // the record count can be smaller than directory.Count.
            if (!taken.emplace(image->data.data(), image->data.size()).second)
                continue;
            TKIconData& record = records.emplace_back();
            ByteReader data(image->data);
            record.Width = entry.Width;
            record.Height = entry.Height;
            // Cursor image data begins with two 16-bit hotspot values ahead of the DIB header.
            if (isCursor_) {
                record.HotspotX = data.u16le();
                record.HotspotY = data.u16le();
            }
            if (record.Width == 0 || record.Height == 0) {
                // An entry size of 0 stands for 256 pixels. Resetting the record also drops the
                // hotspot and BytesInRes, leaving no Header.
                record = TKIconData{}; // a 256-pixel entry stays a placeholder
                continue;
            }
            record.BytesInRes = static_cast<int32_t>(entry.BytesInRes);
            try {
                const DibHeader header = DibHeader::Read(data);
                record.BitCount = header.bitCount;
                // The declared size must match the size computed from the entry's dimensions and
                // the header's depth, e.g. 744 for 32x32 at 4 bits. The remaining bytes plus the
                // 40 header bytes already read must also cover that size.
                if (uint64_t(uint32_t(record.BytesInRes)) !=
                        ExpectedSize(record.Width, record.Height, record.BitCount) ||
                    data.remaining() + 40 < uint32_t(record.BytesInRes))
                    Fail(kInvalidFormat);
                MakeSections(record, header, data);
            } catch (const FormatError&) {
                Fail(kInvalidFormat);
            }
        }
    } catch (const FormatError&) {
        Fail(kInvalidResource);
    }
    // Replacing the images only here keeps the old ones after any failure above.
    iconData_ = std::move(records);
    Changed();
}

void TKIcon::LoadFromStream(std::span<const uint8_t> stream)
{
    ByteReader r(stream);
    std::vector<TKIconData> records;
    bool cursor = false;
    try {
        const TIconDirHeader directory = TIconDirHeader::Read(r);
        // Only type 2 counts as a cursor; every other type loads as an icon.
        cursor = directory.Type == 2;
        // All entries are read first, because the images follow the whole entry table.
        records.resize(directory.Count);
        // The entries' offsets are not followed: the images are read in sequence.
        for (TKIconData& record : records) {
            const TIconFileEntry entry = TIconFileEntry::Read(r);
            record.Width = entry.Width;
            record.Height = entry.Height;
            if (cursor)
                record.HotspotX = entry.Planes, record.HotspotY = entry.BitCount;
            record.BytesInRes = static_cast<int32_t>(entry.BytesInRes);
        }
        for (TKIconData& record : records) {
            const uint32_t size = uint32_t(record.BytesInRes);
            // A PNG-compressed image, or an icon entry of 256 pixels, is kept
            // as a placeholder, as it is when read from a module.
            if (IsPng(r.data().subspan(r.position())) ||
                (!cursor && (record.Width == 0 || record.Height == 0))) {
                r.skip(size);
                const int32_t x = record.HotspotX, y = record.HotspotY;
                record = TKIconData{};
                record.HotspotX = x, record.HotspotY = y;
                continue;
            }
            const DibHeader header = DibHeader::Read(r);
            record.BitCount = header.bitCount;
            if (cursor) {
                record.Width = header.width;
                // A cursor entry's own size fields are overwritten with the header's width and
                // half its stored height.
                record.Height = header.height / 2;
            }
            // For icons the entry's byte fields give the dimensions here, so 1 to 255 pixels.
            if (uint64_t(size) != ExpectedSize(record.Width, record.Height, record.BitCount))
                Fail(kInvalidFormat);
            MakeSections(record, header, r);
        }
    } catch (const FormatError&) {
        Fail(kInvalidFormat);
    }
    // The cursor flag changes only after the whole stream has parsed.
    isCursor_ = cursor;
    iconData_ = std::move(records);
    Changed();
}

void TKIcon::SaveToStream(std::vector<uint8_t>& stream) const
{
    // Without images nothing is appended, not even a directory header.
    if (!iconData_)
        return;
    std::vector<const TKIconData*> written;
    // Records without a Header are placeholders and are not written, so saved indices can differ
    // from the loaded ones.
    for (const TKIconData& record : *iconData_)
        if (!record.Header.empty())
            written.push_back(&record);
    ByteWriter w;
    TIconDirHeader header;
    header.Type = isCursor_ ? 2 : 1;
    header.Count = static_cast<uint16_t>(written.size());
    header.Write(w);
    // Image data starts after the directory header and every entry.
    uint32_t offset =
        static_cast<uint32_t>(TIconDirHeader::kSize + TIconFileEntry::kSize * written.size());
    for (const TKIconData* record : written) {
        TIconFileEntry entry;
        entry.Width = static_cast<uint8_t>(record->Width);
        entry.Height = static_cast<uint8_t>(record->Height);
        // 8 bits gives 256, which the 8-bit field stores as 0.
        entry.ColorCount = static_cast<uint8_t>(ColorCount(record->BitCount));
        // Cursors store the hotspot in Planes and BitCount, mirroring LoadFromStream.
        entry.Planes = static_cast<uint16_t>(isCursor_ ? record->HotspotX : 1);
        entry.BitCount = static_cast<uint16_t>(isCursor_ ? record->HotspotY : record->BitCount);
        // Header with table, colour rows and mask rows: the same parts ExpectedSize counts.
        entry.BytesInRes = static_cast<uint32_t>(record->HeaderSize() + record->ColorBitsSize() +
                                                 record->MaskBitsSize());
        entry.ImageOffset = offset;
        entry.Write(w);
        // Offsets accumulate, so the images follow in entry order.
        offset += entry.BytesInRes;
    }
    for (const TKIconData* record : written) {
        const size_t at = w.size();
        w.bytes(record->Header);
        // The stored height counts colour and mask rows.
        w.patchU32(at + 8, static_cast<uint32_t>(record->Height * 2));
        w.bytes(record->ColorBitmap->Bits());
        w.bytes(record->MaskBitmap->Bits());
    }
    // Appended; existing stream content is kept.
    stream.insert(stream.end(), w.buffer().begin(), w.buffer().end());
}

void TKIcon::GetIconDimensions(int32_t index, int32_t& width, int32_t& height) const
{
    // Zeroed first so that out-of-range indices report 0 by 0.
    width = height = 0;
    if (index < 0 || index >= IconCount())
        return;
    width = (*iconData_)[size_t(index)].Width;
    height = (*iconData_)[size_t(index)].Height;
}

int32_t TKIcon::IconWidth(int32_t index) const
{
    int32_t w, h;
    GetIconDimensions(index, w, h);
    return w;
}

int32_t TKIcon::IconHeight(int32_t index) const
{
    int32_t w, h;
    GetIconDimensions(index, w, h);
    return h;
}

void TKIcon::SetCurrentIndex(int32_t index)
{
    // With OptimalIcon and at least two images, the Update run by Changed replaces this choice
    // with its own.
    if (index < 0 || index >= IconCount() || index == currentIndex_)
        return;
    currentIndex_ = index;
    Changed();
}

int TKIcon::Width() const
{
    // With DisplayAll but no images, this falls back to the current image, which gives 0.
    if (displayAll_ && IconCount() > 0)
        return totalWidth_;
    return IconWidth(currentIndex_);
}

int TKIcon::Height() const
{
    if (displayAll_ && IconCount() > 0)
        return totalHeight_;
    return IconHeight(currentIndex_);
}

void TKIcon::SetWidth(int width)
{
    // Ignored while all images are shown, since the size is then the derived total.
    if (!displayAll_)
        SetIconDimensions(currentIndex_, width, IconHeight(currentIndex_));
}

void TKIcon::SetHeight(int height)
{
    if (!displayAll_)
        SetIconDimensions(currentIndex_, IconWidth(currentIndex_), height);
}

void TKIcon::SetIconDimensions(int32_t index, int32_t newWidth, int32_t newHeight)
{
    // Sizes below 1 and out-of-range indices are ignored.
    if (index < 0 || index >= IconCount() || newWidth < 1 || newHeight < 1)
        return;
    TKIconData& record = (*iconData_)[size_t(index)];
    if (record.Width == newWidth && record.Height == newHeight)
        return;
    // Placeholders have no bitmaps and keep their size, but Changed still runs.
    if (!record.Header.empty()) {
        try {
            const Bitmap& oldColor = *record.ColorBitmap;
            const Bitmap& oldMask = *record.MaskBitmap;
            Bitmap color(newWidth, newHeight, oldColor.Format());
            color.SetPalette(oldColor.GetPalette());
            Bitmap mask = MakeMonochromeBitmap(newWidth, newHeight);
            // The mask starts fully set, so uncovered area shows what lies below when drawn
            // masked.
            std::fill(mask.Bits().begin(), mask.Bits().end(), 0xFF);
            // For example, 32 to 48 pixels gives an offset of 8. Shrinking 32 to 16 gives -8, and
            // the pixels outside are skipped so the middle is kept.
            const int dx = resizeAlign_ == 1 ? (newWidth - record.Width) / 2 : 0;
            const int dy = resizeAlign_ == 1 ? (newHeight - record.Height) / 2 : 0;
            for (int y = 0; y < record.Height; ++y) {
                const int ty = y + dy;
                if (ty < 0 || ty >= newHeight)
                    continue;
                for (int x = 0; x < record.Width; ++x) {
                    const int tx = x + dx;
                    if (tx < 0 || tx >= newWidth)
                        continue;
                    color.SetRawPixel(tx, ty, oldColor.RawPixel(x, y));
                    mask.SetRawPixel(tx, ty, oldMask.RawPixel(x, y));
                }
            }
            // Edits a copy, so the record changes only after every step has succeeded.
            std::vector<uint8_t> header = record.Header;
            DibHeader h = DibHeader::Read(header);
            h.width = newWidth;
            h.height = newHeight;
            // The image size counts the colour rows only.
            h.sizeImage = static_cast<uint32_t>(color.Bits().size());
            h.WriteAt(header);
            record.Header = std::move(header);
            record.ColorBitmap = std::move(color);
            record.MaskBitmap = std::move(mask);
            record.Width = newWidth;
            record.Height = newHeight;
        } catch (const std::exception&) {
            Fail(kResizeFailed);
        }
    }
    Changed();
}

// Every setting but DisplayHorz, which stays the receiver's.
void TKIcon::CopySettings(const TKIcon& other)
{
    // Plain assignments with no Changed; Assign reloads and updates afterwards.
    resizeAlign_ = other.resizeAlign_;
    isCursor_ = other.isCursor_;
    displayAll_ = other.displayAll_;
    drawStyle_ = other.drawStyle_;
    optimalIcon_ = other.optimalIcon_;
    sizePenalty_ = other.sizePenalty_;
    requestedWidth_ = other.requestedWidth_;
    requestedHeight_ = other.requestedHeight_;
    spacing_ = other.spacing_;
    stretch_ = other.stretch_;
}

void TKIcon::Assign(const Graphic* source)
{
    const auto* other = dynamic_cast<const TKIcon*>(source);
    // A null source is accepted and just clears the icon.
    if (source && !other)
        RefuseAssign(source);
    Clear();
    if (other)
        CopySettings(*other);
    if (!other || other->Empty()) {
        Changed();
        return;
    }
    std::vector<uint8_t> stream;
    other->SaveToStream(stream);
    // The file-form round trip drops placeholders. The loaded cursor flag comes from the source's,
    // because SaveToStream wrote it as the type.
    LoadFromStream(stream);
    // Placeholders are not copied: the source's current image keeps its
    // place among the copied ones (none when it was a placeholder).
    int32_t index = -1;
    // Maps the index past dropped placeholders. Example: with the source images A, a placeholder
    // and B, and current index 2, the copy's index is 1.
    if (other->currentIndex_ >= 0 && other->currentIndex_ < other->IconCount() &&
        !other->IconData(other->currentIndex_).Header.empty()) {
        index = 0;
        for (int32_t i = 0; i < other->currentIndex_; ++i)
            if (!other->IconData(i).Header.empty())
                ++index;
    }
    // Set after the Update inside LoadFromStream, so it stands until the next Update.
    currentIndex_ = index;
}

void TKIcon::Update() const
{
    displayBits_ = 0;
    totalWidth_ = 0;
    totalHeight_ = 0;
    if (!iconData_) {
        currentIndex_ = -1;
        return;
    }
    // Update is const; it writes only the mutable derived members.
    displayBits_ = ScreenBitsPerPixel();
    const auto& data = *iconData_;
    for (size_t i = 0; i < data.size(); ++i) {
        // Spacing goes only between images. For example, widths 16, 32 and 48 with spacing 2 total
        // 100.
        const int32_t gap = i == 0 ? 0 : spacing_;
        if (displayAll_ && displayHorz_) {
            totalWidth_ += data[i].Width + gap;
            totalHeight_ = std::max(totalHeight_, data[i].Height);
        } else if (displayAll_) {
            totalHeight_ += data[i].Height + gap;
            totalWidth_ = std::max(totalWidth_, data[i].Width);
        } else {
            totalWidth_ = std::max(totalWidth_, data[i].Width);
            totalHeight_ = std::max(totalHeight_, data[i].Height);
        }
    }
    // With a single image, the clamp below applies instead.
    if (optimalIcon_ && data.size() >= 2) {
        // The deepest image the screen shows, and among those the one whose
        // size fits the request best: each pixel too small counts 1, each
        // pixel too large SizePenalty. Placeholders cannot be drawn and never
        // take part.
        int32_t best = -1;
        int32_t bestBits = 0;
        int64_t bestScore = INT32_MAX;
        for (size_t i = 0; i < data.size(); ++i) {
            const TKIconData& d = data[i];
            if (d.Header.empty())
                continue;
            // The first drawable image is the fallback, even when it is deeper than the screen,
            // and its depth is the starting floor.
            if (best < 0) {
                best = static_cast<int32_t>(i);
                bestBits = d.BitCount;
            }
            if (d.BitCount > displayBits_ || d.BitCount < bestBits)
                continue;
            bestBits = d.BitCount;
            auto term = [&](int32_t requested, int32_t actual) -> int64_t {
                const int64_t diff = int64_t(requested) - actual;
                // Example with 32x32 requested: a 16x16 image scores 16+16 = 32, while 48x48
                // scores 2*16*1000 = 32000 with the default penalty.
                return diff >= 0 ? diff : std::llround(double(-diff) * sizePenalty_);
            };
            const int64_t score = term(requestedWidth_, d.Width) + term(requestedHeight_, d.Height);
            // Ties go to the later image.
            if (score <= bestScore) {
                bestScore = score;
                best = static_cast<int32_t>(i);
            }
        }
        // Index 0 when no image is drawable.
        currentIndex_ = best >= 0 ? best : 0;
        return;
    }
    if (currentIndex_ < 0 || currentIndex_ >= static_cast<int32_t>(data.size()))
        currentIndex_ = 0;
}

void TKIcon::Clear()
{
    iconData_.reset();
    Update();
}

void TKIcon::Changed()
{
    // Derived values are refreshed before observers are told.
    Update();
    Graphic::Changed();
}

void TKIcon::Draw(Canvas& canvas, const Rect& rect) const
{
    if (!iconData_)
        return;
    int x = rect.left, y = rect.top;
    const int sizeW = rect.Width(), sizeH = rect.Height();
    if (!stretch_) {
        // Without stretching, the whole picture is centred in the rectangle; with stretching it
        // fills the rectangle from its corner.
        x += (sizeW - Width()) / 2;
        y += (sizeH - Height()) / 2;
    }
    try {
        if (!displayAll_) {
            // Update reads the screen depth again before the current image is drawn.
            if (canvas.BitsPerPixel() != displayBits_)
                Update();
            DrawImage(canvas, currentIndex_, x, y, sizeW, sizeH);
            return;
        }
        if (totalWidth_ <= 0 || totalHeight_ <= 0)
            return;
        for (int32_t i = 0; i < IconCount(); ++i) {
            const TKIconData& d = (*iconData_)[size_t(i)];
            // Each image gets its share of the rectangle. For example, width 32 of a total of 100
            // in a 200-pixel rectangle draws 64 pixels, and the spacing is scaled alike.
            DrawImage(canvas, i, x, y, static_cast<int>(int64_t(d.Width) * sizeW / totalWidth_),
                      static_cast<int>(int64_t(d.Height) * sizeH / totalHeight_));
            if (displayHorz_)
                x += static_cast<int>(int64_t(d.Width + spacing_) * sizeW / totalWidth_);
            else
                y += static_cast<int>(int64_t(d.Height + spacing_) * sizeH / totalHeight_);
        }
    } catch (const EInvalidGraphic&) {
        // Drawing failures of EInvalidGraphic become this message.
        Fail(kNoGdiObject);
    }
}

void TKIcon::DrawImage(Canvas& canvas, int32_t index, int x, int y, int width, int height) const
{
    if (index < 0 || index >= IconCount())
        return;
    const TKIconData& d = (*iconData_)[size_t(index)];
    // Placeholders draw nothing.
    if (d.Header.empty())
        return;
    const bool stretched = stretch_ && (width != d.Width || height != d.Height);
    // Without stretching, the image's own size wins over the space offered.
    if (!stretch_)
        width = d.Width, height = d.Height;
    if (width <= 0 || height <= 0)
        return;
    // Nearest-neighbour resizing, done only when the size actually differs.
    const Bitmap color = stretched ? ResizeNearest(*d.ColorBitmap, width, height) : *d.ColorBitmap;
    const Bitmap mask = stretched ? ResizeNearest(*d.MaskBitmap, width, height) : *d.MaskBitmap;
    // Neither mask nor alpha is applied.
    if (drawStyle_ == TKIconDrawStyle::ColorsOnly) {
        canvas.Draw(x, y, color);
        return;
    }
    const Rect area = Rect::FromSize(x, y, width, height);
    Bitmap work;
    if (AlphaUsed(color)) {
        // Each pixel over what the canvas shows, with its own alpha.
        work = canvas.CopyArea(area);
        Bitmap source = color;
        source.SetHasAlpha(true);
        Canvas(work).AlphaBlend({0, 0, width, height}, source);
    } else {
        // A 32-bit image without alpha (all 0) is opaque, like the others.
        Bitmap opaque = color;
        opaque.SetHasAlpha(false);
        work = opaque.ConvertTo(BitmapFormat::Bits32);
        work.SetHasAlpha(canvas.Target().HasAlpha());
    }
    // Set mask bits take the canvas pixel back, over the blend or the opaque copy; Unmasked skips
    // this step.
    if (drawStyle_ == TKIconDrawStyle::Masked) {
        const Bitmap under = canvas.CopyArea(area);
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
                if (mask.RawPixel(col, row))
                    work.SetRawPixel(col, row, under.RawPixel(col, row));
    }
    canvas.Draw(x, y, work);
}

void RegisterKIconPictureFormats()
{
    auto& registry = GraphicClassRegistry::Instance();
    // Both extensions map to TIcon.
    registry.Register("ico", "Icons", MakeGraphicClass<TIcon>());
    registry.Register("cur", "Cursors", MakeGraphicClass<TIcon>());
}

void UnregisterKIconPictureFormats()
{
    // Withdraws by class name, which covers both registrations.
    GraphicClassRegistry::Instance().UnregisterClass("TIcon");
}

} // namespace ludexa
