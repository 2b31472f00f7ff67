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

#include <functional>
#include <random>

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
    [](const auto& info) { return ludexa::test::TestName(info.param.fixture); });

} // namespace
