#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace ludexa::test {

// A test name from a case's label: letters and digits kept, any other run of
// characters starts a new word ("stated size" -> "StatedSize",
// "bmp4.bmp" -> "Bmp4Bmp"), so ctest lists stable, readable names.
inline std::string TestName(std::string_view label)
{
    std::string name;
    bool wordStart = true;
    for (const char c : label) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        wordStart = false;
    }
    return name.empty() ? "Empty" : name;
}

// Name generator for parameterised suites whose cases carry a `name`.
struct CaseName {
    template <class Info> std::string operator()(const Info& info) const
    {
        return TestName(info.param.name);
    }
};

} // namespace ludexa::test
