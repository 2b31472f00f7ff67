/*
 * Converts text between UTF-8 and UTF-16, upper-cases UTF-16 units one at a time, and compares
 * texts while ignoring case. Decoding UTF-8 builds each code point from the lead byte's payload
 * bits and its continuation bytes, then passes it to AppendUtf16. Encoding joins surrogate pairs
 * back into code points for AppendUtf8. Both comparison overloads map each unit through
 * UpperCaseUnit; the 8-bit one first tries an ASCII shortcut. No function keeps state.
 */
#include "platform/text/Text.h"

namespace ludexa {

void AppendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
        return;
    }
    // A supplementary code point minus 0x10000 is split into its high and low 10 bits. For
    // example, U+1F600 becomes 0xF600, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
    // 0xDE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

namespace {

// The byte count follows the code point's range: 1 byte below 0x80, 2 below 0x800, 3 below
// 0x10000, else 4. The callers pass single non-surrogate units or paired code points, so every
// value is at most U+10FFFF.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    // Reserving the byte count is always enough. One byte, two bytes or three bytes each yield one
    // unit, four bytes yield two units, and a rejected byte yields one U+FFFD.
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // Sequence length and the smallest code point it may encode (no overlong forms).
        size_t len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF leave len at 0, so they are rejected at once.
        // 0xC0 and 0xC1 could only start overlong two-byte forms.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2, cp = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3, cp = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4, cp = b & 0x07, min = 0x10000;
        }
        size_t used = 1;
        bool ok = len != 0;
        while (ok && used < len) {
            // The byte that fails here is not counted in used, so the next round decodes it
            // afresh. For example, E2 82 41 gives U+FFFD followed by "A".
            if (i + used >= n || (p[i + used] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (p[i + used] & 0x3F);
            ++used;
        }
        // These checks run only after the whole sequence is assembled. E0 80 80 assembles 0, which
        // is below the minimum of 0x800. F4 90 80 80 exceeds U+10FFFF. ED A0 80 gives the
        // surrogate 0xD800. Each of these becomes a single U+FFFD.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out.push_back(u'\uFFFD');
            i += used; // skip the lead byte and the continuation bytes it took
            continue;
        }
        AppendUtf16(out, cp);
        i += len;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The low unit
            // is consumed by the extra ++i.
            const char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            AppendUtf8(out, cp);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out.push_back('?');
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

// The ranges are tested in ascending order, so an earlier test shadows a later one. 0xF7 (the
// division sign) is excluded from the Latin-1 shift, and 0xB5 and 0xFF map outside Latin-1 to
// 0x39C and 0x178.
char16_t UpperCaseUnit(char16_t u)
{
    if (u >= u'a' && u <= u'z')
        return u - 0x20;
    if (u < 0xB5)
        return u;
    if (u == 0xB5)
        return 0x39C;
    if ((u >= 0xE0 && u <= 0xFE && u != 0xF7))
        return u - 0x20;
    if (u == 0xFF)
        return 0x178;
    // Latin Extended-A: pairs of capital (even) and small (odd) letters, with
    // the run 0x139..0x148 and 0x179..0x17E shifted by one.
    if (u >= 0x100 && u <= 0x17F) {
        // Examples: 0x101 maps to 0x100 (odd means small). 0x13A lies in the shifted run, so being
        // even it maps to 0x139. 0x138 and 0x149 have no capital and stay as they are.
        const bool oddRun = (u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E);
        if (u == 0x131)
            return u'I';
        if (u == 0x17F)
            return u'S';
        if (oddRun)
            return (u % 2 == 0) ? u - 1 : u;
        if (u == 0x138 || u == 0x149)
            return u;
        return (u % 2 == 1) ? u - 1 : u;
    }
    // Greek
    if (u >= 0x3B1 && u <= 0x3CB && u != 0x3C2)
        return u - 0x20;
    if (u == 0x3C2)
        return 0x3A3;
    if (u == 0x3AC)
        return 0x386;
    if (u >= 0x3AD && u <= 0x3AF)
        return u - 0x25;
    if (u == 0x3CC)
        return 0x38C;
    if (u == 0x3CD || u == 0x3CE)
        return u - 0x3F;
    // Cyrillic
    if (u >= 0x430 && u <= 0x44F)
        return u - 0x20;
    if (u >= 0x450 && u <= 0x45F)
        return u - 0x50;
    // Here even units are capitals and odd units are small letters. The exception is 0x4C1 to
    // 0x4CE, where the pairs are shifted by one, and 0x4CF pairs with 0x4C0. The signs 0x482 to
    // 0x489 are left alone.
    if (u >= 0x460 && u <= 0x4FF && u != 0x482 && !(u >= 0x483 && u <= 0x489)) {
        if (u >= 0x4C1 && u <= 0x4CE)
            return (u % 2 == 0) ? u - 1 : u;
        if (u == 0x4CF)
            return 0x4C0;
        return (u % 2 == 1) ? u - 1 : u;
    }
    // Fullwidth Latin
    if (u >= 0xFF41 && u <= 0xFF5A)
        return u - 0x20;
    return u;
}

std::u16string UpperCase(std::u16string_view text)
{
    std::u16string out(text);
    for (auto& u : out)
        u = UpperCaseUnit(u);
    return out;
}

bool SameTextIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperCaseUnit(a[i]) != UpperCaseUnit(b[i]))
            return false;
    return true;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b)
{
    // The shortcut settles only equal-length, all-ASCII pairs. Texts whose byte lengths differ
    // still reach the UTF-16 comparison, because they can still be equal: "ſ" (two bytes, 0x17F)
    // upper-cases to "S" and so matches "s".
    if (a.size() == b.size()) {
        bool ascii = true;
        for (size_t i = 0; i < a.size() && ascii; ++i) {
            const unsigned char x = a[i], y = b[i];
            if (x >= 0x80 || y >= 0x80) {
                ascii = false;
                break;
            }
            auto up = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 0x20 : c; };
            if (up(x) != up(y))
                return false;
        }
        if (ascii)
            return true;
    }
    return SameTextIgnoringCase(Utf8ToUtf16(a), Utf8ToUtf16(b));
}

bool IsAllDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool IsAllDigits(std::u16string_view text)
{
    if (text.empty())
        return false;
    for (char16_t c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

} // namespace ludexa
