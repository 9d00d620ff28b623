/*
 * Renders the Progress tab from the progress log signal, reusing rows already rendered.
 */
#include "project_screen/progress_view.hpp"

#include "project_screen/constants.hpp"
#include "project_screen/shown_text.hpp"
#include "ui/append_rows.hpp"

namespace kv::project_screen {

ui::Node progress_log_line(const std::string& line) { return ui::el("p").cls("log-line").add(shown_text(line)); }

ui::Node ProgressView(const ProgressViewProps& props) {
    // Called before the empty check, so the hook runs on every render in the same order.
    auto& rows = ui::use_append_rows<std::string>();
    const ProgressLog& log = props.progress_log.read();
    if (log.empty()) return ui::el("p").cls("output-empty").add(PROGRESS_EMPTY);
    return ui::el("div").cls("log-scroll").add(rows.render(log, progress_log_line));
}

}  // namespace kv::project_screen
