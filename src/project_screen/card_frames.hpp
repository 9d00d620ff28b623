#pragma once

#include "project_screen/card_props.hpp"
#include "ui/node.hpp"

namespace kv::project_screen {

// The five cards in order, each a frame with its heading around its body
// component: 1. Build Config, 2. App Logo (optional), 3. Export Settings,
// the screenshots card (no heading) and 5. AI Theme.
ui::Node card_frames(const CardProps& props);

}  // namespace kv::project_screen
