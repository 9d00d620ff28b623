#pragma once

// The two effects of ProjectView that run scripts in the page. Each start is
// a UI task of the screen; results and evaluation errors are dropped.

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

}  // namespace kv::project_screen
