// Any bytes as an icon file and as a picture of each decoded kind.
#include "icons/ExIcon.h"
#include "icons/KIcon.h"
#include "platform/graphics/Bmp.h"
#include "platform/graphics/Gif.h"
#include "platform/graphics/Jpeg.h"
#include "platform/graphics/Png.h"

#include <exception>

using namespace ludexa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    // Swallows std::exception from one decoder so that a rejected input still goes on to the next
    // one.
    auto attempt = [](auto&& decode) {
        try {
            decode();
        } catch (const std::exception&) {
        }
    };
    // The same bytes go first to both icon classes, then to each picture decoder; every result is
    // discarded.
    attempt([&] {
        TExIcon icon;
        icon.LoadFromStream(bytes);
    });
    attempt([&] {
        TKIcon icon;
        icon.LoadFromStream(bytes);
    });
    // Each decoder sees the whole input, whatever kind it really is, so a decoder also meets bytes
    // of the other formats.
    attempt([&] { ludexa::DecodeBmp(bytes); });
    attempt([&] { ludexa::DecodePng(bytes); });
    attempt([&] { ludexa::DecodeJpeg(bytes); });
    attempt([&] { ludexa::DecodeGif(bytes); });
    return 0;
}
