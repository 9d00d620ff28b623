#include "project_screen/logo_card.hpp"

namespace kv::project_screen {

ui::Node LogoBody(const CardProps& /*props*/) { return ui::none(); }

}  // namespace kv::project_screen
