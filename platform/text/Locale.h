#pragma once

namespace ludexa {

// The system's ANSI code page. Here 8-bit text is UTF-8, but the version
// resource still records the Windows code page a language would use.
inline constexpr int SystemAnsiCodePage = 1252;

// The default Windows ANSI code page of a language identifier's locale (0 for
// the Unicode-only locales), or -1 when the identifier names no locale.
int DefaultAnsiCodePageOfLanguage(int language);

} // namespace ludexa
