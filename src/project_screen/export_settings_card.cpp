#include "project_screen/export_settings_card.hpp"

namespace kv::project_screen {

ui::Node ExportSettingsBody(const CardProps& /*props*/) { return ui::none(); }

}  // namespace kv::project_screen
