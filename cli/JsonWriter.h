#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ludexa::cli {

// Writes JSON text straight into a string, laid out as nlohmann::json's
// dump(2) lays it out (or on one line, as dump() does), so long listings are
// printed without building a tree per entry. Text is escaped as JSON wants;
// bytes that are not UTF-8 become U+FFFD.
class JsonWriter {
  public:
    // `pretty`: two-space indentation; otherwise one line.
    JsonWriter(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }
    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    // The key of the next member of the current object.
    void Key(std::string_view key);

    void String(std::string_view text);
    void Number(int64_t value);
    void Number(uint64_t value);
    void Number(int value) { Number(static_cast<int64_t>(value)); }
    void Bool(bool value);
    void Null();
    // A value held in a tree (for the few entries whose details are one).
    void Value(const nlohmann::json& value);

  private:
    void BeforeValue();
    void Open(char bracket);
    void Close(char bracket);
    void NewLine();

    std::string& out_;
    bool pretty_;
    int depth_ = 0;
    bool first_ = true;     // nothing written yet in the current container
    bool afterKey_ = false; // the next value follows its key
};

// Appends `text` as a JSON string literal, quotes included.
void AppendJsonString(std::string& out, std::string_view text);

} // namespace ludexa::cli
