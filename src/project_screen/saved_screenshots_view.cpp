/*
 * Renders the saved screenshots list, building its rows once and placing the same shared node
 * again while output_paths stays equal.
 */
#include "project_screen/saved_screenshots_view.hpp"

#include "platform/utf8.hpp"
#include "project_screen/constants.hpp"
#include "project_screen/path_label.hpp"
#include "ui/hooks.hpp"

namespace kv::project_screen {
namespace {

// The rows last built, kept while the entries stay the same.
struct BuiltRows {
    // A copy of the entries the rows were built from, compared element by element on each render.
    std::vector<store::OutputEntry> entries;
    ui::SharedNode rows;
};

}  // namespace

std::vector<ui::Node> saved_output_rows(const std::vector<store::OutputEntry>& entries) {
    std::vector<ui::Node> rows;
    rows.reserve(entries.size());
    for (const store::OutputEntry& entry : entries) {
        rows.push_back(ui::el("div")
                           .cls("output-row")
                           .add(ui::el("span").cls("output-label").add(entry.label),
                                path_label("output-path", platform::utf8_lossy(entry.path.native()))));
    }
    return rows;
}

ui::Node SavedScreenshotsView(const SavedScreenshotsProps& props) {
    // use_hook keeps one BuiltRows for the life of this component, across renders.
    auto& built = ui::use_hook([] { return BuiltRows{}; });
    const auto& entries = props.project.read().output_paths;
    // An empty list leaves the cache alone, so entries that come back unchanged reuse their old
    // rows.
    if (entries.empty()) return ui::el("p").cls("output-empty").add(SAVED_EMPTY);
    if (!built.rows || built.entries != entries) {
        built.entries = entries;
        built.rows = ui::share(ui::fragment(saved_output_rows(entries)));
    }
    return ui::shared(built.rows);
}

}  // namespace kv::project_screen
