#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kv::store {

// Writes JSON straight into one text in the store's pretty form: two spaces
// of indentation per level, each member or element on its own line, `"key":
// value`, "[]" and "{}" for empty containers, no final line feed. Strings keep
// "/", U+007F and non-ASCII as they are, escape `"` `\` and the characters
// below U+0020 (`\b` `\t` `\n` `\f` `\r`, else `\u00xx` in lower case), and
// turn each ill-formed UTF-8 subpart into U+FFFD. Keys are written as given:
// the caller keeps them unique.
class JsonWriter {
public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);
    void string(std::string_view text);
    void boolean(bool value);
    void null();
    void number(unsigned long long value);

    // The text written; the writer is empty afterwards.
    std::string take();

private:
    struct Level {
        bool object = false;
        bool empty = true;
    };

    void before_value();
    void open(bool object, char bracket);
    void close(char bracket);
    void indent(std::size_t levels);
    void quoted(std::string_view text);

    std::string out_;
    std::vector<Level> levels_;
    bool after_key_ = false;
};

}  // namespace kv::store
