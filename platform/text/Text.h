#pragma once

#include <string>
#include <string_view>

namespace ludexa {

// Appends a code point (at most U+10FFFF) as one UTF-16 unit or a surrogate pair.
void AppendUtf16(std::u16string& out, char32_t cp);

// UTF-8 (the 8-bit text of the program) to UTF-16. A malformed byte sequence
// becomes U+FFFD, as the system's converter does.
std::u16string Utf8ToUtf16(std::string_view text);

// UTF-16 to UTF-8. An unpaired surrogate becomes "?".
std::string Utf16ToUtf8(std::u16string_view text);

// Simple (one unit to one unit) upper-casing, as the system's CharUpper does for
// the Latin, Greek and Cyrillic letters; other units stay as they are.
char16_t UpperCaseUnit(char16_t unit);
std::u16string UpperCase(std::u16string_view text);

// Case-insensitive equality of two texts under the same upper-casing.
bool SameTextIgnoringCase(std::u16string_view a, std::u16string_view b);
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

// True when the text is non-empty and made of the characters "0" to "9" only.
bool IsAllDigits(std::string_view text);
bool IsAllDigits(std::u16string_view text);

} // namespace ludexa
