/*
 * Writes pretty JSON into out_ one call at a time. Every call that writes a value first runs
 * before_value, which puts the comma, line feed and indentation that separate it from the sibling
 * before it; the exception is a value that directly follows a key, which stays on the key's line
 * after ": ". levels_ holds one entry per open container, recording whether anything has been
 * written inside it, so close knows whether the closing bracket needs a line of its own. quoted
 * escapes string contents, and take hands over the text and resets the writer for reuse.
 */
#include "store/json_writer.hpp"

#include <fmt/format.h>

#include "platform/utf8.hpp"

namespace kv::store {
namespace {

constexpr std::size_t INDENT = 2;
constexpr std::string_view HEX_DIGITS = "0123456789abcdef";

}  // namespace

void JsonWriter::indent(std::size_t levels) { out_.append(levels * INDENT, ' '); }

// At the top level nothing is written before a value. The second element at depth 1 gets ",", a
// line feed and two spaces; the first gets only the line feed and the spaces.
void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& level = levels_.back();
    if (!level.empty) out_.push_back(',');
    level.empty = false;
    out_.push_back('\n');
    // The depth is counted after the container's own entry was pushed, so a member of the
    // top-level object is indented by one level, which is two spaces.
    indent(levels_.size());
}

void JsonWriter::open(bool object, char bracket) {
    before_value();
    out_.push_back(bracket);
    levels_.push_back(Level{object, true});
}

// Needs a matching open before it, since levels_.back() is read without a check. An empty
// container closes on the same line as "[]" or "{}"; otherwise the bracket goes on a new line at
// the parent's indentation.
void JsonWriter::close(char bracket) {
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty) {
        out_.push_back('\n');
        indent(levels_.size());
    }
    out_.push_back(bracket);
}

void JsonWriter::begin_object() { open(true, '{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open(false, '['); }
void JsonWriter::end_array() { close(']'); }

// after_key_ makes the value that follows skip before_value's separator, so it lands on the same
// line after ": ".
void JsonWriter::key(std::string_view name) {
    before_value();
    quoted(name);
    out_.append(": ");
    after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
    before_value();
    quoted(text);
}

void JsonWriter::boolean(bool value) {
    before_value();
    out_.append(value ? "true" : "false");
}

void JsonWriter::null() {
    before_value();
    out_.append("null");
}

void JsonWriter::number(unsigned long long value) {
    before_value();
    fmt::format_to(std::back_inserter(out_), "{}", value);
}

void JsonWriter::quoted(std::string_view text) {
    out_.reserve(out_.size() + text.size() + 2);
    out_.push_back('"');
    for (std::size_t pos = 0; pos < text.size();) {
        // Runs of plain ASCII go in one piece.
        std::size_t end = pos;
        while (end < text.size()) {
            const auto b = static_cast<unsigned char>(text[end]);
            if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
            ++end;
        }
        out_.append(text.substr(pos, end - pos));
        pos = end;
        if (pos == text.size()) break;
        const auto c = static_cast<unsigned char>(text[pos]);
        // A byte at or above 0x80 starts a UTF-8 sequence. A valid one is copied unchanged, and an
        // ill-formed one is written as one replacement character. Either way pos moves on by the
        // length that utf8_sequence_at reports.
        if (c >= 0x80) {
            const auto seq = platform::utf8_sequence_at(text, pos);
            if (seq.valid) {
                out_.append(text.substr(pos, seq.length));
            } else {
                out_.append(platform::UTF8_REPLACEMENT);
            }
            pos += seq.length;
            continue;
        }
        ++pos;
        switch (c) {
            case '"':
                out_.append("\\\"");
                break;
            case '\\':
                out_.append("\\\\");
                break;
            case '\b':
                out_.append("\\b");
                break;
            case '\t':
                out_.append("\\t");
                break;
            case '\n':
                out_.append("\\n");
                break;
            case '\f':
                out_.append("\\f");
                break;
            case '\r':
                out_.append("\\r");
                break;
            default:
                if (c < 0x20) {
                    out_.append("\\u00");
                    out_.push_back(HEX_DIGITS[c >> 4]);
                    out_.push_back(HEX_DIGITS[c & 0xF]);
                } else {
                    out_.push_back(static_cast<char>(c));
                }
        }
    }
    out_.push_back('"');
}

// A moved-from string is valid but of unspecified contents, so it is cleared explicitly before the
// writer is used again.
std::string JsonWriter::take() {
    std::string text = std::move(out_);
    out_.clear();
    levels_.clear();
    after_key_ = false;
    return text;
}

}  // namespace kv::store
