#pragma once

#include <string>

#include "project_screen/screen_state.hpp"
#include "ui/node.hpp"

namespace kv::project_screen {

struct ProgressViewProps {
    ui::Signal<ProgressLog> progress_log;
    bool operator==(const ProgressViewProps&) const = default;
};

// The Progress tab: the empty text, or a "log-scroll" box with one plain
// line per entry. An appended line costs the same whatever the log's length.
ui::Node ProgressView(const ProgressViewProps& props);

// One line of the Progress box: always plain, never coloured.
ui::Node progress_log_line(const std::string& line);

}  // namespace kv::project_screen
