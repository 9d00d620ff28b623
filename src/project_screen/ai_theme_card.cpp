/*
 * Renders the body of the AI Theme card: a hint, the theme prompt textarea and, when the project
 * has a theme history, a row of chips for recent prompts. AiThemeBody reads the project signal and
 * hands ai_theme_body to use_cached_node, keyed on the prompt and the history, so edits to other
 * project fields get back the subtree built before. Every change goes through the editor: typing
 * through editor.text on theme_prompt, and a chip click through editor.edit, which sets
 * theme_prompt.
 */
#include "project_screen/ai_theme_card.hpp"

#include <string>
#include <utility>
#include <vector>

#include "project_screen/cached_node.hpp"
#include "project_screen/constants.hpp"
#include "project_screen/theme_chip_label.hpp"

namespace kv::project_screen {

namespace {
// Declared here so AiThemeBody can name it while its definition stays below, in the same anonymous
// namespace.
ui::Node ai_theme_body(const ProjectEditor& editor, const store::ProjectState& s);
}  // namespace

std::vector<ui::Node> theme_history_chips(const ProjectEditor& editor, const std::vector<std::string>& history) {
    std::vector<ui::Node> chips;
    chips.reserve(history.size());
    for (const std::string& prompt : history) {
        // The click handler holds its own copies of editor and prompt, so it can run after this
        // function returns. A chip sets only theme_prompt and leaves theme_history as it is.
        chips.push_back(
            ui::el("button")
                .cls("theme-chip")
                .attr("title", prompt)
                .add(theme_chip_label(prompt))
                .on_click([editor, prompt] { editor.edit([&](store::ProjectState& s) { s.theme_prompt = prompt; }); }));
    }
    return chips;
}

ui::Node AiThemeBody(const CardProps& props) {
    const ProjectEditor& editor = props.editor;
    const store::ProjectState& s = editor.project.read();
    // ai_theme_body reads only these two fields and the editor, which stays the same for one
    // screen, so this pair covers everything the body shows.
    return use_cached_node(std::pair(s.theme_prompt, s.theme_history), [&] { return ai_theme_body(editor, s); });
}

namespace {

ui::Node ai_theme_body(const ProjectEditor& editor, const store::ProjectState& s) {
    ui::Node history = ui::none();
    // With an empty history, no label or chip row is added, and ui::none() fills the slot in the
    // fragment.
    if (!s.theme_history.empty()) {
        history = ui::el("div")
                      .cls("theme-history")
                      .add(ui::el("p").cls("theme-history-label").add(RECENT_LABEL),
                           ui::el("div").cls("theme-chips").children(theme_history_chips(editor, s.theme_history)));
    }
    return ui::fragment({
        ui::el("p").cls("hint card-hint").add(THEME_HINT),
        ui::el("textarea")
            .cls("text-input theme-textarea")
            .attr("placeholder", std::string(THEME_PLACEHOLDER))
            .attr("rows", std::string(THEME_ROWS))
            .value(s.theme_prompt)
            .on_input(editor.text(&store::ProjectState::theme_prompt)),
        std::move(history),
    });
}

}  // namespace

}  // namespace kv::project_screen
