#pragma once

namespace ludexa {

// Bits per pixel times colour planes of the screen pictures are shown on.
// There is no display device here: the window draws 32-bit bitmaps, so this
// answers 32 unless a test sets another depth.
int ScreenBitsPerPixel();
void SetScreenBitsPerPixelForTesting(int bits); // 0 restores 32

} // namespace ludexa
