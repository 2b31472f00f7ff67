#include "platform/graphics/Jpeg.h"

#include "platform/errors/Errors.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace ludexa {
namespace {

constexpr int kMaxScans = 1000;

// An image of several scans (progressive ones among them) is decoded into a
// buffer of 128 bytes per 8 x 8 block of every component before the first row
// comes out. Its first scan codes every block in at least one bit, so a whole
// file holds at most 8 blocks per byte; twice that is allowed, more is a size
// claim the file cannot back (a cut-off download of such an image included).
constexpr uint64_t kMaxBlocksPerByte = 16;

// libjpeg reports errors through error_exit, which must not return: it jumps
// back to the setjmp of the step that called into the library. The steps
// below hold no C++ objects, so the jump skips no destructor.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void ErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void OutputMessage(j_common_ptr) {}

void Progress(j_common_ptr cinfo)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->is_decompressor && d->input_scan_number > kMaxScans) {
        auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "too many scans");
        std::longjmp(err->jump, 1);
    }
}

struct Decoder {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
    uint64_t bufferedBlocks; // blocks held at once by an image of several scans
};

bool ReadHeader(Decoder& d, const uint8_t* data, size_t size)
{
    if (setjmp(d.err.jump))
        return false;
    jpeg_create_decompress(&d.cinfo);
    d.cinfo.progress = &d.progress;
    jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d.cinfo, TRUE);
    const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
    d.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_calc_output_dimensions(&d.cinfo);
    if (jpeg_has_multiple_scans(&d.cinfo)) {
        for (int c = 0; c < d.cinfo.num_components; ++c)
            d.bufferedBlocks += uint64_t(d.cinfo.comp_info[c].width_in_blocks) *
                                d.cinfo.comp_info[c].height_in_blocks;
    }
    return true;
}

// Writes each scanline into `rows[y]`; CMYK lines go to `line` first.
bool Decompress(Decoder& d, uint8_t** rows, uint8_t* line)
{
    if (setjmp(d.err.jump))
        return false;
    jpeg_start_decompress(&d.cinfo);
    const bool cmyk = d.cinfo.out_color_space == JCS_CMYK;
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        uint8_t* target = rows[d.cinfo.output_scanline];
        JSAMPROW row = cmyk ? line : target;
        jpeg_read_scanlines(&d.cinfo, &row, 1);
        if (!cmyk)
            continue;
        // Adobe writes CMYK inverted: each byte is 255 - ink.
        for (JDIMENSION x = 0; x < d.cinfo.output_width; ++x) {
            const unsigned c = line[4 * x], m = line[4 * x + 1], y = line[4 * x + 2],
                           k = line[4 * x + 3];
            target[3 * x] = static_cast<uint8_t>(y * k / 255);
            target[3 * x + 1] = static_cast<uint8_t>(m * k / 255);
            target[3 * x + 2] = static_cast<uint8_t>(c * k / 255);
        }
    }
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

} // namespace

Bitmap DecodeJpeg(std::span<const uint8_t> file)
{
    Decoder d;
    std::memset(&d, 0, sizeof d);
    d.cinfo.err = jpeg_std_error(&d.err.pub);
    d.err.pub.error_exit = ErrorExit;
    d.err.pub.output_message = OutputMessage;
    d.progress.progress_monitor = Progress;
    struct Destroy {
        Decoder& d;
        ~Destroy() { jpeg_destroy_decompress(&d.cinfo); }
    } destroy{d};

    if (file.empty() || !ReadHeader(d, file.data(), file.size()))
        throw EInvalidGraphic(std::string("JPEG image is not valid: ") +
                              (file.empty() ? "no data" : d.err.message));
    const JDIMENSION width = d.cinfo.output_width, height = d.cinfo.output_height;
    if (!BitmapSizeAllowed(width, height))
        throw EInvalidGraphic("JPEG image size " + std::to_string(width) + " x " +
                              std::to_string(height) + " is too large");
    if (d.bufferedBlocks > kMaxBlocksPerByte * file.size())
        throw EInvalidGraphic("JPEG image is not valid: " + std::to_string(width) + " x " +
                              std::to_string(height) + " pixels in several scans need more than " +
                              std::to_string(file.size()) + " bytes");
    // Row padding is the only part libjpeg does not write.
    Bitmap bitmap(static_cast<int>(width), static_cast<int>(height), BitmapFormat::Bits24,
                  Bitmap::Uninitialized{});
    if (bitmap.Stride() != size_t(width) * 3)
        std::fill(bitmap.Bits().begin(), bitmap.Bits().end(), uint8_t(0));
    std::vector<uint8_t*> rows(height);
    for (JDIMENSION y = 0; y < height; ++y)
        rows[y] = bitmap.Row(static_cast<int>(y));
    std::vector<uint8_t> line(size_t(width) * 4);
    if (!Decompress(d, rows.data(), line.data()))
        throw EInvalidGraphic(std::string("JPEG image is not valid: ") + d.err.message);
    return bitmap;
}

} // namespace ludexa
