#pragma once

// The XML element tree of GDF documents, its exact text form and the path
// queries that read values out of it. All texts are UTF-16.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ludexa {

class TXMLTag;

// What a node of the tree is.
enum class TXMLNodeType : std::uint8_t { Bare = 0, Tag = 1, CData = 3 };

// A node of the tree: an element (TXMLTag) or a run of character data (TXMLCData).
class TXMLNode {
  public:
    static constexpr TXMLNodeType BareNode = TXMLNodeType::Bare;
    static constexpr TXMLNodeType TagNode = TXMLNodeType::Tag;
    static constexpr TXMLNodeType CDataNode = TXMLNodeType::CData;

    TXMLNode() = default;
    virtual ~TXMLNode() = default;
    TXMLNode(const TXMLNode&) = delete;
    TXMLNode& operator=(const TXMLNode&) = delete;

    // The text form of the node and everything below it; empty for a bare node.
    virtual std::u16string GetXML(std::u16string_view lineBreak, int level) const;
    // Same, with the line break given as 8-bit text.
    std::u16string GetXML(std::string_view lineBreak, int level) const;

    const std::u16string& Name() const { return name_; }
    void SetName(std::u16string name) { name_ = std::move(name); }
    TXMLNodeType NodeType() const { return nodeType_; }
    bool IsTag() const { return nodeType_ == TagNode; }

  private:
    friend class TXMLCData;
    friend class TXMLTag;
    TXMLNode(TXMLNodeType nodeType, std::u16string name)
        : name_(std::move(name)), nodeType_(nodeType)
    {
    }

    std::u16string name_;
    TXMLNodeType nodeType_ = BareNode;
};

// One run of character data, named "#TEXT", or "#CDATA" when it is written as
// a CDATA section.
class TXMLCData final : public TXMLNode {
  public:
    TXMLCData();
    explicit TXMLCData(std::u16string text);

    using TXMLNode::GetXML;
    std::u16string GetXML(std::u16string_view lineBreak, int level) const override;
    void AppendXML(std::u16string& out, std::u16string_view lineBreak, int level) const;

    const std::u16string& Text() const { return text_; }
    // Stores the text. A "<![CDATA[" marker (any letter case) in it is removed,
    // with the first "]]>" after that, and the node becomes "#CDATA".
    void SetText(std::u16string text);

  private:
    std::u16string text_;
};

// An owning, ordered list of nodes.
class TXMLNodeList {
  public:
    TXMLNodeList() = default;
    TXMLNodeList(TXMLNodeList&&) = default;
    TXMLNodeList& operator=(TXMLNodeList&&) = default;

    std::ptrdiff_t Count() const { return static_cast<std::ptrdiff_t>(nodes_.size()); }
    // The node at a zero-based index; none outside the list.
    TXMLNode* Items(std::ptrdiff_t index) const;
    TXMLNode* Add(std::unique_ptr<TXMLNode> node);
    void Clear() { nodes_.clear(); }

    auto begin() const { return nodes_.begin(); }
    auto end() const { return nodes_.end(); }

  private:
    friend class TXMLTag;
    std::vector<std::unique_ptr<TXMLNode>> nodes_;
};

// A non-owning list of elements of a tree, as the queries return them.
class TXMLTagList {
  public:
    TXMLTagList() = default;
    explicit TXMLTagList(std::vector<TXMLTag*> tags) : tags_(std::move(tags)) {}

    std::ptrdiff_t Count() const { return static_cast<std::ptrdiff_t>(tags_.size()); }
    bool Empty() const { return tags_.empty(); }
    // The element at a zero-based index; none outside the list.
    TXMLTag* Tags(std::ptrdiff_t index) const;
    void Add(TXMLTag* tag) { tags_.push_back(tag); }

    auto begin() const { return tags_.begin(); }
    auto end() const { return tags_.end(); }

  private:
    std::vector<TXMLTag*> tags_;
};

struct TXMLAttribute {
    std::u16string name;
    std::u16string value;
};

// An element: a name, attributes kept sorted by name (ordinal comparison of
// UTF-16 code units), and an ordered list of child nodes that it owns.
class TXMLTag final : public TXMLNode {
  public:
    TXMLTag();
    explicit TXMLTag(std::u16string name);
    // A deep copy of `source` (CopyFrom); an empty element when there is none.
    explicit TXMLTag(const TXMLTag* source);
    TXMLTag(std::u16string name, std::u16string text);
    // Destroys the whole subtree without recursion, so any depth is safe.
    ~TXMLTag() override;

    using TXMLNode::GetXML;
    std::u16string GetXML(std::u16string_view lineBreak, int level) const override;

    const std::vector<TXMLAttribute>& Attributes() const { return attributes_; }
    const TXMLNodeList& Children() const { return children_; }
    TXMLTag* Parent() const { return parent_; }

    // Building.
    TXMLTag* AddChild(std::u16string name);
    TXMLTag* AddChildText(std::u16string name, std::u16string text);
    TXMLCData* AddText(std::u16string text);
    void SetAttribute(std::u16string_view name, std::u16string value);
    // Same result as SetAttribute for each entry in order, in O(n log n).
    void SetAttributes(std::vector<TXMLAttribute> entries);
    std::u16string GetAttribute(std::u16string_view name) const;
    // Takes the source's name, appends copies of its children and sets its
    // attributes. A source inside this element's own tree is copied as it
    // was before the call.
    void CopyFrom(const TXMLTag& source);

    // Queries. A path is a run of steps "/Name", "/*" or "//Name" (the
    // descendant search of FindTags), each with optional conditions "[@a]",
    // "[@a="v"]" or "[@a!="v"]" (values compare ignoring ASCII case; a value
    // ending in "*" matches a beginning) and an optional trailing "@attribute".
    // The first step names this element itself:
    // "/GameDefinitionFile/GameDefinition/Name" on the document's root.
    // Every element the path matches, in order; empty when none.
    TXMLTagList SelectTags(std::u16string_view path);
    // The first element SelectTags would give, or none.
    TXMLTag* SelectTag(std::u16string_view path);
    // With a trailing "@attribute": that attribute of the first match (empty
    // when there is none); otherwise the GetText of every match, joined.
    std::u16string GetPathValue(std::u16string_view path) const;
    // The first character-data child's text, trimmed; empty when there is none.
    std::u16string GetText() const;
    TXMLTagList ChildTags() const;
    TXMLTagList ChildTagsNamed(std::u16string_view name) const;
    // Elements named `name` below this one; the search does not go below a
    // match. With firstOnly: the matching children when there are any, else
    // the first match below each child.
    TXMLTagList FindTags(std::u16string_view name, bool firstOnly) const;

    // The value of the attribute, or none; the queries compare values in place.
    const std::u16string* FindAttribute(std::u16string_view name) const;

  private:
    void AppendStartTag(std::u16string& out, int level) const;
    void AppendEndTag(std::u16string& out, std::u16string_view lineBreak, int level) const;

    std::vector<TXMLAttribute> attributes_;
    TXMLNodeList children_;
    TXMLTag* parent_ = nullptr;
};

// What a condition of a path step asks of an attribute; the kinds up to Empty
// filter, Attribute ("@name" at the end of a step) never does.
enum class TXPPredicateKind : std::uint8_t { Equal, NotEqual, NotEmpty, Empty, Attribute };

// One condition of a path step.
class TXPPredicate {
  public:
    static constexpr TXPPredicateKind Equal = TXPPredicateKind::Equal;
    static constexpr TXPPredicateKind NotEqual = TXPPredicateKind::NotEqual;
    static constexpr TXPPredicateKind NotEmpty = TXPPredicateKind::NotEmpty;
    static constexpr TXPPredicateKind Empty = TXPPredicateKind::Empty;
    static constexpr TXPPredicateKind Attribute = TXPPredicateKind::Attribute;

    TXPPredicate(std::u16string_view attrName, std::u16string_view value, TXPPredicateKind kind)
        : attrName_(attrName), value_(value), kind_(kind)
    {
    }

    const std::u16string& AttrName() const { return attrName_; }
    const std::u16string& Value() const { return value_; }
    TXPPredicateKind Kind() const { return kind_; }
    // Values compare with the ASCII letters folded; a value ending in "*"
    // matches by its beginning.
    bool Holds(const TXMLTag& tag) const;
    // Whether the condition can reject an element at all.
    bool Filters() const { return kind_ <= Empty; }

  private:
    std::u16string attrName_;
    std::u16string value_;
    TXPPredicateKind kind_;
};

// One step of a path: "/Name", "/*", "//Name", with "[...]" conditions and an
// optional trailing "@attribute".
class TXPMatch {
  public:
    void ParseStep(std::u16string_view stepText);
    void AddPredicate(std::u16string_view attrName, std::u16string_view value,
                      TXPPredicateKind kind);

    const std::u16string& Name() const { return name_; }
    bool Descendant() const { return descendant_; }
    const std::vector<TXPPredicate>& Predicates() const { return predicates_; }
    // The name test and every condition.
    bool Accepts(const TXMLTag& tag) const;

  private:
    std::u16string name_;
    bool descendant_ = false;
    std::vector<TXPPredicate> predicates_;
};

// A parsed path and its evaluation.
class TXPLite {
  public:
    explicit TXPLite(std::u16string_view path);

    void ParsePath(std::u16string_view path);
    // Every element the path matches from `context`, step by step; with
    // firstOnly the list may stop early but always starts with the element
    // a full evaluation gives first.
    TXMLTagList Evaluate(TXMLTag& context, bool firstOnly) const;
    // The elements step `stepIndex` selects below `node` (the node itself for
    // the first step); empty for an index outside the path.
    TXMLTagList EvalStep(TXMLTag& node, std::size_t stepIndex, bool firstOnly) const;

    const std::vector<TXPMatch>& Steps() const { return steps_; }

  private:
    std::vector<TXMLTag*> EvaluateFrom(TXMLTag& context, bool firstOnly) const;
    void AppendStep(std::vector<TXMLTag*>& out, TXMLTag& node, std::size_t stepIndex,
                    bool firstOnly) const;

    std::vector<TXPMatch> steps_;
};

// The text with "&", "<", ">" and, when asked, "'" and '"' written as references.
std::u16string XMLEscape(std::u16string_view text, bool escapeApostrophe, bool escapeQuote);
// The text repeated `count` times; empty for a count of zero or less.
std::u16string RepeatString(std::u16string_view text, int count);

// The text without the characters up to U+0020 at both ends.
std::u16string_view TrimBlanks(std::u16string_view text);

} // namespace ludexa
