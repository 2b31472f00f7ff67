/*
 * Converts a Guid to and from the braced text form and the 16-byte binary form, and makes random
 * version-4 GUIDs. Parsing collects the 32 digit values and then packs the fields from them. The
 * binary form goes through ByteWriter and ByteReader, and NewGuid builds its GUID from random
 * bytes through GuidFromBytes.
 */
#include "platform/guid/Guid.h"

#include "platform/io/ByteReader.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace ludexa {

bool Guid::IsNull() const
{
    return *this == Guid{};
}

std::string GuidToString(const Guid& g)
{
    // 38 characters plus the terminating zero.
    char buf[39];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

std::optional<Guid> GuidFromString(std::string_view t)
{
    if (t.size() != 38 || t.front() != '{' || t.back() != '}')
        return std::nullopt;
    uint8_t digits[32];
    size_t n = 0;
    for (size_t i = 1; i < 37; ++i) {
        const char c = t[i];
        // Hyphens follow the 8, 4, 4 and 4 digit groups, e.g. "{12345678-" puts the first one at
        // index 9.
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (c != '-')
                return std::nullopt;
            continue;
        }
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            return std::nullopt;
        digits[n++] = static_cast<uint8_t>(v);
    }
    // Packs digits most significant first: digits 1, 2, 3, 4 give 0x1234.
    auto take = [&](size_t from, size_t count) {
        uint32_t v = 0;
        for (size_t i = 0; i < count; ++i)
            v = (v << 4) | digits[from + i];
        return v;
    };
    Guid g;
    g.Data1 = take(0, 8);
    g.Data2 = static_cast<uint16_t>(take(8, 4));
    g.Data3 = static_cast<uint16_t>(take(12, 4));
    // Data4 takes digits 16 to 31, two per byte, spanning the fourth group and the last twelve
    // digits.
    for (size_t i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<uint8_t>(take(16 + 2 * i, 2));
    return g;
}

Guid NewGuid()
{
    std::random_device rd;
    std::array<uint8_t, 16> b;
    // Each random_device call yields 32 bits, spread over four bytes low byte first, so four calls
    // fill all 16.
    for (size_t i = 0; i < b.size(); i += 4) {
        const uint32_t r = rd();
        for (size_t k = 0; k < 4; ++k)
            b[i + k] = static_cast<uint8_t>(r >> (8 * k));
    }
    Guid g = GuidFromBytes(b.data());
    // Sets the top nibble of Data3 to 4, so the third text group starts with 4.
    g.Data3 = static_cast<uint16_t>((g.Data3 & 0x0FFF) | 0x4000);
    // Sets the top two bits of Data4[0] to binary 10.
    g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);
    return g;
}

std::array<uint8_t, 16> GuidToBytes(const Guid& g)
{
    ByteWriter w;
    w.u32le(g.Data1);
    w.u16le(g.Data2);
    w.u16le(g.Data3);
    w.bytes(g.Data4);
    std::array<uint8_t, 16> b{};
    // The writer holds exactly 4 + 2 + 2 + 8 = 16 bytes.
    std::copy(w.buffer().begin(), w.buffer().end(), b.begin());
    return b;
}

Guid GuidFromBytes(const uint8_t* b)
{
    // The caller must supply at least 16 readable bytes; the reader knows no other size.
    ByteReader r(b, 16);
    Guid g;
    g.Data1 = r.u32le();
    g.Data2 = r.u16le();
    g.Data3 = r.u16le();
    const auto last = r.bytes(8);
    std::copy(last.begin(), last.end(), g.Data4.begin());
    return g;
}

} // namespace ludexa
