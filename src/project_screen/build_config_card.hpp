#pragma once

#include <vector>

#include "project_screen/card_props.hpp"
#include "project_screen/project_edit.hpp"
#include "store/project_state.hpp"
#include "ui/node.hpp"

namespace kv::project_screen {

// The inside of "1. Build Config": the identity fields and the platform buttons.
// Rendered below the card's heading, inside its frame (card_frames.hpp).
ui::Node BuildConfigBody(const CardProps& props);

// The platform and the two export switches that go with it; saved at once.
// A click on the active button applies its row again.
void on_platform_select(const ProjectEditor& editor, store::PlatformType type);

// The four buttons of the "platform-selector": iOS + Android, iOS, Android, Desktop.
std::vector<ui::Node> platform_buttons(const ProjectEditor& editor, store::PlatformType current);

}  // namespace kv::project_screen
