#pragma once

// Pictures of a module's first icon group for display: every image counts,
// PNG-compressed ones (the 256-pixel images of modern icons) included.

#include "platform/graphics/Bitmap.h"

#include <filesystem>
#include <optional>

namespace ludexa {

// The largest image of the module's first icon group as a 32-bit bitmap with
// alpha (at equal size the deeper one). None when the module cannot be read
// or has no icon group with a usable image.
std::optional<Bitmap> LargestModuleIconImage(const std::filesystem::path& module);

// The module's icon at size x size: the image that fits best, drawn at that
// size; when the group holds only PNG-compressed images, the largest of them
// scaled down. None when there is no usable image.
std::optional<Bitmap> ModuleIconBitmap(const std::filesystem::path& module, int size);

} // namespace ludexa
