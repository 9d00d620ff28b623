#include "platform/process_lines.hpp"

#include <utility>

#include "platform/utf8.hpp"

namespace kv::platform {

void LineSplitter::emit_line(std::string&& bytes, const Emit& emit) {
    if (is_valid_utf8(bytes)) {
        emit(std::move(bytes));
        return;
    }
    replaced_ = true;
    emit(utf8_lossy(bytes));
}

void LineSplitter::cut_long_line(const Emit& emit) {
    while (pending_.size() > max_line_bytes_) {
        // Cut before a character that would straddle the limit, so a long line
        // of valid text gains no replacement characters.
        std::size_t cut = max_line_bytes_;
        for (std::size_t back = 1; back <= 3 && back <= cut; ++back) {
            const std::size_t lead = cut - back;
            if ((static_cast<unsigned char>(pending_[lead]) & 0xC0) != 0xC0) continue;
            const Utf8Sequence seq = utf8_sequence_at(pending_, lead);
            if (seq.valid && lead + seq.length > cut && lead > 0) cut = lead;
            break;
        }
        std::string piece = pending_.substr(0, cut);
        pending_.erase(0, cut);
        emit_line(std::move(piece), emit);
    }
}

void LineSplitter::feed(std::string_view bytes, const Emit& emit) {
    for (std::size_t newline = bytes.find('\n'); newline != std::string_view::npos; newline = bytes.find('\n')) {
        pending_.append(bytes.substr(0, newline));
        bytes.remove_prefix(newline + 1);
        cut_long_line(emit);
        if (pending_.ends_with('\r')) pending_.pop_back();
        std::string line = std::move(pending_);
        pending_.clear();
        emit_line(std::move(line), emit);
    }
    pending_.append(bytes);
    cut_long_line(emit);
}

void LineSplitter::finish(const Emit& emit) {
    if (pending_.empty()) return;
    std::string line = std::move(pending_);
    pending_.clear();
    emit_line(std::move(line), emit);
}

}  // namespace kv::platform
