#pragma once

#include <cstdint>

#include "project_screen/screen_state.hpp"
#include "ui/node.hpp"
#include "ui/signal.hpp"

namespace kv::project_screen {

struct OutputPanelProps {
    ScreenSignals screen;
    ui::Signal<std::uint64_t> preview_version;
    bool operator==(const OutputPanelProps&) const = default;
};

// The last card: five tabs with their badges and the Build spinner, and the
// view of the selected tab. It lives as long as the screen, so a task started
// from a button it renders itself (as the publish and build views' buttons
// are) survives a change of tab.
ui::Node OutputPanel(const OutputPanelProps& props);

// The click handler of one tab: selects it, nothing else.
void select_output_tab(const ui::Signal<OutputTab>& output_tab, OutputTab tab);

}  // namespace kv::project_screen
