#pragma once

#include <string>

#include "project_screen/log_line_class.hpp"
#include "project_screen/screen_state.hpp"
#include "ui/node.hpp"

namespace kv::project_screen {

struct LogBoxProps {
    ui::Signal<LogLines> log;
    LogList list = LogList::Build;
    bool operator==(const LogBoxProps&) const = default;
};

// The output box of an upload or a build: its label, then a "log-scroll" box
// with one coloured line per entry; nothing while the list is empty. A
// component of its own so that its rows are kept: an appended line costs the
// same whatever the log's length, and the view around it does not render
// again for it.
ui::Node LogBox(const LogBoxProps& props);

// One line of such a box, classed by that list's rule.
ui::Node build_log_line(const std::string& line);
ui::Node app_store_log_line(const std::string& line);
ui::Node google_play_log_line(const std::string& line);

}  // namespace kv::project_screen
