#include "project_screen/page_effects.hpp"

#include <string_view>

#include "project_screen/constants.hpp"

namespace kv::project_screen {
namespace {

// Evaluation errors are dropped with the result: the page may be gone or
// not loaded yet, and nothing is shown for either.
ui::Task<> run_page_script(std::string script) {
    [[maybe_unused]] auto result = co_await ui::evaluate_script(std::move(script));
}

bool shows_anew(const TaskPhase& before, const TaskPhase& now) {
    switch (now.kind) {
        case TaskPhase::Kind::Running:
            return before.kind != TaskPhase::Kind::Running;
        case TaskPhase::Kind::Failed:
            return before != now;
        case TaskPhase::Kind::Quiet:
            return false;
    }
    return false;
}

// Nothing moves while the target is wholly in view (so never at the widths
// where the output panel keeps its place beside the cards).
constexpr std::string_view REVEAL_SCRIPT_HEAD = "(() => { const el = document.querySelector('";
constexpr std::string_view REVEAL_SCRIPT_TAIL =
    "'); if (!el) return; const r = el.getBoundingClientRect(); "
    "if (r.top >= 0 && r.bottom <= innerHeight) return; "
    "const calm = matchMedia('(prefers-reduced-motion: reduce)').matches; "
    "el.scrollIntoView({block: r.height > innerHeight ? 'start' : 'nearest', behavior: calm ? 'auto' : 'smooth'}); "
    "})();";

// The dropdown opens at the "+"; when that is near the right edge it moves
// left, never past the left edge, and again when the window is resized.
constexpr std::string_view DROPDOWN_IN_VIEW_SCRIPT =
    "(() => { const place = () => { const d = document.querySelector('.lang-picker-dropdown'); if (!d) return; "
    "d.style.left = ''; const margin = 8; const r = d.getBoundingClientRect(); "
    "const over = r.right - (document.documentElement.clientWidth - margin); "
    "if (over > 0) d.style.left = -Math.min(over, Math.max(0, r.left - margin)) + 'px'; }; "
    "if (!window.kvPlaceDropdown) addEventListener('resize', () => window.kvPlaceDropdown()); "
    "window.kvPlaceDropdown = place; place(); })();";

}  // namespace

void body_overflow_effect(const ui::Signal<bool>& show_settings) {
    const bool shown = show_settings.read();
    ui::spawn(run_page_script(std::string(shown ? OVERFLOW_HIDDEN_SCRIPT : OVERFLOW_CLEAR_SCRIPT)));
}

void log_autoscroll_effect(const ScreenSignals& screen) {
    static_cast<void>(screen.progress_log.read());
    static_cast<void>(screen.asc_log.read());
    static_cast<void>(screen.gplay_log.read());
    static_cast<void>(screen.build_log.read());
    // A log box that comes back with its tab starts at its newest line too.
    static_cast<void>(screen.output_tab.read());
    ui::spawn(run_page_script(std::string(LOG_AUTOSCROLL_SCRIPT)));
}

TaskPhase phase_of(const GenerationStatus& status) {
    if (status.busy()) return {TaskPhase::Kind::Running, {}};
    if (status.is_error()) return {TaskPhase::Kind::Failed, status.message};
    return {};
}

TaskPhase phase_of(const PublishStatus& status) {
    if (status.is_uploading()) return {TaskPhase::Kind::Running, {}};
    if (status.kind == PublishStatus::Kind::Error) return {TaskPhase::Kind::Failed, status.message};
    return {};
}

TaskPhase phase_of(const BuildStatus& status) {
    if (status.is_running()) return {TaskPhase::Kind::Running, {}};
    if (status.kind == BuildStatus::Kind::Error) return {TaskPhase::Kind::Failed, status.text};
    return {};
}

RevealTarget reveal_target(const WorkPhases& before, const WorkPhases& now) {
    if (now.generation.kind == TaskPhase::Kind::Failed && shows_anew(before.generation, now.generation))
        return RevealTarget::ErrorCard;
    if (shows_anew(before.generation, now.generation) || shows_anew(before.app_store, now.app_store) ||
        shows_anew(before.google_play, now.google_play) || shows_anew(before.build, now.build))
        return RevealTarget::OutputPanel;
    return RevealTarget::None;
}

std::string reveal_script(RevealTarget target) {
    if (target == RevealTarget::None) return {};
    const std::string_view selector = target == RevealTarget::ErrorCard ? ".error-card" : ".output-panel";
    std::string script(REVEAL_SCRIPT_HEAD);
    script += selector;
    script += REVEAL_SCRIPT_TAIL;
    return script;
}

void reveal_work_effect(const ScreenSignals& screen, WorkPhases& last) {
    const WorkPhases now{phase_of(screen.gen_status.read()), phase_of(screen.asc_status.read()),
                         phase_of(screen.gplay_status.read()), phase_of(screen.build_status.read())};
    const RevealTarget target = reveal_target(last, now);
    last = now;
    if (target != RevealTarget::None) ui::spawn(run_page_script(reveal_script(target)));
}

void dropdown_in_view_effect(const ui::Signal<bool>& lang_picker_open) {
    if (lang_picker_open.read()) ui::spawn(run_page_script(std::string(DROPDOWN_IN_VIEW_SCRIPT)));
}

}  // namespace kv::project_screen
