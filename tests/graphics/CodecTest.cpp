// BMP, PNG, JPEG and GIF reading and writing, on fixtures written by another
// program (tests/graphics/fixtures/make-fixtures.sh) and on bitmaps built here.
#include "platform/errors/Errors.h"
#include "platform/graphics/Bmp.h"
#include "platform/graphics/Dib.h"
#include "platform/graphics/Gif.h"
#include "platform/graphics/Jpeg.h"
#include "platform/graphics/Png.h"
#include "support/TestNames.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>

using namespace ludexa;
using ludexa::test::DataPath;
using ludexa::test::ReadBytes;

namespace {

// Reads a fixture file from the test data directory.
std::vector<uint8_t> Fixture(const std::string& name)
{
    return ReadBytes(DataPath("graphics/fixtures/" + name));
}

// Colours within `tolerance` per channel (lossy formats, reduced palettes).
::testing::AssertionResult Near(Color actual, Color expected, int tolerance)
{
    // The largest per-channel difference decides the result. Alpha is not compared.
    const int d = std::max({std::abs(RedOf(actual) - RedOf(expected)),
                            std::abs(GreenOf(actual) - GreenOf(expected)),
                            std::abs(BlueOf(actual) - BlueOf(expected))});
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    char buf[96];
    // Formats both colours as hex values for the failure message.
    std::snprintf(buf, sizeof buf, "colour %06X, expected %06X (off by %d)", unsigned(actual),
                  unsigned(expected), d);
    return ::testing::AssertionFailure() << buf;
}

// The fixture picture: a red-to-blue gradient (top to bottom), a white square
// at 8..23 and a black bar at 40..59 x 30..41, 64 x 48.
void ExpectFixtureContent(const Bitmap& b, int tolerance)
{
    ASSERT_EQ(b.Width(), 64);
    ASSERT_EQ(b.Height(), 48);
    // Only two probes are taken: (15,15) lies in the white square and (50,35) in the black bar.
    // Other parts of the picture are not checked here.
    EXPECT_TRUE(Near(b.GetPixel(15, 15), kWhite, tolerance));
    EXPECT_TRUE(Near(b.GetPixel(50, 35), kBlack, tolerance));
}

// Holds one fixture, the format and alpha flag the decoder must report, and the colour tolerance
// allowed for that depth, with reduced palettes allowed to drift further.
struct BmpCase {
    const char* file;
    BitmapFormat format;
    int tolerance;
    bool alpha;
};

class BmpFixtureTest : public ::testing::TestWithParam<BmpCase> {};

TEST_P(BmpFixtureTest, DecodesEveryDepth)
{
    const BmpCase& c = GetParam();
    const Bitmap b = DecodeBmp(Fixture(c.file));
    EXPECT_EQ(b.Format(), c.format);
    EXPECT_EQ(b.HasAlpha(), c.alpha);
    ExpectFixtureContent(b, c.tolerance);
    // A 1-bit picture holds only two colours, so the gradient is checked only for the other
    // depths.
    if (c.format != BitmapFormat::Bits1) {
        // Gradient: red at the top, blue at the bottom.
        EXPECT_GT(RedOf(b.GetPixel(2, 0)), 200);
        EXPECT_GT(BlueOf(b.GetPixel(2, 47)), 200);
    }
}

// Test names are made from the fixture file names.
INSTANTIATE_TEST_SUITE_P(Fixtures, BmpFixtureTest,
                         ::testing::Values(BmpCase{"bmp1.bmp", BitmapFormat::Bits1, 0, false},
                                           BmpCase{"bmp4.bmp", BitmapFormat::Bits4, 40, false},
                                           BmpCase{"bmp8.bmp", BitmapFormat::Bits8, 8, false},
                                           BmpCase{"bmp8rle.bmp", BitmapFormat::Bits8, 8, false},
                                           BmpCase{"bmp16.bmp", BitmapFormat::Bits16, 8, false},
                                           BmpCase{"bmp24.bmp", BitmapFormat::Bits24, 0, false},
                                           BmpCase{"bmp32.bmp", BitmapFormat::Bits32, 0, true}),
                         [](const auto& row) { return ludexa::test::TestName(row.param.file); });

TEST(Bmp, RleAndUncompressedFixturesDecodeToTheSamePixels)
{
    // Compares the buffer sizes first, then every pixel of the 64 x 48 picture.
    EXPECT_EQ(DecodeBmp(Fixture("bmp8rle.bmp")).Bits().size(),
              DecodeBmp(Fixture("bmp8.bmp")).Bits().size());
    const Bitmap rle = DecodeBmp(Fixture("bmp8rle.bmp"));
    const Bitmap raw = DecodeBmp(Fixture("bmp8.bmp"));
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(rle.GetPixel(x, y), raw.GetPixel(x, y)) << x << "," << y;
}

TEST(Bmp, Bits32AlphaFromVersion4Header)
{
    const Bitmap b = DecodeBmp(Fixture("bmp32.bmp"));
    // Row 0 of a 32-bit bitmap holds 4 bytes per pixel with alpha last, so these read the alpha of
    // pixel 5 in the left half and pixel 40 in the right half.
    EXPECT_EQ(b.Row(0)[4 * 5 + 3], 255);       // left half opaque
    EXPECT_NEAR(b.Row(0)[4 * 40 + 3], 128, 1); // right half half-transparent
}

// A 4 x 3 RLE bitmap built by hand: rows are bottom-up.
std::vector<uint8_t> RleFile(bool rle4, std::vector<uint8_t> stream)
{
    ByteWriter w;
    // RLE4 files carry 16 palette entries and RLE8 files 256.
    const size_t colors = rle4 ? 16 : 256;
    w.u8('B'), w.u8('M');
    // The file size and reserved fields are left at 0; only the pixel offset is filled in.
    w.u32le(0);
    w.u32le(0);
    // The pixel data starts after the 14-byte file header, a 40-byte DIB header and 4 bytes per
    // palette entry, which for RLE8 is 14+40+1024 = 1078.
    w.u32le(static_cast<uint32_t>(14 + 40 + 4 * colors));
    DibHeader h;
    h.width = 4;
    h.height = 3;
    h.bitCount = rle4 ? 4 : 8;
    h.compression = rle4 ? kBiRle4 : kBiRle8;
    h.Write(w);
    // Writes a grey ramp where entry i is (i,i,i,0), so the expected values are simply the raw
    // indices.
    for (size_t i = 0; i < colors; ++i)
        w.u8(static_cast<uint8_t>(i)), w.u8(static_cast<uint8_t>(i)), w.u8(static_cast<uint8_t>(i)),
            w.u8(0);
    // The encoded stream follows the palette directly.
    w.bytes(stream);
    return w.take();
}

struct RleCase {
    const char* name;
    bool rle4;
    // Holds the encoded pixel data, with the bitmap's bottom row first. A row decoded first from
    // the stream therefore appears last in rows.
    std::vector<uint8_t> stream;
    // Indices, top row first.
    std::vector<std::vector<uint32_t>> rows;
};

class RleTest : public ::testing::TestWithParam<RleCase> {};

TEST_P(RleTest, Decodes)
{
    const RleCase& c = GetParam();
    const Bitmap b = DecodeBmp(RleFile(c.rle4, c.stream));
    // RawPixel gives the palette index at a top-down y, which is compared with rows[y].
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(b.RawPixel(x, y), c.rows[size_t(y)][size_t(x)])
                << c.name << " at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RleTest,
    ::testing::Values(
        // Encoded runs and end of line; the missing top row stays 0.
        RleCase{"rle8 runs",
                false,
                {2, 7, 2, 9, 0, 0, 4, 5, 0, 1},
                {{0, 0, 0, 0}, {5, 5, 5, 5}, {7, 7, 9, 9}}},
        // A literal run of 3 is padded to a 16-bit boundary.
        RleCase{"rle8 literal",
                false,
                {0, 3, 1, 2, 3, 0, 1, 4, 0, 1},
                {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 3, 4}}},
        // Delta moves right 2 and up 1.
        RleCase{"rle8 delta",
                false,
                {0, 2, 2, 1, 2, 6, 0, 1},
                {{0, 0, 0, 0}, {0, 0, 6, 6}, {0, 0, 0, 0}}},
        // Runs alternate the two nibbles; a run past the width is cut.
        RleCase{"rle4 runs",
                true,
                {5, 0x12, 0, 0, 4, 0x33, 0, 1},
                {{0, 0, 0, 0}, {3, 3, 3, 3}, {1, 2, 1, 2}}},
        // A literal of 3 nibbles takes 2 bytes, already 16-bit aligned.
        RleCase{"rle4 literal",
                true,
                {0, 3, 0xAB, 0xC0, 0, 1},
                {{0, 0, 0, 0}, {0, 0, 0, 0}, {0xA, 0xB, 0xC, 0}}},
        // No end marker: what was decoded stays.
        RleCase{"rle8 unterminated", false, {4, 1}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}}}),
    ludexa::test::CaseName());

// Builds a 7 x 5 bitmap whose raw values differ from pixel to pixel, so a round trip that mixes up
// rows, columns or bit order is caught.
Bitmap Pattern(BitmapFormat format)
{
    Bitmap b(7, 5, format);
    if (IsIndexed(format)) {
        Palette p;
        // Uses a full palette of 2 to the power of the bit depth, each entry different, so every
        // stored index is valid and a reordered palette would be noticed.
        const int n = 1 << StorageBits(format);
        for (int i = 0; i < n; ++i)
            p.entries.push_back({uint8_t(i * 37), uint8_t(255 - i), uint8_t(i * 11), 0});
        b.SetPalette(p);
    }
    // Cuts the raw values to what the format stores: all 32 bits, 24 bits, the low 15 bits for
    // 16-bit storage, or an index below the palette size.
    const uint32_t valueMask = format == BitmapFormat::Bits32 ? 0xFFFFFFFFu
                               : StorageBits(format) >= 24    ? 0xFFFFFFu
                               : StorageBits(format) == 16    ? 0x7FFFu
                                                              : (1u << StorageBits(format)) - 1;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            b.SetRawPixel(x, y, (uint32_t(x * 2654435761u) ^ uint32_t(y * 40503u)) & valueMask);
    // Only the 32-bit pattern claims alpha, so only there does the fourth byte count as alpha.
    b.SetHasAlpha(format == BitmapFormat::Bits32);
    return b;
}

// Test names of the pixel formats, in the order of BitmapFormat.
std::string FormatName(const ::testing::TestParamInfo<BitmapFormat>& info)
{
    static constexpr const char* kNames[] = {"Bits1",  "Bits4",  "Bits8", "Bits15",
                                             "Bits16", "Bits24", "Bits32"};
    // Indexes by the enum's value, so this list must stay in the order of BitmapFormat.
    return kNames[static_cast<size_t>(info.param)];
}

class BmpRoundTrip : public ::testing::TestWithParam<BitmapFormat> {};

TEST_P(BmpRoundTrip, WriteThenReadKeepsEveryPixel)
{
    const Bitmap original = Pattern(GetParam());
    // Encoding then decoding must give back the format, palette and raw bytes unchanged.
    const Bitmap back = DecodeBmp(EncodeBmp(original));
    EXPECT_EQ(back.Format(), original.Format());
    EXPECT_EQ(back.GetPalette(), original.GetPalette());
    EXPECT_TRUE(std::equal(back.Bits().begin(), back.Bits().end(), original.Bits().begin(),
                           original.Bits().end()));
}

INSTANTIATE_TEST_SUITE_P(Formats, BmpRoundTrip,
                         ::testing::Values(BitmapFormat::Bits1, BitmapFormat::Bits4,
                                           BitmapFormat::Bits8, BitmapFormat::Bits15,
                                           BitmapFormat::Bits16, BitmapFormat::Bits24,
                                           BitmapFormat::Bits32),
                         FormatName);

// Describes a patch to the 8-bit fixture: the bytes written at an offset and the exact error text
// expected.
struct Corruption {
    const char* name;
    size_t offset;
    std::vector<uint8_t> bytes;
    const char* message;
};

// Copies the file and overwrites bytes at the offset. Using at() throws if a patch reaches past
// the end of the fixture instead of writing outside it.
std::vector<uint8_t> Corrupt(std::vector<uint8_t> file, const Corruption& c)
{
    for (size_t i = 0; i < c.bytes.size(); ++i)
        file.at(c.offset + i) = c.bytes[i];
    return file;
}

class BmpCorruptTest : public ::testing::TestWithParam<Corruption> {};

TEST_P(BmpCorruptTest, RaisesInvalidGraphic)
{
    // Applies each patch to the uncompressed 8-bit fixture. The decoder must then raise
    // EInvalidGraphic with exactly the listed text.
    const auto file = Corrupt(Fixture("bmp8.bmp"), GetParam());
    try {
        DecodeBmp(file);
        FAIL() << GetParam().name << " decoded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), GetParam().message) << GetParam().name;
    }
}

// Offsets follow the little-endian BMP layout: 14 is the header size, 18 the width, 22 the height,
// 28 the bit count and 30 the compression. Writing 0x00, 0x10 at 22 turns the height of 48 into
// 4096 rows, more than the file holds. 0xFF, 0xFF, 0xFF, 0x7F at 18 makes the width 2147483647,
// and 0, 0, 1, 0 at 22 makes the height 65536, both beyond the caps. Compression 2 is RLE4, which
// does not fit an 8-bit picture.
INSTANTIATE_TEST_SUITE_P(
    Rows, BmpCorruptTest,
    ::testing::Values(
        Corruption{"magic", 0, {'X'}, "Bitmap image is not valid"},
        Corruption{"header size", 14, {8, 0, 0, 0}, "Bitmap image is not valid"},
        Corruption{"bit count", 28, {7}, "Bitmap image is not valid"},
        Corruption{"compression", 30, {9}, "Bitmap image is not valid"},
        Corruption{"rows past the end", 22, {0x00, 0x10}, "Bitmap image is not valid"},
        Corruption{"rle with wrong depth", 30, {2}, "Bitmap image is not valid"},
        Corruption{
            "huge width", 18, {0xFF, 0xFF, 0xFF, 0x7F}, "Bitmap size 2147483647 x 48 is too large"},
        Corruption{
            "huge height", 22, {0x00, 0x00, 0x01, 0x00}, "Bitmap size 64 x 65536 is too large"}),
    ludexa::test::CaseName());

TEST(Bmp, TruncatedFilesNeverDecodeOutOfBounds)
{
    const auto file = Fixture("bmp4.bmp");
    // Tries prefixes of every seventh length, from the empty file up, and each one must be
    // refused.
    for (size_t n = 0; n < file.size(); n += 7) {
        std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<ptrdiff_t>(n));
        EXPECT_THROW(DecodeBmp(cut), EInvalidGraphic) << n;
    }
}

TEST(Png, DecodesAlpha)
{
    const Bitmap b = DecodePng(Fixture("alpha.png"));
    ASSERT_EQ(b.Format(), BitmapFormat::Bits32);
    EXPECT_TRUE(b.HasAlpha());
    ExpectFixtureContent(b, 0);
    // Pixel 10 of row 10 is opaque and pixel 40 is fully transparent.
    EXPECT_EQ(b.Row(10)[4 * 10 + 3], 255);
    EXPECT_EQ(b.Row(10)[4 * 40 + 3], 0);
}

class PngRoundTrip : public ::testing::TestWithParam<BitmapFormat> {};

TEST_P(PngRoundTrip, EncodeThenDecodeKeepsColours)
{
    const Bitmap original = Pattern(GetParam());
    const Bitmap back = DecodePng(EncodePng(original));
    EXPECT_EQ(back.HasAlpha(), original.HasAlpha());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            EXPECT_EQ(back.GetPixel(x, y), original.GetPixel(x, y)) << x << "," << y;
            if (original.HasAlpha()) {
                EXPECT_EQ(back.Row(y)[4 * x + 3], original.Row(y)[4 * x + 3]);
            }
        }
}

// There is no 15-bit case here. Colours, and for 32 bits also alpha, are compared instead of raw
// bytes.
INSTANTIATE_TEST_SUITE_P(Formats, PngRoundTrip,
                         ::testing::Values(BitmapFormat::Bits1, BitmapFormat::Bits4,
                                           BitmapFormat::Bits8, BitmapFormat::Bits16,
                                           BitmapFormat::Bits24, BitmapFormat::Bits32),
                         FormatName);

// Rewrites the IHDR chunk's width and height and fixes its CRC, so that only
// the size is wrong.
std::vector<uint8_t> PngWithSize(uint32_t width, uint32_t height)
{
    auto file = Fixture("alpha.png");
    // Writes v in big-endian order, as PNG stores its integers.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    // After the 8-byte signature come the IHDR length at 8..11 and its type at 12..15, so the
    // width sits at 16 and the height at 20.
    put(16, width);
    put(20, height);
    // The CRC covers the chunk type and its 13 data bytes, 17 bytes from offset 12, and is stored
    // at 29 right after them.
    put(29, static_cast<uint32_t>(crc32(0, file.data() + 12, 17)));
    return file;
}

TEST(Png, BadFilesRaiseInvalidGraphic)
{
    const auto good = Fixture("alpha.png");
    // Offset 1 breaks the signature, and zeroing two CRC bytes at 29 breaks the header check while
    // the header itself stays intact.
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"signature", Corrupt(good, {"", 1, {'X'}, ""})},
        {"header crc", Corrupt(good, {"", 29, {0, 0}, ""})},
        {"truncated data", std::vector<uint8_t>(good.begin(), good.begin() + 60)},
        {"empty", {}},
        {"beyond the caps", PngWithSize(40000, 40000)},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_THROW(DecodePng(bytes), EInvalidGraphic) << name;
    }
    // Decodes the same oversized file again, this time to check the exact message with both sides.
    try {
        DecodePng(PngWithSize(40000, 40000));
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "PNG image size 40000 x 40000 is too large");
    }
}

TEST(Png, FailedLoadLeavesTheGraphicAsItWas)
{
    PngGraphic png;
    // Loads a good file first, so the failed load has state to keep.
    png.LoadFromStream(Fixture("alpha.png"));
    const auto good = Fixture("alpha.png");
    const std::vector<uint8_t> bad(good.begin(), good.begin() + 80);
    // The 80 bytes are a truncated copy of the same file. After the throw, the width and alpha are
    // still those of the good picture.
    EXPECT_THROW(png.LoadFromStream(bad), EInvalidGraphic);
    EXPECT_EQ(png.Width(), 64);
    EXPECT_TRUE(png.HasAlpha());
}

TEST(Jpeg, DecodesToBits24)
{
    const Bitmap b = DecodeJpeg(Fixture("photo.jpg"));
    EXPECT_EQ(b.Format(), BitmapFormat::Bits24);
    // JPEG is lossy, hence the tolerance of 24.
    ExpectFixtureContent(b, 24);
}

TEST(Jpeg, BadFilesRaiseInvalidGraphic)
{
    const auto good = Fixture("photo.jpg");
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"not a jpeg", Corrupt(good, {"", 0, {0x00, 0x00}, ""})},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"empty", {}},
    };
    for (const auto& [name, bytes] : cases) {
        try {
            DecodeJpeg(bytes);
            ADD_FAILURE() << name << " decoded";
        } catch (const EInvalidGraphic& e) {
            // rfind at position 0 checks that the message starts with the prefix.
            EXPECT_EQ(std::string(e.what()).rfind("JPEG image is not valid: ", 0), 0u) << e.what();
        }
    }
}

TEST(Jpeg, TruncatedScanStillGivesAPicture)
{
    // libjpeg fills a cut-off scan with grey and warns; the picture loads.
    const auto good = Fixture("photo.jpg");
    // Drops the last 200 bytes of the file.
    const Bitmap b = DecodeJpeg(std::vector<uint8_t>(good.begin(), good.end() - 200));
    EXPECT_EQ(b.Width(), 64);
}

TEST(Gif, DecodesFirstFrameWithTransparency)
{
    const Bitmap b = DecodeGif(Fixture("gif89.gif"));
    ASSERT_EQ(b.Format(), BitmapFormat::Bits32);
    EXPECT_TRUE(b.HasAlpha());
    // Compares with a tolerance, as the colours come through a GIF palette.
    EXPECT_TRUE(Near(b.GetPixel(15, 15), kWhite, 8));
    EXPECT_EQ(b.Row(35)[4 * 50 + 3], 0); // black was made transparent
    // A pixel inside the white square stays opaque.
    EXPECT_EQ(b.Row(15)[4 * 15 + 3], 255);
}

TEST(Gif, BadFilesRaiseInvalidGraphic)
{
    const auto good = Fixture("gif89.gif");
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"signature", Corrupt(good, {"", 0, {'X'}, ""})},
        {"screen too wide", Corrupt(good, {"", 6, {0xFF, 0xFF}, ""})},
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 13)},
    };
    for (const auto& [name, bytes] : cases) {
        try {
            DecodeGif(bytes);
            ADD_FAILURE() << name << " decoded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(std::string(e.what()).rfind("GIF image is not valid: ", 0), 0u) << e.what();
        }
    }
}

} // namespace
