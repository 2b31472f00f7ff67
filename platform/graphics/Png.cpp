#include "platform/graphics/Png.h"

#include "platform/errors/Errors.h"
#include "platform/io/ByteReader.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace ludexa {
namespace {

[[noreturn]] void Fail(png_image& image)
{
    const std::string reason = image.message;
    png_image_free(&image);
    throw EInvalidGraphic("PNG image is not valid: " + reason);
}

// The chunks after the 8-byte signature: a big-endian data length, a 4-byte
// type, the data and a CRC. libpng takes a length as a claim and may allocate
// it before finding the data missing, so every length is checked against the
// bytes that are there first. A file that simply stops is left to libpng.
void CheckChunkLengths(std::span<const uint8_t> file)
{
    constexpr size_t kSignature = 8, kFraming = 12;
    size_t at = kSignature;
    ByteReader r(file);
    while (at <= file.size() && file.size() - at >= kFraming) {
        r.seek(at);
        const uint32_t length = r.u32be();
        if (length > file.size() - at - kFraming)
            throw EInvalidGraphic("PNG image is not valid: a chunk of " + std::to_string(length) +
                                  " bytes runs past the end of the file");
        if (std::memcmp(&file[at + 4], "IEND", 4) == 0)
            return;
        at += kFraming + length;
    }
}

// Writes true-colour rows with the filter and compression level chosen for
// box art. Measured on bench/cli.cpp's 1024 x 1024 cover (ImageMagick's
// `convert` wrote 895,581 bytes): libpng's default, every filter at level 6,
// 904,157 bytes in 343 ms; Paeth at level 5 927,850 bytes in 91 ms; Paeth at
// level 3 973,858 bytes in 69 ms; Up at level 5 1,012,944 bytes in 87 ms; no
// filter 2.2 MB at any level. Paeth at level 5 stays in ImageMagick's size
// class at a quarter of the time. libpng reports errors by longjmp, so
// nothing here owns anything that a jump would skip.
bool WriteTrueColour(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height,
                     bool alpha, const uint8_t* first, ptrdiff_t stride)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_set_compression_level(png, 5);
    png_write_info(png, info);
    png_set_bgr(png);
    for (png_uint_32 y = 0; y < height; ++y)
        png_write_row(png, first + ptrdiff_t(y) * stride);
    png_write_end(png, info);
    return true;
}

void AppendPngBytes(png_structp png, png_bytep data, png_size_t size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void FlushNothing(png_structp) {}

// Bits that are BGR or BGRA rows `stride` bytes apart (bottom-up when negative).
std::vector<uint8_t> EncodeTrueColour(int width, int height, bool alpha, const uint8_t* bits,
                                      ptrdiff_t stride)
{
    std::vector<uint8_t> out;
    out.reserve(size_t(width) * height); // about what a photo compresses to
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw EInvalidGraphic("PNG image is not valid: out of memory");
    }
    png_set_write_fn(png, &out, AppendPngBytes, FlushNothing);
    const uint8_t* first = stride < 0 ? bits - ptrdiff_t(height - 1) * stride : bits;
    const bool written =
        WriteTrueColour(png, info, png_uint_32(width), png_uint_32(height), alpha, first, stride);
    png_destroy_write_struct(&png, &info);
    if (!written)
        throw EInvalidGraphic("PNG image is not valid: it could not be written");
    return out;
}

} // namespace

Bitmap DecodePng(std::span<const uint8_t> file)
{
    CheckChunkLengths(file);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        Fail(image);
    if (!BitmapSizeAllowed(image.width, image.height)) {
        png_image_free(&image);
        throw EInvalidGraphic("PNG image size " + std::to_string(image.width) + " x " +
                              std::to_string(image.height) + " is too large");
    }
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    Bitmap bitmap(static_cast<int>(image.width), static_cast<int>(image.height),
                  alpha ? BitmapFormat::Bits32 : BitmapFormat::Bits24);
    bitmap.SetHasAlpha(alpha);
    // A negative stride: the bottom row comes first, as the bitmap stores it.
    if (!png_image_finish_read(&image, nullptr, bitmap.Bits().data(),
                               -static_cast<png_int_32>(bitmap.Stride()), nullptr))
        Fail(image);
    return bitmap;
}

std::vector<uint8_t> EncodePng(const Bitmap& bitmap)
{
    if (bitmap.Empty())
        throw EInvalidGraphic("PNG image is not valid: an empty picture cannot be written");
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(bitmap.Width());
    image.height = static_cast<png_uint_32>(bitmap.Height());

    const int w = bitmap.Width(), h = bitmap.Height();
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> colormap;
    png_int_32 stride = 0;
    if (IsIndexed(bitmap.Format())) {
        const Palette& palette = bitmap.GetPalette();
        const size_t entries = palette.size() ? palette.size() : size_t(1) << bitmap.BitCount();
        for (size_t i = 0; i < entries; ++i) {
            const PaletteEntry e = i < palette.size() ? palette.entries[i] : PaletteEntry{};
            colormap.insert(colormap.end(), {e.blue, e.green, e.red});
        }
        image.format = PNG_FORMAT_BGR_COLORMAP;
        image.colormap_entries = static_cast<png_uint_32>(entries);
        pixels.resize(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels[size_t(y) * w + x] = static_cast<uint8_t>(
                    std::min<uint32_t>(bitmap.RawPixel(x, y), uint32_t(entries - 1)));
        stride = w;
    } else if (bitmap.Format() == BitmapFormat::Bits24) {
        image.format = PNG_FORMAT_BGR;
        stride = -static_cast<png_int_32>(bitmap.Stride());
    } else if (bitmap.Format() == BitmapFormat::Bits32 && bitmap.HasAlpha()) {
        image.format = PNG_FORMAT_BGRA;
        stride = -static_cast<png_int_32>(bitmap.Stride() / 4 * 4);
    } else {
        image.format = PNG_FORMAT_BGR;
        pixels.resize(size_t(w) * h * 3);
        std::vector<uint8_t> quads(size_t(w) * 4);
        for (int y = 0; y < h; ++y) {
            bitmap.ReadRow(y, 0, w, quads.data());
            for (int x = 0; x < w; ++x)
                std::memcpy(&pixels[(size_t(y) * w + x) * 3], &quads[size_t(x) * 4], 3);
        }
        stride = w * 3;
    }
    const void* buffer =
        pixels.empty() ? static_cast<const void*>(bitmap.Bits().data()) : pixels.data();
    if (colormap.empty())
        return EncodeTrueColour(w, h, image.format == PNG_FORMAT_BGRA,
                                static_cast<const uint8_t*>(buffer), stride);
    const void* map = colormap.data();
    // One pass into a buffer of the largest size the image can take (asking
    // libpng for the size first would compress the image twice).
    std::vector<uint8_t> out(static_cast<size_t>(PNG_IMAGE_PNG_SIZE_MAX(image)));
    png_alloc_size_t size = out.size();
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, buffer, stride, map)) {
        if (size <= out.size()) // a failure, not a buffer too small
            Fail(image);
        out.resize(static_cast<size_t>(size));
        image.warning_or_error = 0;
        if (!png_image_write_to_memory(&image, out.data(), &size, 0, buffer, stride, map))
            Fail(image);
    }
    out.resize(size);
    return out;
}

void PngGraphic::LoadFromStream(std::span<const uint8_t> stream)
{
    bitmap_ = DecodePng(stream);
    Changed();
}

void PngGraphic::SaveToStream(std::vector<uint8_t>& stream) const
{
    const auto bytes = EncodePng(bitmap_);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
}

} // namespace ludexa
