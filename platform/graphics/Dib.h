#pragma once

#include "platform/graphics/Bitmap.h"
#include "platform/io/ByteReader.h"

#include <cstdint>
#include <span>
#include <vector>

namespace ludexa {

// Compression codes of a bitmap information header.
inline constexpr uint32_t kBiRgb = 0;
inline constexpr uint32_t kBiRle8 = 1;
inline constexpr uint32_t kBiRle4 = 2;
inline constexpr uint32_t kBiBitFields = 3;

// BITMAPINFOHEADER (40 bytes, little-endian): size, width, height (negative
// for top-down rows), planes, bit count, compression, image size, horizontal
// and vertical resolution, colours used, colours important.
struct DibHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = kBiRgb;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;

    static constexpr size_t kSize = 40;
    // Reads the 40 bytes; raises FormatError when they are not there.
    static DibHeader Read(ByteReader& reader);
    static DibHeader Read(std::span<const uint8_t> bytes);
    void Write(ByteWriter& writer) const;
    void WriteAt(std::span<uint8_t> bytes) const; // at least 40 bytes
};

// A bitmap from an uncompressed DIB: the header, its colour table (blue,
// green, red, reserved quads) and its pixel rows. Bit counts 1, 4, 8, 16
// (compression 0, or 3 with `masks`), 24 and 32; the rows must all be there.
// Raises FormatError for anything else and EInvalidGraphic beyond the size caps.
Bitmap BitmapFromDib(const DibHeader& header, std::span<const uint8_t> colorTable,
                     std::span<const uint8_t> bits, const uint32_t* masks = nullptr);

// The header and colour table that describe a bitmap as a DIB.
DibHeader DibHeaderFor(const Bitmap& bitmap);
void WriteColorTable(ByteWriter& writer, const Palette& palette, size_t count);
Palette ReadColorTable(ByteReader& reader, size_t count, size_t entrySize = 4);

} // namespace ludexa
