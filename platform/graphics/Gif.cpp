/*
 * Decodes the first image of a GIF held in memory, through giflib, onto a bitmap the size of the
 * logical screen. A MemoryInput cursor feeds giflib through ReadInput, and GifCloser closes the
 * handle on every exit, including the exceptions Fail throws. DecodeGif passes over extensions up
 * to the image descriptor, keeping the transparent index from a graphic control extension. It then
 * reads each image row in delivery order and writes the part that lies on the screen as blue,
 * green, red, alpha quads.
 */
#include "platform/graphics/Gif.h"

#include "platform/errors/Errors.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace ludexa {
namespace {

struct MemoryInput {
    std::span<const uint8_t> data;
    size_t pos = 0;
};

int ReadInput(GifFileType* gif, GifByteType* buffer, int length)
{
    auto* in = static_cast<MemoryInput*>(gif->UserData);
    // A negative length counts as 0, and reads stop at the end of the data. A short count is
    // returned rather than an error, leaving giflib to report the shortage.
    const size_t n = std::min(size_t(std::max(length, 0)), in->data.size() - in->pos);
    std::memcpy(buffer, in->data.data() + in->pos, n);
    in->pos += n;
    return static_cast<int>(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

[[noreturn]] void Fail(int code)
{
    // The fallback text covers a code for which GifErrorString gives no string.
    const char* reason = GifErrorString(code);
    throw EInvalidGraphic(std::string("GIF image is not valid: ") +
                          (reason ? reason : "unknown error"));
}

[[noreturn]] void Fail(const std::string& reason)
{
    throw EInvalidGraphic("GIF image is not valid: " + reason);
}

} // namespace

Bitmap DecodeGif(std::span<const uint8_t> file)
{
    MemoryInput input{file};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, ReadInput, &error));
    if (!gif)
        Fail(error);
    const int screenWidth = gif->SWidth, screenHeight = gif->SHeight;
    if (!BitmapSizeAllowed(screenWidth, screenHeight))
        Fail("screen size too large");

    // Records up to the first image: extensions (a graphic control extension
    // names the transparent index) and the image descriptor.
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR)
            Fail(gif->Error);
        if (type == TERMINATE_RECORD_TYPE)
            Fail("no image");
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR)
                Fail(gif->Error);
            // block[0] is the block length, bit 0 of block[1] is the transparent-colour flag, and
            // block[4] holds the transparent index.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1))
                transparent = block[4];
            // The remaining sub-blocks are read through to the end before the next record type can
            // be read.
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR)
                    Fail(gif->Error);
            }
            continue;
        }
        if (type == IMAGE_DESC_RECORD_TYPE)
            break;
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
        Fail(gif->Error);
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map)
        Fail("no colour table");
    if (desc.Width <= 0 || desc.Height <= 0 || !BitmapSizeAllowed(desc.Width, desc.Height))
        Fail("bad image size");

    const bool covers =
        desc.Left == 0 && desc.Top == 0 && desc.Width >= screenWidth && desc.Height >= screenHeight;
    // A frame that leaves part of the screen uncovered needs alpha, just as a transparent colour
    // does.
    const bool alpha = transparent >= 0 || !covers;
    Bitmap bitmap(screenWidth, screenHeight, alpha ? BitmapFormat::Bits32 : BitmapFormat::Bits24);
    bitmap.SetHasAlpha(alpha);

    // Interlaced images deliver rows in four passes.
    std::vector<int> order;
    if (desc.Interlace) {
        // Height 10, for example, gives rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = starts[pass]; y < desc.Height; y += steps[pass])
                order.push_back(y);
    } else {
        for (int y = 0; y < desc.Height; ++y)
            order.push_back(y);
    }
    std::vector<GifPixelType> line(size_t(desc.Width));
    std::vector<uint8_t> quads(size_t(desc.Width) * 4);
    for (int y : order) {
        // Every line is read, even one that falls off the screen, because giflib hands lines out
        // in sequence.
        if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR)
            Fail(gif->Error);
        const int sy = desc.Top + y;
        if (sy < 0 || sy >= screenHeight)
            continue;
        // Clips the image row to the screen's columns; quad 0 belongs to column x0.
        const int x0 = std::max(0, desc.Left);
        const int x1 = std::min(screenWidth, desc.Left + desc.Width);
        for (int sx = x0; sx < x1; ++sx) {
            const int index = line[size_t(sx - desc.Left)];
            uint8_t* q = &quads[size_t(sx - x0) * 4];
            // A transparent index and an index past the colour map both become all-zero quads.
            if (index == transparent || index >= map->ColorCount) {
                q[0] = q[1] = q[2] = q[3] = 0;
                continue;
            }
            const GifColorType& c = map->Colors[index];
            q[0] = c.Blue, q[1] = c.Green, q[2] = c.Red, q[3] = 255;
        }
        if (x1 > x0)
            bitmap.WriteRow(sy, x0, x1 - x0, quads.data());
    }
    return bitmap;
}

} // namespace ludexa
