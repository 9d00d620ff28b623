#pragma once

#include "project_screen/card_props.hpp"
#include "ui/node.hpp"

namespace kv::project_screen {

// The inside of the screenshots card: the language tab bar and the source screenshot list.
// Rendered below the card's heading, inside its frame (card_frames.hpp).
ui::Node ScreenshotsBody(const CardProps& props);

}  // namespace kv::project_screen
