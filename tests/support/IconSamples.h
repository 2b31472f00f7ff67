#pragma once

// Icon images, icon files and modules with icon groups, built byte by byte
// with known pixels, for the icon tests.

#include "platform/graphics/Color.h"
#include "platform/graphics/Dib.h"
#include "platform/graphics/Png.h"
#include "platform/io/ByteReader.h"
#include "platform/io/File.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/pe/TemplateDll.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace ludexa::test {

// The colour of pixel (x, y) (top-down) in a sample image: palette index
// (x + y) mod colours for indexed images, a colour from x and y otherwise.
inline uint32_t SampleIndex(int x, int y, int bits)
{
    return uint32_t(x + y) % (1u << bits);
}
inline PaletteEntry SampleEntry(uint32_t i)
{
    return {uint8_t(16 * i + 5), uint8_t(255 - 3 * i), uint8_t(7 * i), 0};
}
inline Color SampleColor(int x, int y, int bits)
{
    if (bits <= 8) {
        const PaletteEntry e = SampleEntry(SampleIndex(x, y, bits));
        return MakeColor(e.red, e.green, e.blue);
    }
    return MakeColor(uint8_t(8 * x), uint8_t(8 * y), 200);
}
// 32-bit images: opaque on the left half, alpha 128 on the top right
// quarter, transparent below it.
inline uint8_t SampleAlpha(int x, int y, int width, int height)
{
    if (x < width / 2)
        return 255;
    return y < height / 2 ? 128 : 0;
}
// Images of 1 to 24 bits: the mask hides the two leftmost columns.
inline bool SampleMasked(int x, int y, int width, int height, int bits)
{
    return bits == 32 ? SampleAlpha(x, y, width, height) == 0 : x < 2;
}

// The bytes of an icon image: info header (height doubled, image size 0),
// colour table of 2^bits entries, colour rows, mask rows.
inline std::vector<uint8_t> IconImage(int width, int height, int bits)
{
    ByteWriter w;
    DibHeader h;
    h.width = width;
    h.height = 2 * height;
    h.bitCount = static_cast<uint16_t>(bits);
    h.Write(w);
    if (bits <= 8)
        for (uint32_t i = 0; i < (1u << bits); ++i) {
            const PaletteEntry e = SampleEntry(i);
            w.u8(e.blue), w.u8(e.green), w.u8(e.red), w.u8(0);
        }
    const size_t colorRow = ((size_t(width) * bits + 31) / 32) * 4;
    const size_t maskRow = ((size_t(width) + 31) / 32) * 4;
    for (int y = height - 1; y >= 0; --y) {
        std::vector<uint8_t> row(colorRow, 0);
        for (int x = 0; x < width; ++x) {
            const Color c = SampleColor(x, y, bits);
            switch (bits) {
            case 1:
                row[x / 8] |= uint8_t(SampleIndex(x, y, 1) << (7 - x % 8));
                break;
            case 4:
                row[x / 2] |= uint8_t(SampleIndex(x, y, 4) << (x % 2 ? 0 : 4));
                break;
            case 8:
                row[x] = uint8_t(SampleIndex(x, y, 8));
                break;
            case 16: {
                const uint16_t v =
                    uint16_t((RedOf(c) >> 3) << 10 | (GreenOf(c) >> 3) << 5 | BlueOf(c) >> 3);
                row[2 * x] = uint8_t(v), row[2 * x + 1] = uint8_t(v >> 8);
                break;
            }
            case 24:
                row[3 * x] = BlueOf(c), row[3 * x + 1] = GreenOf(c), row[3 * x + 2] = RedOf(c);
                break;
            case 32:
                row[4 * x] = BlueOf(c), row[4 * x + 1] = GreenOf(c), row[4 * x + 2] = RedOf(c);
                row[4 * x + 3] = SampleAlpha(x, y, width, height);
                break;
            }
        }
        w.bytes(row);
    }
    for (int y = height - 1; y >= 0; --y) {
        std::vector<uint8_t> row(maskRow, 0);
        for (int x = 0; x < width; ++x)
            if (SampleMasked(x, y, width, height, bits))
                row[x / 8] |= uint8_t(0x80 >> (x % 8));
        w.bytes(row);
    }
    return w.take();
}

// A 256 x 256 PNG as icon files hold them.
inline std::vector<uint8_t> PngImage256()
{
    Bitmap b(256, 256, BitmapFormat::Bits32);
    b.SetHasAlpha(true);
    b.Fill(MakeColor(1, 2, 3));
    return EncodePng(b);
}

struct FileEntry {
    std::vector<uint8_t> data;
    uint8_t width = 0;
    uint8_t height = 0;
    uint8_t colors = 0;
    uint16_t planesOrX = 1;
    uint16_t bitsOrY = 0;
};

// An icon entry as TExIcon writes it: colour count 2 or 16 for 1 and 4
// bits, 0 otherwise; bit count 0 for 1 and 4 bits.
inline FileEntry IconEntry(int width, int height, int bits)
{
    FileEntry e;
    e.data = IconImage(width, height, bits);
    e.width = uint8_t(width);
    e.height = uint8_t(height);
    e.colors = bits == 1 ? 2 : bits == 4 ? 16 : 0;
    e.bitsOrY = bits <= 4 ? 0 : uint16_t(bits);
    return e;
}

// The file form: header, 16-byte entries, images back to back.
inline std::vector<uint8_t> IconFile(const std::vector<FileEntry>& entries, uint16_t type = 1)
{
    ByteWriter w;
    w.u16le(0);
    w.u16le(type);
    w.u16le(uint16_t(entries.size()));
    uint32_t offset = uint32_t(6 + 16 * entries.size());
    for (const FileEntry& e : entries) {
        w.u8(e.width), w.u8(e.height), w.u8(e.colors), w.u8(0);
        w.u16le(e.planesOrX), w.u16le(e.bitsOrY);
        w.u32le(uint32_t(e.data.size()));
        w.u32le(offset);
        offset += uint32_t(e.data.size());
    }
    for (const FileEntry& e : entries)
        w.bytes(e.data);
    return w.take();
}

// The three-image sample: 16 x 16 4-bit, 32 x 32 8-bit, 48 x 48 32-bit.
inline std::vector<uint8_t> ThreeImageIcon()
{
    return IconFile({IconEntry(16, 16, 4), IconEntry(32, 32, 8), IconEntry(48, 48, 32)});
}

// A module image of one icon group. Each image is (width byte, height byte,
// data); images get identifiers from `firstId` on, in order.
struct GroupImage {
    uint8_t width;
    uint8_t height;
    uint16_t bits;
    std::vector<uint8_t> data;
};
inline std::vector<uint8_t> IconGroup(const std::vector<GroupImage>& images, uint16_t firstId)
{
    ByteWriter w;
    w.u16le(0), w.u16le(1), w.u16le(uint16_t(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const GroupImage& g = images[i];
        w.u8(g.width), w.u8(g.height), w.u8(0), w.u8(0);
        w.u16le(1), w.u16le(g.bits);
        w.u32le(uint32_t(g.data.size()));
        w.u16le(uint16_t(firstId + i));
    }
    return w.take();
}

inline void AddGroup(std::vector<pe::PendingResource>& resources, pe::ResourceId name,
                     const std::vector<GroupImage>& images, uint16_t firstId)
{
    for (size_t i = 0; i < images.size(); ++i)
        resources.push_back({pe::ResourceId::Number(3),
                             pe::ResourceId::Number(uint16_t(firstId + i)), 1033, images[i].data});
    resources.push_back(
        {pe::ResourceId::Number(14), std::move(name), 1033, IconGroup(images, firstId)});
}

inline void WriteModule(const std::filesystem::path& path,
                        const std::vector<pe::PendingResource>& resources)
{
    WriteFileAtomic(path, pe::ReplaceResources(pe::BuildTemplateDll(), resources));
}

// A game executable with a two-image icon group named 101 (16 x 16 4-bit and
// 32 x 32 8-bit), as a game's usually has.
inline void WriteGameExecutable(const std::filesystem::path& path)
{
    std::vector<pe::PendingResource> resources;
    AddGroup(resources, pe::ResourceId::Number(101),
             {{16, 16, 4, IconImage(16, 16, 4)}, {32, 32, 8, IconImage(32, 32, 8)}}, 1);
    WriteModule(path, resources);
}

} // namespace ludexa::test
