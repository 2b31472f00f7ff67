#pragma once

// The pixel format of an icon or cursor image (and of the picture items that
// report one), with the numbers it has always had.

#include "platform/graphics/Bitmap.h"

#include <cstdint>

namespace ludexa {

enum class TPixelFormat : uint8_t {
    Device = 0, // device-dependent
    Bits1 = 1,
    Bits4 = 2,
    Bits8 = 3,
    Bits15 = 4,
    Bits16 = 5, // with bit fields
    Bits24 = 6,
    Bits32 = 7,
    Custom = 8,
};

int PixelFormatBits(TPixelFormat format);   // low 7 bits of the code only
int PixelFormatColors(TPixelFormat format); // 2, 16, 256 for 1, 4 and 8 bits, else 0

// The pixel format of a bitmap of this format.
TPixelFormat PixelFormatOf(BitmapFormat format);
// The bitmap format an image of this pixel format is rendered in;
// device-dependent and custom images take the screen's 32 bits.
BitmapFormat BitmapFormatOf(TPixelFormat format);

} // namespace ludexa
