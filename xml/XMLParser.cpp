#include "xml/XMLParser.h"

namespace ludexa {

void TXMLTagParser::Parse(std::u16string_view text, std::u16string_view emptyTagName)
{
    text = text.substr(0, text.find(u'\0'));
    tokenizer_.Reset(text);

    // The root being built is owned here until it closes; when the text ends
    // first, it is destroyed with everything under it.
    std::unique_ptr<TXMLTag> openRoot;
    TXMLTag* current = nullptr;
    const auto closeTag = [&] {
        if (current->Parent()) {
            current = current->Parent();
            return;
        }
        roots_.push_back(std::move(openRoot));
        current = nullptr;
    };

    while (tokenizer_.Next(token_)) {
        switch (token_.kind) {
        case XmlTokenKind::StartTag:
        case XmlTokenKind::EmptyElementTag: {
            if (!token_.closed)
                break; // cut off by the end of the text
            std::u16string name(TrimBlanks(token_.name));
            if (current) {
                current = current->AddChild(std::move(name));
            } else {
                openRoot = std::make_unique<TXMLTag>(std::move(name));
                current = openRoot.get();
            }
            if (!token_.attributes.empty()) {
                std::vector<TXMLAttribute> entries;
                entries.reserve(token_.attributes.size());
                for (auto& attribute : token_.attributes)
                    entries.push_back({std::move(attribute.name), std::move(attribute.value)});
                current->SetAttributes(std::move(entries));
            }
            if (token_.kind == XmlTokenKind::EmptyElementTag || token_.name == emptyTagName)
                closeTag();
            break;
        }
        case XmlTokenKind::EndTag:
            // The end tag's name is not compared: it closes the innermost open
            // element. A cut-off end tag is skipped like a cut-off start tag, so
            // a truncated document never yields a partial root.
            if (current && token_.closed)
                closeTag();
            break;
        case XmlTokenKind::Text:
        case XmlTokenKind::CData:
            if (current && !TrimBlanks(token_.text).empty())
                current->AddText(std::move(token_.text));
            break;
        case XmlTokenKind::Declaration:
        case XmlTokenKind::Comment:
        case XmlTokenKind::ProcessingInstruction:
        case XmlTokenKind::DocumentType:
            break;
        }
    }
}

std::unique_ptr<TXMLTag> TXMLTagParser::TakeRoot()
{
    if (roots_.empty())
        return nullptr;
    std::unique_ptr<TXMLTag> root = std::move(roots_.front());
    roots_.pop_front();
    return root;
}

} // namespace ludexa
