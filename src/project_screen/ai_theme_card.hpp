#pragma once

#include <string>
#include <vector>

#include "project_screen/card_props.hpp"
#include "ui/node.hpp"

namespace kv::project_screen {

// The inside of "5. AI Theme": the theme prompt and its history.
// Rendered below the card's heading, inside its frame (card_frames.hpp).
ui::Node AiThemeBody(const CardProps& props);

// One chip per recent prompt, newest first; a click puts the whole prompt
// into the textarea and saves (the history keeps its order).
std::vector<ui::Node> theme_history_chips(const ProjectEditor& editor, const std::vector<std::string>& history);

}  // namespace kv::project_screen
