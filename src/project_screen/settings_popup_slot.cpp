/*
 * Renders a backdrop and a popup holding a Settings heading, a close button and a hint; the
 * backdrop and the close button each call their own copy of on_close.
 */
#include "project_screen/settings_popup_slot.hpp"

namespace kv::project_screen {

ui::Node SettingsPopup(const SettingsPopupProps& props) {
    auto on_close = props.on_close;
    return ui::fragment(
        {ui::el("div").cls("settings-backdrop").on_click([on_close] { on_close(); }),
         ui::el("div")
             .cls("settings-popup settings-popup-wide")
             .add(ui::el("div")
                      .cls("settings-header")
                      .add(ui::el("h2").add("Settings"),
                           ui::el("button").cls("btn btn-icon").add("\u2715").on_click([on_close] { on_close(); })),
                  ui::el("p").cls("settings-hint").add("The settings editor is not part of this build yet."))});
}

}  // namespace kv::project_screen
