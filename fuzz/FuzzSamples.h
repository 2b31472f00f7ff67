#pragma once

// Small well-formed inputs shared by the entry points and the seed generator.

#include "platform/graphics/Dib.h"
#include "platform/io/ByteReader.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace ludexa::fuzz {

// An icon image: info header (height doubled), colour table of 2^bits entries
// for indexed images, colour rows in a diagonal pattern, then mask rows.
inline std::vector<uint8_t> IconImage(int size, int bits)
{
    ByteWriter w;
    DibHeader h;
    h.width = size;
    h.height = 2 * size;
    h.bitCount = static_cast<uint16_t>(bits);
    h.Write(w);
    if (bits <= 8)
        for (uint32_t i = 0; i < (1u << bits); ++i)
            w.u32le(0x00102030u * (i + 1) & 0x00FFFFFF);
    const size_t colorRow = ((size_t(size) * bits + 31) / 32) * 4;
    const size_t maskRow = ((size_t(size) + 31) / 32) * 4;
    for (int y = 0; y < size; ++y)
        for (size_t x = 0; x < colorRow; ++x)
            w.u8(static_cast<uint8_t>(x * 7 + y * 13));
    for (int y = 0; y < size; ++y)
        for (size_t x = 0; x < maskRow; ++x)
            w.u8(y < 2 ? 0xFF : 0x00);
    return w.take();
}

// A group directory entry (14 bytes) for an image made by IconImage.
inline void GroupEntry(ByteWriter& w, int size, int bits, size_t bytes, uint16_t id)
{
    w.u8(static_cast<uint8_t>(size)), w.u8(static_cast<uint8_t>(size));
    w.u8(bits < 8 ? static_cast<uint8_t>(1u << bits) : 0), w.u8(0);
    w.u16le(1), w.u16le(static_cast<uint16_t>(bits));
    w.u32le(static_cast<uint32_t>(bytes)), w.u16le(id);
}

// A file of this process in the temporary folder, for readers that take a path.
inline const std::filesystem::path& ScratchFile(const std::string& name)
{
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("ludexa-fuzz-" + std::to_string(getpid()) + "-" + name);
    return path;
}

inline void WriteScratch(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Removes the scratch file when the process ends.
struct ScratchCleanup {
    std::filesystem::path path;
    ~ScratchCleanup()
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

} // namespace ludexa::fuzz
