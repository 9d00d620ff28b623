/*
 * Lays out the five project cards as one fragment. Each card is a div frame with an h2 heading
 * around a body component, and every body gets the same CardProps. The screenshots card has no
 * heading, and its frame adds card-screenshots. Each body is a separate component, so it can
 * render again without this layout.
 */
#include "project_screen/card_frames.hpp"

#include "project_screen/ai_theme_card.hpp"
#include "project_screen/build_config_card.hpp"
#include "project_screen/constants.hpp"
#include "project_screen/export_settings_card.hpp"
#include "project_screen/logo_card.hpp"
#include "project_screen/screenshots_card.hpp"

namespace kv::project_screen {

ui::Node card_frames(const CardProps& props) {
    return ui::fragment({
        ui::el("div").cls("card").add(ui::el("h2").add(BUILD_CONFIG_HEADING), ui::component(BuildConfigBody, props)),
        ui::el("div").cls("card").add(ui::el("h2").add(LOGO_HEADING), ui::component(LogoBody, props)),
        ui::el("div")
            .cls("card export-settings-card")
            .add(ui::el("h2").add(EXPORT_SETTINGS_HEADING), ui::component(ExportSettingsBody, props)),
        ui::el("div").cls("card card-screenshots").add(ui::component(ScreenshotsBody, props)),
        ui::el("div").cls("card").add(ui::el("h2").add(AI_THEME_HEADING), ui::component(AiThemeBody, props)),
    });
}

}  // namespace kv::project_screen
