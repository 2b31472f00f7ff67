// Every picture reader on damaged copies of good files: each either decodes
// or raises EInvalidGraphic; nothing else escapes and nothing reads outside
// its buffer (run under the sanitizer build to check the latter).
#include "platform/errors/Errors.h"
#include "platform/graphics/Bmp.h"
#include "platform/graphics/Gif.h"
#include "platform/graphics/Jpeg.h"
#include "platform/graphics/Png.h"
#include "support/TestNames.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>

#include <jpeglib.h>

using namespace ludexa;

namespace {

struct Reader {
    const char* fixture;
    std::function<Bitmap(std::span<const uint8_t>)> decode;
};

class HostileInputTest : public ::testing::TestWithParam<Reader> {};

TEST_P(HostileInputTest, DamagedFilesDecodeOrRaiseInvalidGraphic)
{
    const auto good =
        test::ReadBytes(test::DataPath(std::string("graphics/fixtures/") + GetParam().fixture));
    std::mt19937 random(4);
    int decoded = 0;
    for (int round = 0; round < 400; ++round) {
        auto bytes = good;
        // Overwrite a few bytes, mostly in the headers where sizes live.
        const int edits = 1 + int(random() % 4);
        for (int i = 0; i < edits; ++i) {
            const size_t limit = round % 2 ? bytes.size() : std::min<size_t>(bytes.size(), 128);
            bytes[random() % limit] = static_cast<uint8_t>(random());
        }
        if (round % 5 == 0)
            bytes.resize(random() % bytes.size());
        try {
            const Bitmap b = GetParam().decode(bytes);
            EXPECT_TRUE(BitmapSizeAllowed(b.Width(), b.Height()));
            ++decoded;
        } catch (const EInvalidGraphic&) {
        }
    }
    EXPECT_LT(decoded, 400);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, HostileInputTest,
    ::testing::Values(Reader{"bmp4.bmp", DecodeBmp}, Reader{"bmp8rle.bmp", DecodeBmp},
                      Reader{"bmp16.bmp", DecodeBmp}, Reader{"bmp1.bmp", DecodeBmp},
                      Reader{"alpha.png", DecodePng}, Reader{"photo.jpg", DecodeJpeg},
                      Reader{"gif89.gif", DecodeGif}),
    [](const auto& row) { return ludexa::test::TestName(row.param.fixture); });

} // namespace

namespace {

// Small files that claim far more than they hold (fuzz/corpus/make-forged.py):
// each reader refuses them before allocating for the claim.
struct Forgery {
    const char* file;
    std::function<Bitmap(std::span<const uint8_t>)> decode;
    const char* message; // part of the error's text
};

void PrintTo(const Forgery& forgery, std::ostream* out)
{
    *out << forgery.file;
}

class ForgedInputTest : public ::testing::TestWithParam<Forgery> {};

TEST_P(ForgedInputTest, IsRefusedWithItsError)
{
    const auto bytes =
        test::ReadBytes(test::DataPath(std::string("../fuzz/corpus/icon/") + GetParam().file));
    ASSERT_LT(bytes.size(), 1024u);
    try {
        GetParam().decode(bytes);
        ADD_FAILURE() << "decoded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Readers, ForgedInputTest,
    ::testing::Values(
        // A chunk length of 0x7FFFFFF0 in a file of 240 bytes.
        Forgery{"png-huge-chunk-length.png", DecodePng, "runs past the end of the file"},
        // 32768 x 2048 progressive pixels from 518 bytes.
        Forgery{"jpeg-progressive-huge.jpg", DecodeJpeg, "in several scans need more than 518"},
        // Width 0 in each kind of header.
        Forgery{"bmp-zero-width-info.bmp", DecodeBmp, "Bitmap image is not valid"},
        Forgery{"bmp-zero-width-core.bmp", DecodeBmp, "Bitmap image is not valid"},
        Forgery{"bmp-zero-width-v5.bmp", DecodeBmp, "Bitmap image is not valid"}),
    [](const ::testing::TestParamInfo<Forgery>& row) {
        std::string name;
        for (const char* c = row.param.file; *c && *c != '.'; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// A flat picture is the most compressible progressive JPEG there is; the cap
// on blocks per byte still lets it through.
TEST(ProgressiveJpeg, FlatPictureStillDecodes)
{
    constexpr int kSide = 1024;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = kSide;
    cinfo.image_height = kSide;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(kSide * 3, 200);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    const std::vector<uint8_t> file(out, out + size);
    std::free(out);

    const Bitmap b = DecodeJpeg(file);
    EXPECT_EQ(b.Width(), kSide);
    EXPECT_EQ(b.Height(), kSide);
}

} // namespace
