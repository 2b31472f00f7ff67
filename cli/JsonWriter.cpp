/*
 * Appends JSON text to a caller-owned string as each value is written, without building a tree.
 * AppendJsonString copies runs of printable ASCII and well-formed UTF-8 unchanged. It escapes
 * quotes, backslashes and control bytes, and replaces bytes that Utf8Length rejects with U+FFFD.
 * Before each value, BeforeValue reads depth_, first_ and afterKey_ to place commas, newlines and
 * indentation. Callers must pair each Begin with its End and write a Key before every object
 * member's value.
 */
#include "cli/JsonWriter.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace ludexa::cli {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0.
size_t Utf8Length(std::string_view s)
{
    // Callers pass a non-empty view, since byte(0) is read unchecked; continuation returns false
    // past the end, so a truncated sequence yields 0.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto continuation = [&](size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
    const unsigned char lead = byte(0);
    // Leads C0 and C1 would only encode overlong two-byte forms, so they fall to the final return
    // 0, as do F5..FF and stray continuation bytes 80..BF.
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // No overlong forms (E0 80..9F) and no surrogates (ED A0..BF).
        if (s.size() < 2 || (lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F))
            return 0;
        // Example: E2 82 AC has lead E2, byte 82 is at least A0-free of the E0 rule and both
        // continuations match, giving 3.
        return continuation(1) && continuation(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // Nothing overlong (F0 80..8F) and nothing past U+10FFFF (F4 90..).
        if (s.size() < 2 || (lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F))
            return 0;
        return continuation(1) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

} // namespace

void AppendJsonString(std::string& out, std::string_view text)
{
    static const char kHex[] = "0123456789abcdef";
    out.push_back('"');
    // Unchanged bytes are not copied one at a time; the whole run from plain to i is flushed just
    // before an escape and once at the end.
    size_t plain = 0; // start of the run of bytes copied as they are
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            // Example: a lone FF, or C3 followed by '(', gives 0, so the byte drops to the switch
            // below and becomes U+FFFD while '(' stays in the next run.
            const size_t n = Utf8Length(text.substr(i));
            if (n != 0) {
                i += n;
                continue;
            }
        }
        out.append(text.data() + plain, i - plain);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
            } else {
                out += "\xEF\xBF\xBD"; // a byte that starts no UTF-8 sequence
            }
        }
        // The escaped byte is consumed and the next plain run starts just after it.
        plain = ++i;
    }
    out.append(text.data() + plain, text.size() - plain);
    out.push_back('"');
}

void JsonWriter::NewLine()
{
    if (!pretty_)
        return;
    out_.push_back('\n');
    out_.append(size_t(depth_) * 2, ' ');
}

void JsonWriter::BeforeValue()
{
    // A value after a key stays on the key's line with no comma, and it consumes the flag so the
    // next member gets its comma.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (depth_ == 0)
        return;
    if (!first_)
        out_.push_back(',');
    first_ = false;
    NewLine();
}

void JsonWriter::Key(std::string_view key)
{
    BeforeValue();
    AppendJsonString(out_, key);
    out_ += pretty_ ? ": " : ":";
    afterKey_ = true;
}

void JsonWriter::Open(char bracket)
{
    BeforeValue();
    out_.push_back(bracket);
    ++depth_;
    first_ = true;
}

void JsonWriter::Close(char bracket)
{
    // depth_ drops before NewLine, so the closing bracket lines up with its opener; an empty
    // container keeps first_ true and closes as "[]" or "{}".
    --depth_;
    if (!first_)
        NewLine();
    out_.push_back(bracket);
    // The closed container counts as a written value, so the next sibling gets a comma.
    first_ = false;
}

void JsonWriter::String(std::string_view text)
{
    BeforeValue();
    AppendJsonString(out_, text);
}

void JsonWriter::Number(int64_t value)
{
    BeforeValue();
    // 24 chars hold the longest int64 (20 chars with sign) and uint64 (20 digits).
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void JsonWriter::Number(uint64_t value)
{
    BeforeValue();
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void JsonWriter::Bool(bool value)
{
    BeforeValue();
    out_ += value ? "true" : "false";
}

void JsonWriter::Null()
{
    BeforeValue();
    out_ += "null";
}

void JsonWriter::Value(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::object:
        BeginObject();
        // Members come out in the order the json object iterates its keys.
        for (const auto& [key, member] : value.items()) {
            Key(key);
            Value(member);
        }
        EndObject();
        return;
    case nlohmann::json::value_t::array:
        BeginArray();
        for (const auto& element : value)
            Value(element);
        EndArray();
        return;
    case nlohmann::json::value_t::string:
        String(value.get_ref<const std::string&>());
        return;
    case nlohmann::json::value_t::boolean:
        Bool(value.get<bool>());
        return;
    case nlohmann::json::value_t::number_unsigned:
        Number(value.get<uint64_t>());
        return;
    case nlohmann::json::value_t::number_integer:
        Number(value.get<int64_t>());
        return;
    // Floats, null and the remaining json kinds are all written as null.
    default:
        Null();
        return; // the details hold no other kinds
    }
}

} // namespace ludexa::cli
