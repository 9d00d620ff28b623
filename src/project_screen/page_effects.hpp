#pragma once

// The effects of ProjectView that run scripts in the page. Each start is a
// UI task of the screen; results and evaluation errors are dropped.

#include <cstdint>
#include <string>

#include "project_screen/screen_state.hpp"
#include "ui/task.hpp"

namespace kv::project_screen {

// Keeps the page from scrolling behind the settings popup: reads (and so
// follows) show_settings and sets or clears the body's inline overflow.
void body_overflow_effect(const ui::Signal<bool>& show_settings);
// Reads (and so follows) the four logs and the selected tab, and scrolls
// every log box to its end 50 ms later, whichever list changed and whichever
// tab is shown.
void log_autoscroll_effect(const ScreenSignals& screen);

// Where one task (a generation, an upload, the build) stands, as far as
// bringing its work into view goes.
struct TaskPhase {
    enum class Kind : std::uint8_t { Quiet, Running, Failed };
    Kind kind = Kind::Quiet;
    std::string message;  // of a failure
    bool operator==(const TaskPhase&) const = default;
};
TaskPhase phase_of(const GenerationStatus& status);
TaskPhase phase_of(const PublishStatus& status);
TaskPhase phase_of(const BuildStatus& status);

struct WorkPhases {
    TaskPhase generation, app_store, google_play, build;
    bool operator==(const WorkPhases&) const = default;
};

enum class RevealTarget : std::uint8_t { None, OutputPanel, ErrorCard };
// A task that has just started or failed (anew, or with another message) is
// shown: a failed generation by its error card, everything else by the
// output panel. The error card wins when both apply.
RevealTarget reveal_target(const WorkPhases& before, const WorkPhases& now);
// Scrolls the target into view unless it is in view already.
std::string reveal_script(RevealTarget target);

// Reads (and so follows) the four statuses; brings the work into view when
// reveal_target says so. `last` holds the phases of the previous run.
void reveal_work_effect(const ScreenSignals& screen, WorkPhases& last);
// Reads (and so follows) lang_picker_open; while the dropdown is open, moves
// it left as far as needed to keep it inside the page's width.
void dropdown_in_view_effect(const ui::Signal<bool>& lang_picker_open);

}  // namespace kv::project_screen
