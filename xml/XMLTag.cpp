/*
 * Implements the element tree and its queries. TXMLTag owns its children, elements and TXMLCData
 * text nodes, in a TXMLNodeList, and keeps its attributes sorted by name so lookups use binary
 * search. It can also write itself out as indented text. Destruction, copying, text output and the
 * descendant search all run on explicit stacks rather than recursion, so the depth of the tree
 * does not limit them. TXPLite parses a small path language into TXPMatch steps, each a name plus
 * TXPPredicate conditions, and evaluates them step by step from a context element; GetPathValue
 * builds attribute or text extraction on top of that.
 */
#include "xml/XMLTag.h"

#include "platform/text/Text.h"

#include <algorithm>
#include <climits>

namespace ludexa {

namespace {

constexpr std::size_t npos = std::u16string_view::npos;

// Folds only A to Z; every other character, non-ASCII letters included, compares exactly.
char16_t AsciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
}

bool SameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return AsciiLower(x) == AsciiLower(y); });
}

// A naive scan, costing text length times pattern length; a pattern longer than the text gives
// npos, and an empty pattern gives 0.
std::size_t FindIgnoringAsciiCase(std::u16string_view text, std::u16string_view pattern)
{
    if (pattern.size() > text.size())
        return npos;
    for (std::size_t i = 0; i + pattern.size() <= text.size(); ++i) {
        if (SameIgnoringAsciiCase(text.substr(i, pattern.size()), pattern))
            return i;
    }
    return npos;
}

// Two spaces per level; zero or negative levels add nothing, which is how a level of -1 writes
// flat text.
void AppendIndent(std::u16string& out, int level)
{
    if (level > 0)
        out.append(static_cast<std::size_t>(level) * 2, u' ');
}

// A negative level stays -1, so flat output stays flat for every child; INT_MAX is kept as it is
// instead of overflowing.
int ChildLevel(int level)
{
    if (level < 0)
        return -1;
    return level == INT_MAX ? level : level + 1;
}

// Copies each run of plain characters in one append and replaces the special ones; e.g. for "a<b"
// it appends "a", then "&lt;", sets plain to 2, and the final append adds "b".
void AppendEscaped(std::u16string& out, std::u16string_view text, bool apostrophe, bool quote)
{
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::u16string_view reference;
        switch (text[i]) {
        case u'&':
            reference = u"&amp;";
            break;
        case u'<':
            reference = u"&lt;";
            break;
        case u'>':
            reference = u"&gt;";
            break;
        case u'\'':
            // An empty reference leaves the character as it is.
            reference = apostrophe ? u"&apos;" : u"";
            break;
        case u'"':
            reference = quote ? u"&quot;" : u"";
            break;
        default:
            break;
        }
        if (reference.empty())
            continue;
        out.append(text.substr(plain, i - plain));
        out.append(reference);
        plain = i + 1;
    }
    out.append(text.substr(plain));
}

// Text nodes named #CDATA, in any ASCII case, are treated as CDATA sections; all other text nodes
// are plain text.
bool IsCDataSection(const TXMLNode& node)
{
    return node.NodeType() == TXMLNode::CDataNode && SameIgnoringAsciiCase(node.Name(), u"#CDATA");
}

// Callers check IsTag first; the cast itself checks nothing.
const TXMLTag& AsTag(const TXMLNode& node)
{
    return static_cast<const TXMLTag&>(node);
}

TXMLTag* AsTag(const std::unique_ptr<TXMLNode>& node)
{
    return static_cast<TXMLTag*>(node.get());
}

// Comparator for lower_bound over attributes_, which are kept sorted by plain code-unit order of
// their names.
bool NameLess(const TXMLAttribute& entry, std::u16string_view name)
{
    return std::u16string_view(entry.name) < name;
}

} // namespace

// Treats every code unit up to U+0020, control characters included, as blank; a text that is all
// blank gives an empty view.
std::u16string_view TrimBlanks(std::u16string_view text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && text[first] <= u' ')
        ++first;
    while (last > first && text[last - 1] <= u' ')
        --last;
    return text.substr(first, last - first);
}

std::u16string XMLEscape(std::u16string_view text, bool escapeApostrophe, bool escapeQuote)
{
    std::u16string out;
    out.reserve(text.size());
    AppendEscaped(out, text, escapeApostrophe, escapeQuote);
    return out;
}

std::u16string RepeatString(std::u16string_view text, int count)
{
    std::u16string out;
    // A zero or negative count gives an empty string.
    if (count <= 0)
        return out;
    out.reserve(text.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        out.append(text);
    return out;
}

// ---- Nodes ----------------------------------------------------------------

std::u16string TXMLNode::GetXML(std::u16string_view, int) const
{
    // The base node's text form is empty.
    return {};
}

std::u16string TXMLNode::GetXML(std::string_view lineBreak, int level) const
{
    // The converted line break lives until the call returns, which is as long as the view needs
    // it.
    return GetXML(std::u16string_view(Utf8ToUtf16(lineBreak)), level);
}

// New text nodes are named #TEXT; SetText renames a node #CDATA when it is given a section.
TXMLCData::TXMLCData() : TXMLNode(CDataNode, u"#TEXT") {}

TXMLCData::TXMLCData(std::u16string text) : TXMLCData()
{
    SetText(std::move(text));
}

void TXMLCData::SetText(std::u16string text)
{
    static constexpr std::u16string_view open = u"<![CDATA[";
    static constexpr std::u16string_view close = u"]]>";
    // The first "<![CDATA[" (found ignoring ASCII case) and the first "]]>" left afterwards are
    // removed; e.g. "x<![CDATA[a]]>y" becomes "xay", named #CDATA. Text without the opening marker
    // keeps its current name.
    const std::size_t at = FindIgnoringAsciiCase(text, open);
    if (at != npos) {
        text.erase(at, open.size());
        const std::size_t end = text.find(close);
        if (end != npos)
            text.erase(end, close.size());
        SetName(u"#CDATA");
    }
    text_ = std::move(text);
}

std::u16string TXMLCData::GetXML(std::u16string_view lineBreak, int level) const
{
    std::u16string out;
    AppendXML(out, lineBreak, level);
    return out;
}

void TXMLCData::AppendXML(std::u16string& out, std::u16string_view lineBreak, int level) const
{
    if (Name() == u"#CDATA") {
        AppendIndent(out, level);
        out.append(u"<![CDATA[");
        // A "]]>" inside the data would end the section early; it is split
        // over two sections so that readers get the data back whole.
        std::u16string_view rest = text_;
        // E.g. the text "a]]>b" writes "<![CDATA[a]]", then "]]><![CDATA[", then ">b" and "]]>",
        // so the "]]>" is split across two sections.
        for (std::size_t end = rest.find(u"]]>"); end != npos; end = rest.find(u"]]>")) {
            out.append(rest.substr(0, end + 2));
            out.append(u"]]><![CDATA[");
            rest.remove_prefix(end + 2);
        }
        out.append(rest);
        out.append(u"]]>");
        return;
    }
    // Blank-only text is left out entirely; any other text is written with all five references and
    // ends with the line break.
    if (TrimBlanks(text_).empty())
        return;
    AppendIndent(out, level);
    AppendEscaped(out, text_, true, true);
    out.append(lineBreak);
}

TXMLNode* TXMLNodeList::Items(std::ptrdiff_t index) const
{
    // An out-of-range index, negative ones included, gives null instead of failing.
    if (index < 0 || index >= Count())
        return nullptr;
    return nodes_[static_cast<std::size_t>(index)].get();
}

TXMLNode* TXMLNodeList::Add(std::unique_ptr<TXMLNode> node)
{
    // The list takes ownership; the returned pointer stays valid as long as the node stays in the
    // list, even when the vector grows.
    nodes_.push_back(std::move(node));
    return nodes_.back().get();
}

TXMLTag* TXMLTagList::Tags(std::ptrdiff_t index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    // The pointers refer into a tree the list does not own, so they are valid only while that tree
    // is.
    return tags_[static_cast<std::size_t>(index)];
}

// ---- Elements -------------------------------------------------------------

TXMLTag::TXMLTag() : TXMLNode(TagNode, {}) {}

TXMLTag::TXMLTag(std::u16string name) : TXMLNode(TagNode, std::move(name)) {}

TXMLTag::TXMLTag(const TXMLTag* source) : TXMLTag()
{
    // A null source gives an empty element with no name.
    if (source)
        CopyFrom(*source);
}

TXMLTag::TXMLTag(std::u16string name, std::u16string text) : TXMLTag(std::move(name))
{
    AddText(std::move(text));
}

TXMLTag::~TXMLTag()
{
    // Each element is emptied before it is destroyed, so no destructor recurses.
    std::vector<std::unique_ptr<TXMLNode>> pending = std::move(children_.nodes_);
    while (!pending.empty()) {
        std::unique_ptr<TXMLNode> node = std::move(pending.back());
        pending.pop_back();
        // The node popped here is destroyed at the end of the iteration after its children have
        // been moved out, so its own destructor finds nothing to walk.
        if (node->IsTag()) {
            auto& below = static_cast<TXMLTag&>(*node).children_.nodes_;
            for (auto& child : below)
                pending.push_back(std::move(child));
            below.clear();
        }
    }
}

TXMLTag* TXMLTag::AddChild(std::u16string name)
{
    auto child = std::make_unique<TXMLTag>(std::move(name));
    // parent_ is the link that the parser's closeTag follows back up when an element closes.
    child->parent_ = this;
    return static_cast<TXMLTag*>(children_.Add(std::move(child)));
}

TXMLTag* TXMLTag::AddChildText(std::u16string name, std::u16string text)
{
    TXMLTag* child = AddChild(std::move(name));
    child->AddText(std::move(text));
    return child;
}

TXMLCData* TXMLTag::AddText(std::u16string text)
{
    // The text goes through TXMLCData's constructor, so CDATA markers in it are stripped and the
    // node is renamed.
    return static_cast<TXMLCData*>(children_.Add(std::make_unique<TXMLCData>(std::move(text))));
}

void TXMLTag::SetAttribute(std::u16string_view name, std::u16string value)
{
    // The sorted place of a new name is after every entry less than it.
    const auto at = std::lower_bound(attributes_.begin(), attributes_.end(), name, NameLess);
    // An existing name keeps its place and only its value changes.
    if (at != attributes_.end() && at->name == name) {
        at->value = std::move(value);
        return;
    }
    attributes_.insert(at, TXMLAttribute{std::u16string(name), std::move(value)});
}

void TXMLTag::SetAttributes(std::vector<TXMLAttribute> entries)
{
    // When attributes already exist, the entries are merged one at a time through SetAttribute.
    if (!attributes_.empty()) {
        for (auto& entry : entries)
            SetAttribute(entry.name, std::move(entry.value));
        return;
    }
    const auto byName = [](const TXMLAttribute& a, const TXMLAttribute& b) {
        return a.name < b.name;
    };
    // stable_sort keeps entries with the same name in their given order, and the merge relies on
    // that to keep the last value; e.g. [b=1, a=2, b=3] sorts to [a=2, b=1, b=3] and is reduced to
    // [a=2, b=3].
    std::stable_sort(entries.begin(), entries.end(), byName);
    // Of entries with one name the last set value wins, as with SetAttribute.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (kept > 0 && entries[kept - 1].name == entries[i].name)
            entries[kept - 1].value = std::move(entries[i].value);
        else if (kept != i)
            entries[kept++] = std::move(entries[i]);
        else
            ++kept;
    }
    entries.resize(kept);
    attributes_ = std::move(entries);
}

const std::u16string* TXMLTag::FindAttribute(std::u16string_view name) const
{
    // Binary search, which relies on attributes_ staying sorted by name.
    const auto at = std::lower_bound(attributes_.begin(), attributes_.end(), name, NameLess);
    if (at == attributes_.end() || at->name != name)
        return nullptr;
    return &at->value;
}

std::u16string TXMLTag::GetAttribute(std::u16string_view name) const
{
    const std::u16string* value = FindAttribute(name);
    // A missing attribute and an empty one both give empty text; FindAttribute tells the two
    // apart.
    return value ? *value : std::u16string();
}

void TXMLTag::CopyFrom(const TXMLTag& source)
{
    // The copy is made apart first: the source may lie inside this very tree,
    // and copying into it while reading it would never end.
    TXMLTag copy(source.Name());
    // Each pending pair links a source element to its copy; children that are neither elements nor
    // text nodes are not copied.
    std::vector<std::pair<const TXMLTag*, TXMLTag*>> pending{{&source, &copy}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        for (const auto& child : from->children_) {
            if (child->IsTag())
                pending.emplace_back(AsTag(child), to->AddChild(child->Name()));
            else if (child->NodeType() == CDataNode)
                to->AddText(static_cast<const TXMLCData&>(*child).Text());
        }
        to->SetAttributes(from->attributes_);
    }

    // The existing children of this element stay in place, and the copy's children are appended
    // after them; the attributes merge through SetAttributes.
    SetName(copy.Name());
    for (auto& child : copy.children_.nodes_) {
        if (child->IsTag())
            AsTag(child)->parent_ = this;
        children_.nodes_.push_back(std::move(child));
    }
    // After the moves, the copy's list holds null pointers; clearing it keeps the copy's
    // destructor from reaching them.
    copy.children_.nodes_.clear();
    SetAttributes(std::move(copy.attributes_));
}

// ---- Text form ------------------------------------------------------------

void TXMLTag::AppendStartTag(std::u16string& out, int level) const
{
    AppendIndent(out, level);
    out.push_back(u'<');
    out.append(Name());
    for (const auto& attribute : attributes_) {
        out.push_back(u' ');
        out.append(attribute.name);
        out.append(u"=\"");
        // Values are escaped with both kinds of quote because they sit inside double quotes; names
        // are written as stored.
        AppendEscaped(out, attribute.value, true, true);
        out.push_back(u'"');
    }
    // An element with no children closes itself as <name/>; GetXML then writes no end tag for it.
    out.append(children_.nodes_.empty() ? u"/>" : u">");
}

void TXMLTag::AppendEndTag(std::u16string& out, std::u16string_view lineBreak, int level) const
{
    const auto& nodes = children_.nodes_;
    // A single plain text child keeps the end tag on the same line, as in <a>text</a>; any other
    // content puts the end tag on its own indented line.
    const bool oneLine =
        nodes.size() == 1 && nodes[0]->NodeType() == CDataNode && !IsCDataSection(*nodes[0]);
    if (!oneLine) {
        out.append(lineBreak);
        AppendIndent(out, level);
    }
    out.append(u"</");
    out.append(Name());
    out.push_back(u'>');
}

namespace {

// About the length of the text form (references not counted), so that a large
// text is written into one buffer instead of being copied as it grows.
std::size_t EstimatedTextSize(const TXMLTag& root, std::size_t lineBreak, int level)
{
    // A negative level means flat output and is counted as depth zero.
    const bool flat = level < 0;
    std::size_t size = 0;
    std::vector<std::pair<const TXMLTag*, std::size_t>> stack{
        {&root, flat ? 0 : static_cast<std::size_t>(level)}};
    while (!stack.empty()) {
        const auto [tag, depth] = stack.back();
        stack.pop_back();
        // Name, indent and line break, counted for both tags, plus 5 for "<", ">", "</" and ">".
        size += 2 * (tag->Name().size() + depth * 2 + lineBreak) + 5;
        for (const auto& attribute : tag->Attributes())
            size += attribute.name.size() + attribute.value.size() + 4;
        for (const auto& child : tag->Children()) {
            if (child->IsTag())
                stack.emplace_back(&AsTag(*child), flat ? 0 : depth + 1);
            else if (child->NodeType() == TXMLNode::CDataNode)
                size += static_cast<const TXMLCData&>(*child).Text().size() + 12 + depth * 2 +
                        lineBreak;
        }
    }
    // One sixteenth extra as slack for references and split sections.
    return size + size / 16;
}

} // namespace

std::u16string TXMLTag::GetXML(std::u16string_view lineBreak, int level) const
{
    // Depth-first with an explicit stack of open elements, so any depth is safe.
    struct Open {
        const TXMLTag* tag;
        std::size_t next;
        int level;
    };
    std::u16string out;
    out.reserve(EstimatedTextSize(*this, lineBreak.size(), level));
    std::vector<Open> open;
    // The start tag uses the level as given; children are written one level deeper.
    AppendStartTag(out, level);
    if (!children_.nodes_.empty())
        open.push_back({this, 0, level});
    while (!open.empty()) {
        Open& top = open.back();
        const auto& nodes = top.tag->children_.nodes_;
        // Once every child is written, the element is closed and its parent's loop resumes.
        if (top.next == nodes.size()) {
            top.tag->AppendEndTag(out, lineBreak, top.level);
            open.pop_back();
            continue;
        }
        // next is advanced before any push, because a push can move the vector and leave top
        // dangling.
        const TXMLNode& child = *nodes[top.next++];
        const int childLevel = ChildLevel(top.level);
        if (child.IsTag()) {
            out.append(lineBreak);
            const TXMLTag& tag = AsTag(child);
            tag.AppendStartTag(out, childLevel);
            if (!tag.children_.nodes_.empty())
                open.push_back({&tag, 0, childLevel}); // `top` is not used after this
        } else if (child.NodeType() != CDataNode) {
            // Nodes that are neither elements nor text write their own form, flat.
            out.append(child.GetXML(std::u16string_view(), -1));
        } else if (IsCDataSection(child)) {
            // A CDATA section starts on its own indented line.
            out.append(lineBreak);
            static_cast<const TXMLCData&>(child).AppendXML(out, lineBreak, childLevel);
        } else {
            // Plain text is written inline, with no indent or line break, straight after the start
            // tag.
            static_cast<const TXMLCData&>(child).AppendXML(out, std::u16string_view(), -1);
        }
    }
    return out;
}

// ---- Queries --------------------------------------------------------------

namespace {

// Names compare exactly, case included.
void AppendChildTagsNamed(std::vector<TXMLTag*>& out, const TXMLTag& node, std::u16string_view name)
{
    for (const auto& child : node.Children()) {
        if (child->IsTag() && child->Name() == name)
            out.push_back(AsTag(child));
    }
}

void AppendChildTags(std::vector<TXMLTag*>& out, const TXMLTag& node)
{
    for (const auto& child : node.Children()) {
        if (child->IsTag())
            out.push_back(AsTag(child));
    }
}

// Pushes the element children of `node` not named `name` so that they pop in
// document order.
void PushOthers(std::vector<const TXMLTag*>& stack, const TXMLTag& node, std::u16string_view name)
{
    const TXMLNodeList& children = node.Children();
    // Walks backwards so that the first child ends up on top of the stack; children named name are
    // not pushed, so the search does not go below a match.
    for (std::ptrdiff_t i = children.Count(); i-- > 0;) {
        const TXMLNode* child = children.Items(i);
        if (child->IsTag() && child->Name() != name)
            stack.push_back(&AsTag(*child));
    }
}

// The first element named `name` below `start`, in the order of the full search.
TXMLTag* FirstFoundBelow(const TXMLTag& start, std::u16string_view name)
{
    // Checks one element's children at a time and stops at the first element that has a matching
    // child, returning that element's first match.
    std::vector<const TXMLTag*> stack{&start};
    std::vector<TXMLTag*> found;
    while (!stack.empty()) {
        const TXMLTag* node = stack.back();
        stack.pop_back();
        AppendChildTagsNamed(found, *node, name);
        if (!found.empty())
            return found.front();
        PushOthers(stack, *node, name);
    }
    return nullptr;
}

// The descendant search: the children named `name`, then, for each other child
// in order, the same search below it. Iterative, so any depth is safe.
void AppendFound(std::vector<TXMLTag*>& out, const TXMLTag& node, std::u16string_view name,
                 bool firstOnly)
{
    // Leading and trailing blanks in the name are ignored.
    name = TrimBlanks(name);
    const std::size_t base = out.size();
    AppendChildTagsNamed(out, node, name);
    // With firstOnly, every match directly under node is kept; only when there are none does each
    // child element add at most its own first find, so the result can hold more than one element.
    if (firstOnly) {
        if (out.size() > base)
            return;
        for (const auto& child : node.Children()) {
            if (!child->IsTag())
                continue;
            if (TXMLTag* first = FirstFoundBelow(*AsTag(child), name))
                out.push_back(first);
        }
        return;
    }
    // Without firstOnly, elements below a match are not searched, so a match nested inside another
    // match is not returned.
    std::vector<const TXMLTag*> stack;
    PushOthers(stack, node, name);
    while (!stack.empty()) {
        const TXMLTag* below = stack.back();
        stack.pop_back();
        AppendChildTagsNamed(out, *below, name);
        PushOthers(stack, *below, name);
    }
}

// Where a quoted part of a path that opens just before each position ends:
// the first quotation mark from there on that is not one of a doubled pair.
std::vector<std::size_t> QuoteEnds(std::u16string_view path)
{
    // Two extra slots let ends[j + 2] be read at the last position; e.g. for a"b""c"d, the quote
    // at 1 is closed at 6, because the pair at 3 and 4 counts as doubled.
    std::vector<std::size_t> ends(path.size() + 2, npos);
    for (std::size_t j = path.size(); j-- > 0;) {
        if (path[j] != u'"')
            ends[j] = ends[j + 1];
        else if (j + 1 < path.size() && path[j + 1] == u'"')
            ends[j] = ends[j + 2];
        else
            ends[j] = j;
    }
    return ends;
}

bool IsQuote(char16_t c)
{
    return c == u'"' || c == u'\'';
}

// Moves past a quoted part that opens at path[i]; past the opening character
// alone when it is never closed.
std::size_t SkipQuoted(const std::vector<std::size_t>& ends, std::size_t i)
{
    // The search starts one character past the opening one.
    const std::size_t close = ends[i + 1];
    return close == npos ? i + 1 : close + 1;
}

std::vector<std::size_t> QuoteEndsIfNeeded(std::u16string_view path)
{
    // A path with no quote characters skips building the table; SkipQuoted is then never reached.
    if (std::find_if(path.begin(), path.end(), IsQuote) == path.end())
        return {};
    return QuoteEnds(path);
}

// The "@" that names the attribute of a path's last step (outside quotes and
// brackets), or npos.
std::size_t AttributeSeparator(std::u16string_view path)
{
    const std::vector<std::size_t> ends = QuoteEndsIfNeeded(path);
    std::size_t at = npos;
    bool inBracket = false;
    // The last "@" outside quotes and brackets counts, and a later "/" clears it; "a/b@id" gives
    // 3, while "a@x/b" and "a[@x=1]" give npos.
    for (std::size_t i = 0; i < path.size();) {
        const char16_t c = path[i];
        if (IsQuote(c)) {
            i = SkipQuoted(ends, i);
            continue;
        }
        if (c == u'[')
            inBracket = true;
        else if (c == u']')
            inBracket = false;
        else if (!inBracket && c == u'/')
            at = npos;
        else if (!inBracket && c == u'@')
            at = i;
        ++i;
    }
    return at;
}

// One bracketed condition; `i` is just past "[". Returns the position after it.
std::size_t ParseCondition(TXPMatch& step, std::u16string_view text, std::size_t i)
{
    const std::size_t n = text.size();
    const bool hasAt = i < n && text[i] == u'@';
    if (hasAt)
        ++i;
    const std::size_t nameStart = i;
    // The name ends at "=", "]" or "!".
    while (i < n && text[i] != u'=' && text[i] != u']' && text[i] != u'!')
        ++i;
    const std::u16string_view attrName = text.substr(nameStart, i - nameStart);
    if (i >= n)
        return n; // an unclosed bracket adds nothing
    // A bare name: [@a] requires attribute a to be non-empty, while [a] without "@" adds no
    // condition.
    if (text[i] == u']') {
        if (hasAt)
            step.AddPredicate(attrName, {}, TXPPredicate::NotEmpty);
        return i + 1;
    }
    TXPPredicateKind kind = TXPPredicate::Equal;
    if (text[i] == u'!') {
        kind = TXPPredicate::NotEqual;
        ++i;
    }
    if (i < n && text[i] == u'=')
        ++i;
    std::u16string value;
    // A doubled quotation mark inside the quotes stands for one; e.g. [@n="x""y"] compares against
    // x"y.
    if (i < n && text[i] == u'"') {
        for (++i; i < n; ++i) {
            if (text[i] == u'"') {
                if (i + 1 < n && text[i + 1] == u'"') {
                    ++i; // a doubled mark stands for one
                } else {
                    ++i;
                    break;
                }
            }
            value.push_back(text[i]);
        }
    } else {
        // Not part of the syntax; an unquoted value runs to the "]".
        while (i < n && text[i] != u']')
            value.push_back(text[i++]);
    }
    // Without "@" the name still refers to an attribute, so [a=v] and [@a=v] add the same
    // condition.
    step.AddPredicate(attrName, value, kind);
    if (i < n && text[i] == u']')
        ++i;
    return i;
}

} // namespace

TXMLTagList TXMLTag::ChildTags() const
{
    std::vector<TXMLTag*> out;
    AppendChildTags(out, *this);
    return TXMLTagList(std::move(out));
}

TXMLTagList TXMLTag::ChildTagsNamed(std::u16string_view name) const
{
    std::vector<TXMLTag*> out;
    AppendChildTagsNamed(out, *this, TrimBlanks(name));
    return TXMLTagList(std::move(out));
}

TXMLTagList TXMLTag::FindTags(std::u16string_view name, bool firstOnly) const
{
    std::vector<TXMLTag*> out;
    AppendFound(out, *this, name, firstOnly);
    return TXMLTagList(std::move(out));
}

std::u16string TXMLTag::GetText() const
{
    // Only the first text child counts, trimmed; text nodes after it are ignored.
    for (const auto& child : children_) {
        if (child->NodeType() == CDataNode)
            return std::u16string(TrimBlanks(static_cast<const TXMLCData&>(*child).Text()));
    }
    return {};
}

TXMLTagList TXMLTag::SelectTags(std::u16string_view path)
{
    return TXPLite(path).Evaluate(*this, false);
}

TXMLTag* TXMLTag::SelectTag(std::u16string_view path)
{
    // Evaluates with firstOnly and takes the first result; Tags(0) gives null when nothing
    // matched.
    return TXPLite(path).Evaluate(*this, true).Tags(0);
}

std::u16string TXMLTag::GetPathValue(std::u16string_view path) const
{
    // The queries hand out elements of the tree for writing; here they are only read.
    auto& self = const_cast<TXMLTag&>(*this);
    const std::size_t at = AttributeSeparator(path);
    // With an attribute part, e.g. "a/b@id", the element is found by "a/b" and its id is returned;
    // a trailing "@" with nothing after it falls through to the text branch.
    if (at != npos && at + 1 < path.size()) {
        const TXMLTag* tag = self.SelectTag(path.substr(0, at));
        return tag ? tag->GetAttribute(path.substr(at + 1)) : std::u16string();
    }
    std::u16string value;
    // The texts of all matches are joined with no separator.
    for (const TXMLTag* tag : self.SelectTags(path.substr(0, at)))
        value += tag->GetText();
    return value;
}

bool TXPPredicate::Holds(const TXMLTag& tag) const
{
    const std::u16string* found = tag.FindAttribute(attrName_);
    // A missing attribute reads as empty, so NotEmpty fails for it and Empty holds.
    const std::u16string_view actual = found ? std::u16string_view(*found) : std::u16string_view();
    const auto equal = [&] {
        const std::u16string_view expected = value_;
        // A trailing "*" turns the value into a prefix: "ab*" accepts "ABC", and a lone "*"
        // accepts nothing; the comparison ignores ASCII case.
        if (!expected.empty() && expected.back() == u'*') {
            const std::u16string_view prefix = expected.substr(0, expected.size() - 1);
            return !prefix.empty() && actual.size() >= prefix.size() &&
                   SameIgnoringAsciiCase(actual.substr(0, prefix.size()), prefix);
        }
        return SameIgnoringAsciiCase(actual, expected);
    };
    switch (kind_) {
    case Equal:
        return equal();
    case NotEqual:
        return !equal();
    case NotEmpty:
        return !actual.empty();
    case Empty:
        return actual.empty();
    // Other kinds, such as the Attribute predicates that ParseStep adds for "@name" parts, hold on
    // every element.
    default:
        return true;
    }
}

void TXPMatch::AddPredicate(std::u16string_view attrName, std::u16string_view value,
                            TXPPredicateKind kind)
{
    predicates_.emplace_back(attrName, value, kind);
}

void TXPMatch::ParseStep(std::u16string_view stepText)
{
    name_.clear();
    descendant_ = false;
    predicates_.clear();
    const std::u16string_view text = TrimBlanks(stepText);
    // The first character of the step is taken as its separator and skipped; "//" marks a
    // descendant step.
    std::size_t i = 1; // past the separator
    if (text.size() > 2 && text.starts_with(u"//")) {
        descendant_ = true;
        i = 2;
    }
    // Once a "[" or an "@" appears, later plain characters no longer add to the name.
    bool nameFinal = false;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (c == u'[') {
            nameFinal = true;
            i = ParseCondition(*this, text, i + 1);
        } else if (c == u'@') {
            nameFinal = true;
            // An "@x" part runs to the next "@" or to the end of the step.
            std::size_t end = text.find(u'@', i + 1);
            if (end == npos)
                end = text.size();
            AddPredicate(text.substr(i + 1, end - i - 1), {}, TXPPredicate::Attribute);
            i = end;
        } else {
            if (!nameFinal)
                name_.push_back(c);
            ++i;
        }
    }
}

bool TXPMatch::Accepts(const TXMLTag& tag) const
{
    // "*" matches any element name; otherwise names compare exactly, case included.
    if (name_ != u"*" && name_ != tag.Name())
        return false;
    return std::all_of(predicates_.begin(), predicates_.end(),
                       [&](const TXPPredicate& p) { return p.Holds(tag); });
}

TXPLite::TXPLite(std::u16string_view path)
{
    if (!path.empty())
        ParsePath(path);
}

void TXPLite::ParsePath(std::u16string_view path)
{
    steps_.clear();
    if (path.empty())
        return;
    const std::vector<std::size_t> ends = QuoteEndsIfNeeded(path);
    const auto addStep = [&](std::u16string_view text) { steps_.emplace_back().ParseStep(text); };
    std::size_t start = 0;
    // A leading "//" stays in the first step, and each later "/" or "//" begins a new step that
    // includes it; "/a//b/c" gives the steps "/a", "//b" and "/c".
    std::size_t i = (path.size() > 1 && path[1] == u'/') ? 2 : 1;
    while (i < path.size()) {
        const char16_t c = path[i];
        if (IsQuote(c)) {
            // A quoted part may contain "/" without splitting the step.
            i = SkipQuoted(ends, i);
        } else if (c == u'/') {
            addStep(path.substr(start, i - start));
            start = i;
            i += (i + 1 < path.size() && path[i + 1] == u'/') ? 2 : 1;
        } else {
            ++i;
        }
    }
    addStep(path.substr(start));
}

void TXPLite::AppendStep(std::vector<TXMLTag*>& out, TXMLTag& node, std::size_t stepIndex,
                         bool firstOnly) const
{
    const TXPMatch& step = steps_[stepIndex];
    const std::size_t base = out.size();
    // A descendant step searches below node, the first plain step matches the context element
    // itself, and later plain steps take its children.
    if (step.Descendant())
        AppendFound(out, node, step.Name(), firstOnly);
    else if (stepIndex == 0)
        out.push_back(&node); // the first step names the context element itself
    else if (step.Name() == u"*")
        AppendChildTags(out, node);
    else
        AppendChildTagsNamed(out, node, TrimBlanks(step.Name()));
    // Only the entries added by this call are filtered; results already in out stay.
    const auto kept = std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(base), out.end(),
                                     [&](const TXMLTag* tag) { return !step.Accepts(*tag); });
    out.erase(kept, out.end());
}

TXMLTagList TXPLite::EvalStep(TXMLTag& node, std::size_t stepIndex, bool firstOnly) const
{
    std::vector<TXMLTag*> out;
    if (stepIndex < steps_.size())
        AppendStep(out, node, stepIndex, firstOnly);
    return TXMLTagList(std::move(out));
}

std::vector<TXMLTag*> TXPLite::EvaluateFrom(TXMLTag& context, bool firstOnly) const
{
    std::vector<TXMLTag*> results;
    std::vector<TXMLTag*> working{&context};
    std::vector<TXMLTag*> next;
    for (std::size_t k = 0; k < steps_.size(); ++k) {
        const bool last = k + 1 == steps_.size();
        // Pruning the descendant search keeps the first match but may drop
        // others, so it is only used where nothing later can reject that one.
        const auto& predicates = steps_[k].Predicates();
        const bool prune = firstOnly && last &&
                           std::none_of(predicates.begin(), predicates.end(),
                                        [](const TXPPredicate& p) { return p.Filters(); });
        next.clear();
        for (TXMLTag* node : working) {
            // Intermediate steps collect into next; the last step writes straight into results.
            AppendStep(last ? results : next, *node, k, prune);
            // With firstOnly, evaluation stops at the first context element that yields any match,
            // so results can still hold several.
            if (last && firstOnly && !results.empty())
                return results;
        }
        // When no element survives a step, the later steps have nothing to start from and results
        // stays empty.
        if (next.empty())
            break;
        working.swap(next);
    }
    return results;
}

TXMLTagList TXPLite::Evaluate(TXMLTag& context, bool firstOnly) const
{
    return TXMLTagList(EvaluateFrom(context, firstOnly));
}

} // namespace ludexa
