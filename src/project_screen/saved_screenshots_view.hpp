#pragma once

#include <vector>

#include "project_screen/screen_state.hpp"
#include "ui/node.hpp"

namespace kv::project_screen {

struct SavedScreenshotsProps {
    ProjectSignal project;
    bool operator==(const SavedScreenshotsProps&) const = default;
};

// The Saved Screenshots tab: the empty text, or one row per entry of
// output_paths placed straight in the content area.
ui::Node SavedScreenshotsView(const SavedScreenshotsProps& props);

// One "output-row" per entry: its label and its path as text (bytes that are
// not UTF-8 shown as U+FFFD).
std::vector<ui::Node> saved_output_rows(const std::vector<store::OutputEntry>& entries);

}  // namespace kv::project_screen
