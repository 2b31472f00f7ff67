/*
 * Keeps the reported screen depth in an atomic that starts at 32.
 */
#include "platform/graphics/Screen.h"

#include <atomic>

namespace ludexa {
namespace {
std::atomic<int> screenBits{32};
}

int ScreenBitsPerPixel()
{
    return screenBits.load();
}

void SetScreenBitsPerPixelForTesting(int bits)
{
    // Any non-positive depth, not only 0, falls back to 32.
    screenBits.store(bits > 0 ? bits : 32);
}

} // namespace ludexa
