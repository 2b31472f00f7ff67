#pragma once

#include "xml/XMLTag.h"

#include <string>
#include <utility>
#include <vector>

namespace ludexa::test {

// A one-line description of a subtree that keeps what the text form drops:
// node kinds, CDATA names and blank texts. Iterative, so deep trees are fine.
inline std::u16string Describe(const TXMLTag& root)
{
    std::u16string out;
    std::vector<std::pair<const TXMLNode*, bool>> stack{{&root, false}};
    while (!stack.empty()) {
        const auto [node, closing] = stack.back();
        stack.pop_back();
        if (closing) {
            out += u")";
            continue;
        }
        if (!node->IsTag()) {
            out += node->Name() + u"'" + static_cast<const TXMLCData*>(node)->Text() + u"'";
            continue;
        }
        const auto& tag = static_cast<const TXMLTag&>(*node);
        out += tag.Name();
        for (const auto& a : tag.Attributes())
            out += u"[" + a.name + u"=" + a.value + u"]";
        out += u"(";
        stack.push_back({node, true});
        for (auto i = tag.Children().Count(); i-- > 0;)
            stack.push_back({tag.Children().Items(i), false});
    }
    return out;
}

} // namespace ludexa::test
