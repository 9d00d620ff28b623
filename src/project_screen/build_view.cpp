#include "project_screen/build_view.hpp"

namespace kv::project_screen {

ui::Node build_view(const ScreenSignals& /*screen*/) { return ui::el("div").cls("build-panel"); }

}  // namespace kv::project_screen
