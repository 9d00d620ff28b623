#include "project_screen/screenshots_card.hpp"

namespace kv::project_screen {

ui::Node ScreenshotsBody(const CardProps& /*props*/) { return ui::none(); }

}  // namespace kv::project_screen
