#include "project_screen/build_config_card.hpp"

namespace kv::project_screen {

ui::Node BuildConfigBody(const CardProps& /*props*/) { return ui::none(); }

}  // namespace kv::project_screen
