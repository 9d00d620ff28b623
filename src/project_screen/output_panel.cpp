/*
 * Draws the last card: a row of five tab buttons and, below it, the view of the tab held in
 * output_tab. OutputPanel reads the selected tab, the progress log, the project and the build
 * status, so any change to them renders the tabs again with new badges. A click goes through
 * select_output_tab, and tab_view then builds the one view shown.
 */
#include "project_screen/output_panel.hpp"

#include <string>
#include <string_view>

#include "project_screen/build_view.hpp"
#include "project_screen/constants.hpp"
#include "project_screen/generated_images_view.hpp"
#include "project_screen/progress_view.hpp"
#include "project_screen/publish_view.hpp"
#include "project_screen/saved_screenshots_view.hpp"

namespace kv::project_screen {
namespace {

ui::Node badge(std::size_t count) {
    // A count of zero shows no badge rather than a "0".
    if (count == 0) return ui::none();
    return ui::el("span").cls("tab-badge").add(std::to_string(count));
}

ui::Node tab_button(const ui::Signal<OutputTab>& output_tab, OutputTab tab, OutputTab selected, std::string_view text,
                    std::string_view extra_class, ui::Node after) {
    // Only the button whose tab equals the selected one gets "active"; the first three tabs pass
    // an empty extra class.
    return ui::el("button")
        .classes({"output-tab", {"active", tab == selected}, extra_class})
        .on_click([output_tab, tab] { select_output_tab(output_tab, tab); })
        .add(text, std::move(after));
}

// Progress, Generated and Saved become components of their own, while Publish and Build are plain
// nodes built within this panel's render.
ui::Node tab_view(const OutputPanelProps& props, OutputTab tab) {
    const ScreenSignals& s = props.screen;
    switch (tab) {
        case OutputTab::Progress:
            return ui::component(ProgressView, ProgressViewProps{s.progress_log});
        case OutputTab::GeneratedImages:
            return ui::component(GeneratedImagesView, GeneratedImagesProps{s.project, props.preview_version});
        case OutputTab::SavedScreenshots:
            return ui::component(SavedScreenshotsView, SavedScreenshotsProps{s.project});
        case OutputTab::Publish:
            return publish_view(s);
        case OutputTab::Build:
            return build_view(s);
    }
    return ui::none();
}

}  // namespace

void select_output_tab(const ui::Signal<OutputTab>& output_tab, OutputTab tab) { output_tab.set(tab); }

ui::Node OutputPanel(const OutputPanelProps& props) {
    const ScreenSignals& s = props.screen;
    const OutputTab selected = s.output_tab.read();
    // Only the length is kept, for the Progress badge, but reading the log still makes the panel
    // render again on each appended line.
    const std::size_t lines = s.progress_log.read().size();
    const store::ProjectState& project = s.project.read();
    // While the build runs, the Build tab shows a spinner in place of a count.
    const bool building = s.build_status.read().is_running();
    const auto& tab = s.output_tab;
    return ui::el("div")
        .cls("card output-panel")
        .add(ui::el("div")
                 .cls("output-tabs")
                 .add(tab_button(tab, OutputTab::Progress, selected, PROGRESS_TAB, {}, badge(lines)),
                      tab_button(tab, OutputTab::GeneratedImages, selected, GENERATED_TAB, {},
                                 badge(project.generated_urls.size())),
                      tab_button(tab, OutputTab::SavedScreenshots, selected, SAVED_TAB, {},
                                 badge(project.output_paths.size())),
                      tab_button(tab, OutputTab::Publish, selected, PUBLISH_TAB, "output-tab-publish", ui::none()),
                      tab_button(tab, OutputTab::Build, selected, BUILD_TAB, "output-tab-build",
                                 building ? ui::el("span").cls("spinner spinner-dark") : ui::none())),
             ui::el("div").cls("output-content").add(tab_view(props, selected)));
}

}  // namespace kv::project_screen
