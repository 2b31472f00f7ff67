/*
 * Splits a UTF-16 XML document into tokens, one per call, without building a tree. Reset sets the
 * document and its position. Each Next call chooses a reader by the markup prefix at pos_; the
 * reader fills the token and moves pos_ past what it consumed. References in text and attribute
 * values are decoded by AppendXmlDecoded, and an unknown reference keeps its "&" as it is.
 * Malformed or truncated markup never fails: the token's closed flag stays false and reading
 * resumes where the markup stopped.
 */
#include "platform/xml/XmlTokenizer.h"

#include "platform/text/Text.h"

namespace ludexa {
namespace {

constexpr size_t npos = std::u16string_view::npos;

bool IsSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

int DigitValue(char16_t c, bool hex)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (!hex)
        return -1;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// A character reference "&#DDD;" or "&#xHHH;" starting at text[at]. Appends
// its character and returns the reference's length, or 0 when it is not a
// well-formed reference to a Unicode scalar value other than U+0000.
size_t DecodeCharacterReference(std::u16string& out, std::u16string_view text, size_t at)
{
    // For example, "&#65;" reads digits 6 and 5, finds ";" at offset 4, and returns 5 after
    // appending "A". The input "&#x;" has no digits, and "&#65" has no ";", so both return 0.
    size_t i = at + 2; // past "&#"
    const bool hex = i < text.size() && text[i] == u'x';
    if (hex)
        ++i;
    const size_t firstDigit = i;
    char32_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i], hex);
        if (digit < 0)
            break;
        // Once past the largest code point the value is only checked, not grown.
        if (value <= 0x10FFFF)
            value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    }
    if (i == firstDigit || i >= text.size() || text[i] != u';')
        return 0;
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    AppendUtf16(out, value);
    return i + 1 - at;
}

size_t DecodeReference(std::u16string& out, std::u16string_view text, size_t at)
{
    if (at + 1 < text.size() && text[at + 1] == u'#')
        return DecodeCharacterReference(out, text, at);
    struct Entity {
        std::u16string_view name;
        char16_t character;
    };
    static constexpr Entity entities[] = {
        {u"amp;", u'&'}, {u"lt;", u'<'}, {u"gt;", u'>'}, {u"apos;", u'\''}, {u"quot;", u'"'},
    };
    // Each entity name includes its ";", so a match consumes it. The returned length adds the "&":
    // "&amp;" returns 5. Only these five names are known, so "&nbsp;" returns 0.
    const std::u16string_view rest = text.substr(at + 1);
    for (const Entity& e : entities) {
        if (rest.starts_with(e.name)) {
            out.push_back(e.character);
            return e.name.size() + 1;
        }
    }
    return 0;
}

} // namespace

// The decoded text is appended to out, not assigned. Runs between "&" signs are copied in one
// piece.
void AppendXmlDecoded(std::u16string& out, std::u16string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const size_t amp = text.find(u'&', i);
        if (amp == npos) {
            out.append(text.substr(i));
            return;
        }
        out.append(text.substr(i, amp - i));
        const size_t used = DecodeReference(out, text, amp);
        // Only the "&" is emitted, and scanning resumes right after it. The rest of the unknown
        // reference is then copied as plain text, so "&nbsp;" stays "&nbsp;".
        if (used == 0) {
            out.push_back(u'&');
            i = amp + 1;
        } else {
            i = amp + used;
        }
    }
}

void XmlTokenizer::Reset(std::u16string_view document)
{
    doc_ = document;
    pos_ = 0;
}

bool XmlTokenizer::StartsWith(std::u16string_view prefix) const
{
    return doc_.substr(pos_).starts_with(prefix);
}

bool XmlTokenizer::Next(XmlToken& token)
{
    if (pos_ >= doc_.size())
        return false;
    // Every field is reset because the readers append to text and attributes and set closed only
    // on success. Without this, values from the previous token would leak into the new one.
    token.name.clear();
    token.attributes.clear();
    token.text.clear();
    token.closed = false;

    // "<!--" and "<![CDATA[" must be tested before the general "<!". Otherwise comments and CDATA
    // sections would be read as document type declarations.
    if (doc_[pos_] != u'<')
        ReadText(token);
    else if (StartsWith(u"<!--"))
        ReadDelimited(token, XmlTokenKind::Comment, 4, u"-->");
    else if (StartsWith(u"<![CDATA["))
        ReadDelimited(token, XmlTokenKind::CData, 9, u"]]>");
    else if (StartsWith(u"<!"))
        ReadDocumentType(token);
    else if (StartsWith(u"<?"))
        ReadProcessingInstruction(token);
    else if (StartsWith(u"</"))
        ReadEndTag(token);
    else
        ReadStartTag(token);
    return true;
}

void XmlTokenizer::ReadText(XmlToken& token)
{
    // Every "<" opens markup, so text runs to the next one.
    size_t end = doc_.find(u'<', pos_);
    if (end == npos)
        end = doc_.size();
    token.kind = XmlTokenKind::Text;
    AppendXmlDecoded(token.text, doc_.substr(pos_, end - pos_));
    pos_ = end;
}

void XmlTokenizer::ReadDelimited(XmlToken& token, XmlTokenKind kind, size_t openLength,
                                 std::u16string_view close)
{
    const size_t start = pos_ + openLength;
    const size_t end = doc_.find(close, start);
    token.kind = kind;
    // A comment or CDATA section with no terminator takes the rest of the document as its text,
    // and closed stays false.
    if (end == npos) {
        token.text.assign(doc_.substr(start));
        pos_ = doc_.size();
        return;
    }
    token.text.assign(doc_.substr(start, end - start));
    token.closed = true;
    pos_ = end + close.size();
}

// "<?target content?>"; the target "xml" marks the XML declaration.
void XmlTokenizer::ReadProcessingInstruction(XmlToken& token)
{
    // The target ends at whitespace, "?" or ">". So in "<?xml version="1.0"?>" it is "xml", and
    // the token becomes a Declaration whose text is version="1.0".
    size_t i = pos_ + 2;
    while (i < doc_.size() && !IsSpace(doc_[i]) && doc_[i] != u'?' && doc_[i] != u'>')
        ++i;
    const std::u16string_view target = doc_.substr(pos_ + 2, i - pos_ - 2);
    // ReadDelimited sets the kind and assigns the text. For this reason, the name and the
    // Declaration kind are set only afterwards.
    ReadDelimited(token, XmlTokenKind::ProcessingInstruction, 2, u"?>");
    token.name.assign(target);
    if (target == u"xml")
        token.kind = XmlTokenKind::Declaration;
    // The content follows the target and its separating whitespace.
    const size_t skip = std::min(target.size(), token.text.size());
    token.text.erase(0, skip);
    size_t lead = 0;
    while (lead < token.text.size() && IsSpace(token.text[lead]))
        ++lead;
    token.text.erase(0, lead);
}

// "<!DOCTYPE name ... [internal subset]>" or another "<!...>" declaration. The
// ">" that ends it is the first one outside quoted literals, comments,
// processing instructions and the bracketed internal subset.
void XmlTokenizer::ReadDocumentType(XmlToken& token)
{
    token.kind = XmlTokenKind::DocumentType;
    size_t i = pos_ + 2;
    bool inSubset = false;
    while (i < doc_.size()) {
        const char16_t c = doc_[i];
        // Quoted literals are skipped whether or not the reader is inside the subset. An
        // unterminated quote consumes the rest of the document.
        if (c == u'"' || c == u'\'') {
            const size_t close = doc_.find(c, i + 1);
            i = close == npos ? doc_.size() : close + 1;
            continue;
        }
        const std::u16string_view rest = doc_.substr(i);
        if (inSubset && (rest.starts_with(u"<!--") || rest.starts_with(u"<?"))) {
            const bool comment = doc_[i + 1] == u'!';
            const size_t close = doc_.find(comment ? u"-->" : u"?>", i + 2);
            i = close == npos ? doc_.size() : close + (comment ? 3 : 2);
            continue;
        }
        // Brackets do not nest, so the first "]" ends the subset. In "<!DOCTYPE a [<!ENTITY x
        // '>'>]>", neither the quoted ">" nor the one that ends the ENTITY ends the token. The
        // token text excludes the leading "<!" and the final ">".
        if (c == u'[') {
            inSubset = true;
        } else if (c == u']') {
            inSubset = false;
        } else if (c == u'>' && !inSubset) {
            token.text.assign(doc_.substr(pos_ + 2, i - pos_ - 2));
            token.closed = true;
            pos_ = i + 1;
            return;
        }
        ++i;
    }
    token.text.assign(doc_.substr(pos_ + 2));
    pos_ = doc_.size();
}

void XmlTokenizer::ReadEndTag(XmlToken& token)
{
    token.kind = XmlTokenKind::EndTag;
    size_t i = pos_ + 2;
    while (i < doc_.size() && !IsSpace(doc_[i]) && doc_[i] != u'>')
        ++i;
    token.name.assign(doc_.substr(pos_ + 2, i - pos_ - 2));
    // A "<" before the ">" means the tag was cut off; the next markup starts there.
    const size_t stop = doc_.find_first_of(u"<>", i);
    // Anything between the name and ">" is ignored, so "</a b>" gives the name "a". When the tag
    // is cut off by "<", pos_ stays on that "<" for the next call.
    token.closed = stop != npos && doc_[stop] == u'>';
    pos_ = stop == npos ? doc_.size() : stop + (token.closed ? 1 : 0);
}

// "<name attr="value" attr='value' attr=value attr ...>" or ".../>".
void XmlTokenizer::ReadStartTag(XmlToken& token)
{
    token.kind = XmlTokenKind::StartTag;
    const size_t n = doc_.size();
    size_t i = pos_ + 1;
    // A "<" also ends the name. This lets "<a<b>" yield an unclosed tag "a", followed by a tag
    // "b".
    while (i < n && !IsSpace(doc_[i]) && doc_[i] != u'/' && doc_[i] != u'>' && doc_[i] != u'<')
        ++i;
    token.name.assign(doc_.substr(pos_ + 1, i - pos_ - 1));

    while (true) {
        while (i < n && IsSpace(doc_[i]))
            ++i;
        // Cut off by the end of the document, or by a "<" outside quotes,
        // which starts the next markup.
        if (i >= n || doc_[i] == u'<')
            break;
        if (doc_[i] == u'>') {
            token.closed = true;
            ++i;
            break;
        }
        if (doc_[i] == u'/') {
            if (i + 1 < n && doc_[i + 1] == u'>') {
                token.kind = XmlTokenKind::EmptyElementTag;
                token.closed = true;
                i += 2;
                break;
            }
            ++i; // a stray slash
            continue;
        }
        const size_t nameStart = i;
        while (i < n && !IsSpace(doc_[i]) && doc_[i] != u'=' && doc_[i] != u'>' &&
               doc_[i] != u'/' && doc_[i] != u'<')
            ++i;
        const std::u16string_view name = doc_.substr(nameStart, i - nameStart);
        while (i < n && IsSpace(doc_[i]))
            ++i;
        std::u16string_view value;
        // An attribute without "=" gets an empty value. For example, "<input disabled>" gives the
        // attribute disabled with an empty value.
        if (i < n && doc_[i] == u'=') {
            ++i;
            while (i < n && IsSpace(doc_[i]))
                ++i;
            // A quoted value runs to the matching quote only, so it may contain ">", "<" or the
            // other quote character. An unterminated quote takes the rest of the document.
            if (i < n && (doc_[i] == u'"' || doc_[i] == u'\'')) {
                const size_t close = doc_.find(doc_[i], i + 1);
                const size_t end = close == npos ? n : close;
                value = doc_.substr(i + 1, end - i - 1);
                i = close == npos ? n : close + 1;
            } else {
                // An unquoted value ends at whitespace, ">" or "/>".
                const size_t valueStart = i;
                while (i < n && !IsSpace(doc_[i]) && doc_[i] != u'>' && doc_[i] != u'<' &&
                       !(doc_[i] == u'/' && i + 1 < n && doc_[i + 1] == u'>'))
                    ++i;
                value = doc_.substr(valueStart, i - valueStart);
            }
        }
        // An attribute without a name cannot be written back; it is dropped.
        if (name.empty())
            continue;
        XmlAttribute& attribute = token.attributes.emplace_back();
        attribute.name.assign(name);
        // Only the value is decoded. The name is kept exactly as written.
        AppendXmlDecoded(attribute.value, value);
    }
    // When the tag is cut off, i is on the "<" or at the end of the document. The next token
    // therefore starts from there.
    pos_ = i;
}

} // namespace ludexa
