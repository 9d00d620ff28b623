/*
 * Renders the language tab bar of the screenshots card and handles its edits. LanguageTabBar reads
 * the project, the active locale and the picker flag. It then builds through language_tab_bar
 * under use_cached_node, keyed on the locales, the active code, the open flag and the active
 * language's source count. Tabs select a language and close the picker. Picker items add a
 * language through on_language_pick, and each remove button calls on_remove_language_click; both
 * change the record through the rules in language_edit. The state shared across all of these is
 * the editor's project signal plus the active_locale and lang_picker_open signals from CardProps.
 */
#include "project_screen/language_tabs.hpp"

#include <tuple>

#include "project_screen/cached_node.hpp"
#include "project_screen/constants.hpp"
#include "project_screen/language_edit.hpp"
#include "project_screen/source_list.hpp"
#include "store/project_file.hpp"

namespace kv::project_screen {

void on_language_pick(const CardProps& props, const std::string& code) {
    {
        // The write handle lives in its own block, so it goes out of scope before the signals are
        // set. The save runs only when add_language added the code, so picking an existing code
        // just selects it.
        auto write = props.editor.project.write();
        if (add_language(*write, code)) store::save_project_state(props.editor.project_dir, *write);
    }
    // The tab is selected even when the code was already a language.
    props.active_locale.set(code);
    props.lang_picker_open.set(false);
}

void on_remove_language_click(const CardProps& props, const std::string& code) {
    // active is read with peek before the edit. remove_language returns active unless the removed
    // tab was the selected one, so the signal is set only when the selection actually moves.
    const std::string active = props.active_locale.peek();
    std::string next;
    props.editor.edit([&](store::ProjectState& s) { next = remove_language(s, code, active); });
    if (next != active) props.active_locale.set(std::move(next));
}

std::vector<ui::Node> language_tabs(const CardProps& props, const std::vector<std::string>& locales,
                                    const std::string& active) {
    std::vector<ui::Node> tabs;
    tabs.reserve(locales.size());
    for (const std::string& code : locales) {
        ui::Node remove = ui::none();
        // The base language gets no remove button, so it cannot be removed from its tab.
        if (code != BASE_LANGUAGE) {
            remove = ui::el("button")
                         .cls("lang-tab-remove")
                         .attr("title", std::string(REMOVE_LANGUAGE_TITLE))
                         .add(REMOVE_LANGUAGE_TEXT)
                         .on_click([props, code](ui::Event& e) {
                             // Removing a tab never selects it.
                             e.stop_propagation();
                             on_remove_language_click(props, code);
                         });
        }
        tabs.push_back(ui::el("div")
                           .classes({"lang-tab", {"lang-tab-active", code == active}})
                           .on_click([props, code] {
                               // Selecting any tab also closes the language picker.
                               props.lang_picker_open.set(false);
                               props.active_locale.set(code);
                           })
                           .add(ui::el("span")
                                    .cls("lang-tab-name")
                                    // Reached with Tab, chosen with Enter or Space, the others by arrow keys.
                                    .attr("role", "tab")
                                    .attr("tabindex", code == active ? "0" : "-1")
                                    .attr("aria-selected", code == active ? "true" : "false")
                                    .add(language_name(code)),
                                std::move(remove)));
    }
    return tabs;
}

std::vector<ui::Node> language_picker_items(const CardProps& props, const store::ProjectState& state) {
    std::vector<ui::Node> items;
    // The code is copied into the handler as a std::string, because l refers into the vector that
    // languages_to_add returned, which is gone after this loop.
    for (const Language& l : languages_to_add(state)) {
        items.push_back(ui::el("button")
                            .cls("lang-picker-item")
                            .on_click([props, code = std::string(l.code)] { on_language_pick(props, code); })
                            .add(ui::el("span").cls("lang-picker-name").add(l.name),
                                 ui::el("span").cls("lang-picker-code").add(l.code)));
    }
    return items;
}

namespace {

ui::Node language_tab_bar(const CardProps& props, const store::ProjectState& s, const std::string& active, bool open,
                          std::size_t count);

}  // namespace

ui::Node LanguageTabBar(const CardProps& props) {
    const store::ProjectState& s = props.editor.project.read();
    const std::string& active = props.active_locale.read();
    const bool open = props.lang_picker_open.read();
    // The key takes only the number of sources of the active language, and that count is all
    // source_images_row is given. A language with no locale_sources entry counts as zero.
    const auto sources = s.locale_sources.find(active);
    const std::size_t count = sources == s.locale_sources.end() ? 0 : sources->second.size();
    return use_cached_node(std::tuple(s.locales, active, open, count),
                           [&] { return language_tab_bar(props, s, active, open, count); });
}

namespace {

ui::Node language_tab_bar(const CardProps& props, const store::ProjectState& s, const std::string& active, bool open,
                          std::size_t count) {
    ui::Node backdrop = ui::none();
    ui::Node dropdown = ui::none();
    if (open) {
        auto items = language_picker_items(props, s);
        // none_left is taken before items is moved into the fragment, so the "all added" note
        // still knows whether the list was empty.
        const bool none_left = items.empty();
        // The backdrop and the dropdown are built only while the picker is open; a click on the
        // backdrop closes it.
        backdrop = ui::el("div").cls("lang-picker-backdrop").on_click([open_flag = props.lang_picker_open] {
            open_flag.set(false);
        });
        dropdown = ui::el("div")
                       .cls("lang-picker-dropdown")
                       .add(ui::fragment(std::move(items)),
                            none_left ? ui::el("p").cls("lang-picker-empty").add(ALL_LANGUAGES_ADDED) : ui::none());
    }
    // The "+" button flips lang_picker_open from its peeked value. Its wrapper also holds the
    // backdrop and the dropdown, so they render next to the button.
    return ui::el("div")
        .cls("lang-tab-bar")
        .attr("role", "tablist")
        .add(ui::fragment(language_tabs(props, s.locales, active)),
             ui::el("div")
                 .cls("lang-tab-add-wrapper")
                 .add(ui::el("button")
                          .classes({"lang-tab-add", {"lang-tab-add-open", open}})
                          .attr("title", std::string(ADD_LANGUAGE_TITLE))
                          .add(ADD_LANGUAGE_TEXT)
                          .on_click([open_flag = props.lang_picker_open] { open_flag.set(!open_flag.peek()); }),
                      std::move(backdrop), std::move(dropdown)),
             ui::el("div")
                 .cls("lang-tab-bar-right")
                 .add(ui::el("div")
                          .cls("lang-tab-bar-right-inner")
                          .add(source_images_row(props, count),
                               ui::el("p").cls("lang-tab-images-hint").add(IMAGES_HINT))));
}

}  // namespace

}  // namespace kv::project_screen
