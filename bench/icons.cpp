// Box art and icon loading: decode and halftone-scale a 4000 x 3000 JPEG to
// 128 x 128 (next to a plain libjpeg decode of the same file), and load a
// 10-image icon file.
#include "icons/ExIcon.h"
#include "icons/KIcon.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Jpeg.h"
#include "platform/io/ByteReader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>
#include <vector>

namespace {

using namespace ludexa;

// A synthetic box art: gradients with some fine detail, quality 90.
const std::vector<uint8_t>& BoxArt()
{
    // Encoded into memory once, on first use, and shared by every benchmark here.
    static const std::vector<uint8_t> file = [] {
        const int w = 4000, h = 3000;
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        // libjpeg allocates the output buffer with malloc, so it is copied and then released with
        // std::free.
        jpeg_mem_dest(&c, &out, &size);
        c.image_width = w;
        c.image_height = h;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 90, TRUE);
        jpeg_start_compress(&c, TRUE);
        std::vector<uint8_t> row(size_t(w) * 3);
        while (c.next_scanline < c.image_height) {
            const int y = static_cast<int>(c.next_scanline);
            for (int x = 0; x < w; ++x) {
                row[3 * x] = static_cast<uint8_t>(x * 255 / w);
                row[3 * x + 1] = static_cast<uint8_t>(y * 255 / h);
                // The XOR of coarse x and y steps adds fine detail that a smooth gradient lacks.
                row[3 * x + 2] = static_cast<uint8_t>(((x / 7) ^ (y / 5)) & 0xFF);
            }
            JSAMPROW r = row.data();
            jpeg_write_scanlines(&c, &r, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        std::vector<uint8_t> bytes(out, out + size);
        std::free(out);
        return bytes;
    }();
    return file;
}

// A 4-bit, 8-bit or 32-bit icon image of the given size.
std::vector<uint8_t> Image(int size, int bits)
{
    ByteWriter w;
    // A 40-byte bitmap header whose height is doubled to cover the colour image and its AND mask;
    // one plane and the bit count follow, and the remaining 24 header bytes are zero.
    w.u32le(40), w.u32le(uint32_t(size)), w.u32le(uint32_t(2 * size));
    w.u16le(1), w.u16le(uint16_t(bits));
    w.zeros(24);
    // A palette of 2^bits four-byte entries comes only at 4 and 8 bits: 64 bytes or 1024 bytes.
    if (bits <= 8)
        w.zeros(size_t(4) << bits);
    // Rows are padded to 4 bytes: 16 pixels at 4 bits is 64 bits, (64 + 31) / 32 * 4 = 8 bytes per
    // row, 128 bytes in all.
    w.zeros(((size_t(size) * bits + 31) / 32) * 4 * size_t(size));
    // The 1-bit AND mask, with rows padded the same way: 16 pixels take 4 bytes per row.
    w.zeros(((size_t(size) + 31) / 32) * 4 * size_t(size));
    return w.take();
}

const std::vector<uint8_t>& TenImageIcon()
{
    static const std::vector<uint8_t> file = [] {
        const std::pair<int, int> images[10] = {{16, 4}, {16, 8},  {16, 32}, {24, 32}, {32, 4},
                                                {32, 8}, {32, 32}, {48, 8},  {48, 32}, {128, 32}};
        std::vector<std::vector<uint8_t>> data;
        for (auto [size, bits] : images)
            data.push_back(Image(size, bits));
        ByteWriter w;
        // Icon directory: reserved 0, type 1 (icon), 10 images.
        w.u16le(0), w.u16le(1), w.u16le(10);
        // Images start after the 6-byte header and ten 16-byte entries, at 166; each entry's
        // offset then advances by the size of the image before it.
        uint32_t offset = 6 + 16 * 10;
        for (size_t i = 0; i < 10; ++i) {
            // Width and height, colour count 0 and reserved 0; the largest size, 128, still fits
            // in a byte.
            w.u8(uint8_t(images[i].first)), w.u8(uint8_t(images[i].first)), w.u8(0), w.u8(0);
            w.u16le(1), w.u16le(uint16_t(images[i].second));
            w.u32le(uint32_t(data[i].size())), w.u32le(offset);
            offset += uint32_t(data[i].size());
        }
        for (const auto& d : data)
            w.bytes(d);
        return w.take();
    }();
    return file;
}

// Plain libjpeg, into one reused row (`state.range(0)` 0) or into a new
// buffer of the whole picture (1), which is what any decoder that keeps the
// picture must do.
void PlainLibjpegDecode(benchmark::State& state)
{
    const auto& file = BoxArt();
    const bool whole = state.range(0) == 1;
    for (auto _ : state) {
        // Declared inside the loop, so every iteration allocates afresh, as a decoder that keeps
        // the picture must.
        std::vector<uint8_t> row;
        jpeg_decompress_struct d;
        jpeg_error_mgr err;
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&d, TRUE);
        jpeg_start_decompress(&d);
        const size_t stride = size_t(d.output_width) * d.output_components;
        row.resize(whole ? stride * d.output_height : stride);
        while (d.output_scanline < d.output_height) {
            // For the whole picture, each scanline lands at its own row of the buffer; otherwise
            // every scanline overwrites the one row.
            JSAMPROW r = row.data() + (whole ? stride * d.output_scanline : 0);
            jpeg_read_scanlines(&d, &r, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(row.data());
    }
}
BENCHMARK(PlainLibjpegDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void DecodeJpegToBitmap(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeJpeg(BoxArt()));
}
BENCHMARK(DecodeJpegToBitmap)->Unit(benchmark::kMillisecond);

void HalftoneTo128(benchmark::State& state)
{
    // Decoded once, outside the loop, so only the scaling is timed.
    const Bitmap art = DecodeJpeg(BoxArt());
    for (auto _ : state)
        benchmark::DoNotOptimize(StretchBitmap(art, 128, 128, StretchMode::Halftone));
}
BENCHMARK(HalftoneTo128)->Unit(benchmark::kMillisecond);

void DecodeAndHalftoneTo128(benchmark::State& state)
{
    for (auto _ : state) {
        // Decoding is timed here too; compared with DecodeJpegToBitmap and HalftoneTo128, it shows
        // how the combined cost splits.
        const Bitmap art = DecodeJpeg(BoxArt());
        benchmark::DoNotOptimize(StretchBitmap(art, 128, 128, StretchMode::Halftone));
    }
}
BENCHMARK(DecodeAndHalftoneTo128)->Unit(benchmark::kMillisecond);

void LoadTenImageIconKIcon(benchmark::State& state)
{
    for (auto _ : state) {
        // A fresh icon on every iteration, so each load starts from an empty object.
        TKIcon icon;
        icon.LoadFromStream(TenImageIcon());
        benchmark::DoNotOptimize(icon.CurrentIndex());
    }
}
BENCHMARK(LoadTenImageIconKIcon)->Unit(benchmark::kMicrosecond);

void LoadTenImageIconTExIcon(benchmark::State& state)
{
    for (auto _ : state) {
        TExIcon icon;
        icon.LoadFromStream(TenImageIcon());
        benchmark::DoNotOptimize(icon.ImageCount());
    }
}
BENCHMARK(LoadTenImageIconTExIcon)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
