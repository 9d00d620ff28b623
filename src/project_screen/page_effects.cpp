#include "project_screen/page_effects.hpp"

#include "project_screen/constants.hpp"

namespace kv::project_screen {
namespace {

// Evaluation errors are dropped with the result: the page may be gone or
// not loaded yet, and nothing is shown for either.
ui::Task<> run_page_script(std::string script) {
    [[maybe_unused]] auto result = co_await ui::evaluate_script(std::move(script));
}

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

}  // namespace kv::project_screen
