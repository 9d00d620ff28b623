#include "project_screen/publish_view.hpp"

namespace kv::project_screen {

ui::Node publish_view(const ScreenSignals& /*screen*/) { return ui::el("div").cls("publish-panel"); }

}  // namespace kv::project_screen
