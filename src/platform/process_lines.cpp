/*
 * Turns chunks of one stream into bounded lines. feed splits at each "\n", take appends bytes up
 * to the limit and counts the rest as cut, and emit_line drops the line end and any half
 * character, replaces invalid UTF-8 and hands the line on. finish flushes a last line that had no
 * "\n". pending_, cut_ and cut_ends_cr_ carry a line across reads.
 */
#include "platform/process_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "platform/utf8.hpp"

namespace kv::platform {

std::string cut_note(std::size_t cut_bytes) { return fmt::format(" \u2026 ({} bytes cut)", cut_bytes); }

std::string shown_text(OutputLine line) {
    if (line.cut_bytes == 0) return std::move(line.text);
    return std::move(line.text) + cut_note(line.cut_bytes);
}

void LineSplitter::take(std::string_view part) {
    if (part.empty()) return;
    // There is no room once anything was cut, so later parts never refill a cut line. With a limit
    // of 10, 8 pending and a 5-byte part, 2 bytes are kept and 3 counted as cut.
    const std::size_t room = cut_ == 0 && pending_.size() < max_line_bytes_ ? max_line_bytes_ - pending_.size() : 0;
    const std::size_t kept = std::min(room, part.size());
    pending_.append(part.substr(0, kept));
    if (kept == part.size()) return;
    cut_ += part.size() - kept;
    cut_ends_cr_ = part.back() == '\r';
}

void LineSplitter::emit_line(bool at_line_feed, const Emit& emit) {
    OutputLine line{std::move(pending_), cut_};
    pending_.clear();
    // A "\r" just before the "\n" belongs to the line end, kept or cut.
    if (at_line_feed) {
        if (line.cut_bytes > 0) {
            if (cut_ends_cr_) --line.cut_bytes;
        } else if (line.text.ends_with('\r')) {
            line.text.pop_back();
        }
    }
    if (line.cut_bytes > 0) {
        // A character the cut went through is dropped whole.
        for (std::size_t back = 1; back <= 3 && back <= line.text.size(); ++back) {
            const std::size_t lead = line.text.size() - back;
            const auto byte = static_cast<unsigned char>(line.text[lead]);
            if ((byte & 0xC0) == 0x80) continue;
            const Utf8Sequence seq = utf8_sequence_at(line.text, lead);
            if (!seq.valid && seq.length == back && byte >= 0xC2 && byte <= 0xF4) {
                line.text.resize(lead);
                line.cut_bytes += back;
            }
            break;
        }
    }
    cut_ = 0;
    cut_ends_cr_ = false;
    if (!is_valid_utf8(line.text)) {
        replaced_ = true;
        line.text = utf8_lossy(line.text);
    }
    emit(std::move(line));
}

void LineSplitter::feed(std::string_view bytes, const Emit& emit) {
    // Each search runs on the view already shortened past the last "\n".
    for (std::size_t newline = bytes.find('\n'); newline != std::string_view::npos; newline = bytes.find('\n')) {
        take(bytes.substr(0, newline));
        bytes.remove_prefix(newline + 1);
        emit_line(true, emit);
    }
    take(bytes);
}

void LineSplitter::finish(const Emit& emit) {
    if (pending_.empty() && cut_ == 0) return;
    emit_line(false, emit);
}

}  // namespace kv::platform
