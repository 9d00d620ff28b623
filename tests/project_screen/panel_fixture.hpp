/*
 * Gives output panel tests a Panel that owns a full ScreenSignals set and mounts OutputPanel in a
 * UiHarness. It also offers helpers that read tabs, classes, disabled flags, log lines and edit
 * counts from the harness page. fresh_signals gives every signal an idle or empty start, so only
 * the starting tab varies; a test may instead pass its own signals and a wrapper node.
 */
#pragma once

// The output panel on its own signals, headless, on the tab a test starts with.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "project_screen/output_panel.hpp"
#include "support/ui_harness.hpp"
#include "ui/ui.hpp"

namespace kv::project_screen::panel_test {

// Every status is idle, every log empty, the settings and language picker flags false, the locale
// en-US and the folder a fixed placeholder; tests change these signals before or after mounting.
inline ScreenSignals fresh_signals(OutputTab tab) {
    ScreenSignals s;
    s.project_dir = "/p";
    s.settings = SettingsSignal(store::Settings{});
    s.project = ProjectSignal(store::default_project_state());
    s.gen_status = ui::Signal<GenerationStatus>(GenerationStatus::idle());
    s.progress_log = ui::Signal<ProgressLog>(ProgressLog{});
    s.show_settings = ui::Signal<bool>(false);
    s.output_tab = ui::Signal<OutputTab>(tab);
    s.active_locale = ui::Signal<std::string>("en-US");
    s.lang_picker_open = ui::Signal<bool>(false);
    s.asc_status = ui::Signal<PublishStatus>(PublishStatus::idle());
    s.asc_log = ui::Signal<LogLines>(LogLines{});
    s.gplay_status = ui::Signal<PublishStatus>(PublishStatus::idle());
    s.gplay_log = ui::Signal<LogLines>(LogLines{});
    s.build_status = ui::Signal<BuildStatus>(BuildStatus::idle());
    s.build_log = ui::Signal<LogLines>(LogLines{});
    return s;
}

struct Panel {
    explicit Panel(OutputTab tab) : Panel(fresh_signals(tab)) {}
    // wrap places the panel below what a test's ancestor provides.
    explicit Panel(ScreenSignals signals, const std::function<ui::Node(ui::Node)>& wrap = {}) : s(std::move(signals)) {
        // s and version are already set here, because member initialisers run before the
        // constructor body; the props take s and the version signal, which starts at 1.
        ui::Node panel = ui::component(OutputPanel, OutputPanelProps{s, version});
        // h is a unique_ptr so it can be made last, after s and version exist; with a wrap the
        // harness mounts the wrapped node, so the panel sees whatever the wrapper's ancestors
        // provide.
        h = std::make_unique<ui_test::UiHarness>(wrap ? wrap(std::move(panel)) : std::move(panel));
    }

    // i counts the element children of the output-tabs row, 0 being the first tab; at throws when
    // i is past the last tab.
    ui::NodeId tab(std::size_t i) const { return h->page().element_children(h->find("output-tabs")).at(i); }
    // A node without a class attribute reads as the empty string.
    std::string cls(ui::NodeId id) const { return h->page().attr(id, "class").value_or(""); }
    bool disabled(ui::NodeId id) const { return h->page().attr(id, "disabled").has_value(); }
    std::vector<ui::NodeId> children(ui::NodeId id) const { return h->page().element_children(id); }
    // Class and text of every line in the box whose scroll element has this class.
    std::vector<std::pair<std::string, std::string>> lines(std::string_view scroll_class) const {
        std::vector<std::pair<std::string, std::string>> out;
        for (auto id : children(h->find(scroll_class))) out.emplace_back(cls(id), h->text(id));
        return out;
    }
    // Sum the edits of every batch from index batch onward. Take page().batches().size() before an
    // action and pass it here to count the action's edits: two batches of 2 and 3 edits after the
    // mark give 5.
    std::size_t edits_since(std::size_t batch) const {
        std::size_t n = 0;
        for (std::size_t b = batch; b < h->page().batches().size(); ++b) n += h->page().batches()[b].size();
        return n;
    }

    ScreenSignals s;
    // Shared with the panel through its props, starting at 1; a test may set it to hand the panel
    // a new value.
    ui::Signal<std::uint64_t> version{1};
    std::unique_ptr<ui_test::UiHarness> h;
};

}  // namespace kv::project_screen::panel_test
