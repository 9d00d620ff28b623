#pragma once

#include "project_screen/card_props.hpp"
#include "ui/node.hpp"

namespace kv::project_screen {

// The inside of "5. AI Theme": the theme prompt and its history.
// Rendered below the card's heading, inside its frame (card_frames.hpp).
ui::Node AiThemeBody(const CardProps& props);

}  // namespace kv::project_screen
