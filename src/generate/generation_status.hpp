#pragma once

// The state of the project screen that a generation run writes and the
// screen shows. The project screen owns the signals; the runs only write them.

#include <cstdint>
#include <string>
#include <utility>

#include "ui/append_rows.hpp"
#include "ui/signal.hpp"

namespace kv::generate {

struct GenerationStatus {
    enum class Kind : std::uint8_t {
        Idle,
        GeneratingAi,
        GeneratingManual,
        Compositing,  // an AI run is pasting a downloaded frame
        Done,
        Error,  // message: the text shown in the error card
    };
    Kind kind = Kind::Idle;
    std::string message;

    static GenerationStatus idle() { return {}; }
    static GenerationStatus generating_ai() { return {Kind::GeneratingAi, {}}; }
    static GenerationStatus generating_manual() { return {Kind::GeneratingManual, {}}; }
    static GenerationStatus compositing() { return {Kind::Compositing, {}}; }
    static GenerationStatus done() { return {Kind::Done, {}}; }
    static GenerationStatus error(std::string message) { return {Kind::Error, std::move(message)}; }

    // A run is going: both generate buttons are disabled.
    bool busy() const {
        return kind == Kind::GeneratingAi || kind == Kind::GeneratingManual || kind == Kind::Compositing;
    }
    // The AI button shows its spinner (compositing counts as AI work).
    bool ai_running() const { return kind == Kind::GeneratingAi || kind == Kind::Compositing; }
    bool manual_running() const { return kind == Kind::GeneratingManual; }
    bool is_error() const { return kind == Kind::Error; }

    friend bool operator==(const GenerationStatus&, const GenerationStatus&) = default;
};

// One entry per line, oldest first; only appended to until the next run clears it.
using ProgressLog = ui::AppendList<std::string>;

// Appends one line, unchanged; readers render it at once.
inline void append_log_line(const ui::Signal<ProgressLog>& progress_log, std::string line) {
    progress_log.write()->append(std::move(line));
}

}  // namespace kv::generate
