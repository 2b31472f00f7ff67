#include "platform/text/Locale.h"

namespace ludexa {

int DefaultAnsiCodePageOfLanguage(int language)
{
    // The primary language (low 10 bits) decides the code page for all but a
    // few languages whose sublanguages use different scripts.
    const int primary = language & 0x3FF;
    switch (language & 0xFFFF) {
    case 0x081A: // Serbian (Latin, Serbia and Montenegro)
    case 0x141A: // Bosnian (Latin)
    case 0x101A: // Croatian (Bosnia)
        return 1250;
    case 0x0C1A: // Serbian (Cyrillic)
    case 0x201A: // Bosnian (Cyrillic)
    case 0x0843: // Uzbek (Cyrillic)
    case 0x082C: // Azeri (Cyrillic)
        return 1251;
    default:
        break;
    }
    switch (primary) {
    case 0x00:
        return -1; // neutral: no locale of its own
    case 0x05:     // Czech
    case 0x0E:     // Hungarian
    case 0x15:     // Polish
    case 0x18:     // Romanian
    case 0x1A:     // Croatian
    case 0x1B:     // Slovak
    case 0x1C:     // Albanian
    case 0x24:     // Slovenian
        return 1250;
    case 0x02: // Bulgarian
    case 0x19: // Russian
    case 0x22: // Ukrainian
    case 0x23: // Belarusian
    case 0x2F: // Macedonian
    case 0x3F: // Kazakh
    case 0x40: // Kyrgyz
    case 0x44: // Tatar
    case 0x50: // Mongolian
        return 1251;
    case 0x08:
        return 1253; // Greek
    case 0x1F:       // Turkish
    case 0x2C:       // Azeri (Latin)
    case 0x43:       // Uzbek (Latin)
        return 1254;
    case 0x0D:
        return 1255; // Hebrew
    case 0x01:       // Arabic
    case 0x20:       // Urdu
    case 0x29:       // Persian
        return 1256;
    case 0x25: // Estonian
    case 0x26: // Latvian
    case 0x27: // Lithuanian
        return 1257;
    case 0x2A:
        return 1258; // Vietnamese
    case 0x1E:
        return 874; // Thai
    case 0x11:
        return 932; // Japanese
    case 0x04:
        return (language & 0xFFFF) == 0x0404 || (language & 0xFFFF) == 0x0C04 ||
                       (language & 0xFFFF) == 0x1404
                   ? 950
                   : 936; // Chinese: traditional or simplified
    case 0x12:
        return 949; // Korean
    case 0x39:      // Hindi and other Unicode-only locales
    case 0x45:
    case 0x46:
    case 0x47:
    case 0x48:
    case 0x49:
    case 0x4A:
    case 0x4B:
    case 0x4C:
    case 0x4D:
    case 0x4E:
    case 0x4F:
    case 0x57:
    case 0x37:
    case 0x2B:
        return 0;
    default:
        return 1252; // Western European and the rest
    }
}

} // namespace ludexa
