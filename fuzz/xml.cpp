// Any bytes as GDF XML text, then the paths the program reads.
#include "xml/XMLParser.h"
#include "xml/XMLTag.h"

using namespace ludexa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Pairs of bytes combine low byte first into one unit each, and an odd last byte is dropped:
    // five bytes give two units, and 0x41 0x00 gives u'A'.
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    TXMLTagParser parser;
    parser.Parse(text, u"");
    // Takes roots until none is left, so every root parsed is queried by path and written back as
    // XML.
    while (auto root = parser.TakeRoot()) {
        root->GetPathValue(u"/GameDefinitionFile/GameDefinition/Name");
        root->SelectTags(u"/GameDefinitionFile/GameDefinition/Genres/Genre");
        root->GetXML(std::u16string_view(u"\r\n"), 0);
    }
    return 0;
}
