#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kv::platform {

// A line longer than this is handed on in pieces of at most this many bytes, so
// a child that never prints a line break cannot grow our memory without bound.
inline constexpr std::size_t MAX_LINE_BYTES = std::size_t{1} << 20;

// Cuts one output stream into lines as its bytes arrive: split at "\n", a "\r"
// just before it dropped, a last line without "\n" kept, each line decoded as
// UTF-8 with every ill-formed sequence replaced by U+FFFD (so nothing is ever
// skipped and the stream is always read to its end).
class LineSplitter {
public:
    using Emit = std::function<void(std::string line)>;

    explicit LineSplitter(std::size_t max_line_bytes = MAX_LINE_BYTES) : max_line_bytes_(max_line_bytes) {}

    void feed(std::string_view bytes, const Emit& emit);
    // The end of the stream: the last line, when it had no "\n".
    void finish(const Emit& emit);

    // Whether some byte so far was not UTF-8 and got replaced.
    bool replaced_invalid_utf8() const { return replaced_; }

private:
    void emit_line(std::string&& bytes, const Emit& emit);
    void cut_long_line(const Emit& emit);

    std::size_t max_line_bytes_;
    std::string pending_;
    bool replaced_ = false;
};

}  // namespace kv::platform
