#pragma once

#include "project_screen/card_props.hpp"
#include "ui/node.hpp"

namespace kv::project_screen {

// The inside of "3. Export Settings": the size check lists, the export switches and the colours.
// Rendered below the card's heading, inside its frame (card_frames.hpp).
ui::Node ExportSettingsBody(const CardProps& props);

}  // namespace kv::project_screen
