#pragma once

#include "project_screen/card_props.hpp"
#include "ui/node.hpp"

namespace kv::project_screen {

// The inside of "2. App Logo (optional)": the logo preview and its buttons.
// Rendered below the card's heading, inside its frame (card_frames.hpp).
ui::Node LogoBody(const CardProps& props);

}  // namespace kv::project_screen
