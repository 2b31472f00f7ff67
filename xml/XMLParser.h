#pragma once

// Reads XML documents into element trees. The reader does not check
// well-formedness: it builds what it can and never reports an error.

#include "platform/xml/XmlTokenizer.h"
#include "xml/XMLTag.h"

#include <deque>
#include <memory>
#include <string_view>

namespace ludexa {

class TXMLTagParser {
  public:
    TXMLTagParser() = default;
    TXMLTagParser(const TXMLTagParser&) = delete;
    TXMLTagParser& operator=(const TXMLTagParser&) = delete;

    // Reads the whole text (up to its first U+0000, where a zero-terminated
    // document ends) and appends every root element closed in it to the roots
    // waiting to be taken, in document order. A start tag named exactly
    // `emptyTagName` is closed at once, like an empty-element tag.
    void Parse(std::u16string_view text, std::u16string_view emptyTagName);

    // The first root not yet taken, now owned by the caller; none when there is none.
    std::unique_ptr<TXMLTag> TakeRoot();

  private:
    XmlTokenizer tokenizer_;
    XmlToken token_;
    // Roots not taken are destroyed with the reader.
    std::deque<std::unique_ptr<TXMLTag>> roots_;
};

} // namespace ludexa
