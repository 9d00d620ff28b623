#include "project_screen/screenshots_card.hpp"

#include "project_screen/language_tabs.hpp"
#include "project_screen/source_list.hpp"

namespace kv::project_screen {

// Two components, so a tab switch renders the tab bar and the new language's
// list and nothing else of the screen.
ui::Node ScreenshotsBody(const CardProps& props) {
    return ui::fragment({ui::component(LanguageTabBar, props), ui::component(SourceList, props)});
}

}  // namespace kv::project_screen
