#include "project_screen/ai_theme_card.hpp"

namespace kv::project_screen {

ui::Node AiThemeBody(const CardProps& /*props*/) { return ui::none(); }

}  // namespace kv::project_screen
