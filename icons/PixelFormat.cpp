/*
 * Translates between the icon pixel-format codes and the bitmap formats through one table of
 * pairs, searched linearly in either direction. Codes missing from the table, the device-dependent
 * and custom ones, give 0 bits, 0 colours and 32-bit storage. A bitmap format outside the table
 * maps back to Device.
 */
#include "icons/PixelFormat.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

namespace ludexa {

namespace {

// The pixel formats a bitmap can hold; device-dependent and custom have none.
constexpr std::pair<TPixelFormat, BitmapFormat> kBitmapFormats[] = {
    {TPixelFormat::Bits1, BitmapFormat::Bits1},   {TPixelFormat::Bits4, BitmapFormat::Bits4},
    {TPixelFormat::Bits8, BitmapFormat::Bits8},   {TPixelFormat::Bits15, BitmapFormat::Bits15},
    {TPixelFormat::Bits16, BitmapFormat::Bits16}, {TPixelFormat::Bits24, BitmapFormat::Bits24},
    {TPixelFormat::Bits32, BitmapFormat::Bits32},
};

std::optional<BitmapFormat> StoredAs(TPixelFormat format)
{
    const auto found = std::find_if(std::begin(kBitmapFormats), std::end(kBitmapFormats),
                                    [&](const auto& pair) { return pair.first == format; });
    if (found == std::end(kBitmapFormats))
        return std::nullopt;
    return found->second;
}

} // namespace

int PixelFormatBits(TPixelFormat format)
{
    // The top bit is cleared before the lookup, so a code with 0x80 set counts as its low seven
    // bits: 0x86 gives Bits24 and so 24. Bits15 reports 16, since StorageBits counts storage bits.
    const auto code = static_cast<TPixelFormat>(static_cast<uint8_t>(format) & 0x7F);
    const std::optional<BitmapFormat> stored = StoredAs(code);
    return stored ? StorageBits(*stored) : 0;
}

int PixelFormatColors(TPixelFormat format)
{
    const std::optional<BitmapFormat> stored = StoredAs(format);
    // Only indexed formats have a colour count: Bits8 gives 1 << 8 = 256, and 15 bits and up give
    // 0. The top bit is not masked here, so 0x83 gives 0.
    return stored && IsIndexed(*stored) ? 1 << StorageBits(*stored) : 0;
}

TPixelFormat PixelFormatOf(BitmapFormat format)
{
    const auto found = std::find_if(std::begin(kBitmapFormats), std::end(kBitmapFormats),
                                    [&](const auto& pair) { return pair.second == format; });
    return found == std::end(kBitmapFormats) ? TPixelFormat::Device : found->first;
}

BitmapFormat BitmapFormatOf(TPixelFormat format)
{
    // Device, Custom and any unknown code fall back to 32-bit storage.
    return StoredAs(format).value_or(BitmapFormat::Bits32);
}

} // namespace ludexa
