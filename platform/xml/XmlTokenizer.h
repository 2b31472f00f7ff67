#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ludexa {

enum class XmlTokenKind {
    Declaration,           // <?xml ... ?>
    Comment,               // <!-- ... -->
    ProcessingInstruction, // <?target ... ?>
    DocumentType,          // <!DOCTYPE ...> and any other <!...> markup declaration
    StartTag,              // <name ...>
    EmptyElementTag,       // <name .../>
    EndTag,                // </name>
    Text,                  // character data between two pieces of markup
    CData,                 // <![CDATA[ ... ]]>
};

struct XmlAttribute {
    std::u16string name;
    std::u16string value;
};

// One piece of a document. The tokenizer refills the same token on every call,
// so its buffers are reused.
struct XmlToken {
    XmlTokenKind kind = XmlTokenKind::Text;
    // Tags: the characters after "<" (or "</") up to the first space, tab, CR,
    // LF, "/" or ">". Processing instructions: the target.
    std::u16string name;
    // Start and empty-element tags: attributes in document order, references
    // decoded, duplicates kept.
    std::vector<XmlAttribute> attributes;
    // Text: the characters as written with references decoded, whitespace kept.
    // CDATA: the characters between the markers, undecoded. Comments and
    // processing instructions: their content.
    std::u16string text;
    // Markup tokens: the token's last character is ">" (false when the end of
    // the document, or for tags a "<" outside quotes, cut it off).
    bool closed = false;
};

// A lenient XML tokenizer. It never fails: malformed markup becomes the
// nearest token kind, unknown or malformed references stay as written, and
// every call moves forward, so a document of n characters gives at most n
// tokens. Entity declarations of a document type are not expanded.
class XmlTokenizer {
  public:
    XmlTokenizer() = default;
    explicit XmlTokenizer(std::u16string_view document) { Reset(document); }

    // Starts over on a new document. The document must outlive the scan.
    void Reset(std::u16string_view document);

    // Fills `token` with the next token; false at the end of the document.
    bool Next(XmlToken& token);

  private:
    void ReadText(XmlToken& token);
    void ReadDelimited(XmlToken& token, XmlTokenKind kind, size_t openLength,
                       std::u16string_view close);
    void ReadProcessingInstruction(XmlToken& token);
    void ReadDocumentType(XmlToken& token);
    void ReadEndTag(XmlToken& token);
    void ReadStartTag(XmlToken& token);
    bool StartsWith(std::u16string_view prefix) const;

    std::u16string_view doc_;
    size_t pos_ = 0;
};

// Appends `text` to `out` with the predefined entity references and decimal and
// hexadecimal character references replaced by their characters. Anything
// else that begins with "&" is copied as written.
void AppendXmlDecoded(std::u16string& out, std::u16string_view text);

} // namespace ludexa
