#pragma once

#include "project_screen/card_props.hpp"
#include "ui/node.hpp"

namespace kv::project_screen {

// The inside of "1. Build Config": the identity fields and the platform buttons.
// Rendered below the card's heading, inside its frame (card_frames.hpp).
ui::Node BuildConfigBody(const CardProps& props);

}  // namespace kv::project_screen
