#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kv::platform {

// Of a longer line only this many bytes are kept; the rest is dropped as it
// arrives, so a child that never prints a line break cannot grow our memory
// without bound.
inline constexpr std::size_t MAX_LINE_BYTES = std::size_t{64} << 10;

// One line as kept: at most the first MAX_LINE_BYTES of it (never half a
// character), and how many bytes of it were dropped after them.
struct OutputLine {
    std::string text;
    std::size_t cut_bytes = 0;

    friend bool operator==(const OutputLine&, const OutputLine&) = default;
};

// " … (N bytes cut)", what ends a shortened line where it is shown.
std::string cut_note(std::size_t cut_bytes);
// The text, with cut_note after it when something was cut.
std::string shown_text(OutputLine line);

// Cuts one output stream into lines as its bytes arrive: split at "\n", a "\r"
// just before it dropped, a last line without "\n" kept, each line decoded as
// UTF-8 with every ill-formed sequence replaced by U+FFFD (so nothing is ever
// skipped and the stream is always read to its end).
class LineSplitter {
public:
    using Emit = std::function<void(OutputLine line)>;

    explicit LineSplitter(std::size_t max_line_bytes = MAX_LINE_BYTES) : max_line_bytes_(max_line_bytes) {}

    void feed(std::string_view bytes, const Emit& emit);
    // The end of the stream: the last line, when it had no "\n".
    void finish(const Emit& emit);

    // Whether some kept byte so far was not UTF-8 and got replaced.
    bool replaced_invalid_utf8() const { return replaced_; }

private:
    void take(std::string_view part);
    void emit_line(bool at_line_feed, const Emit& emit);

    std::size_t max_line_bytes_;
    std::string pending_;
    std::size_t cut_ = 0;       // bytes of the line dropped after pending_
    bool cut_ends_cr_ = false;  // the last byte dropped was "\r"
    bool replaced_ = false;
};

}  // namespace kv::platform
