/*
 * Renders the project screen's header. It has a back button that calls on_back, and the project
 * folder's last path component as the title with its screenshots folder as the subtitle. A gear
 * button flips the show_settings signal, so one button both opens and closes the settings popup.
 * gear_icon draws that gear as a single SVG path filled with currentColor, so it takes the
 * button's text colour.
 */
#include "project_screen/header_row.hpp"

#include <string>

#include "generate/generation_run.hpp"
#include "generate/path_text.hpp"
#include "platform/utf8.hpp"
#include "project_screen/constants.hpp"

namespace kv::project_screen {
namespace {

// Eight teeth on a wheel of radius 7; the second sub-path is the hole, cut
// out by the even-odd rule.
constexpr const char* GEAR_PATH =
    "M7.95 3.31L8.40 0.94L11.60 0.94L12.05 3.31A7 7 0 0 1 13.29 3.82L15.28 2.46L17.54 4.72L16.18 6.71"
    "A7 7 0 0 1 16.69 7.95L19.06 8.40L19.06 11.60L16.69 12.05A7 7 0 0 1 16.18 13.29L17.54 15.28L15.28 17.54"
    "L13.29 16.18A7 7 0 0 1 12.05 16.69L11.60 19.06L8.40 19.06L7.95 16.69A7 7 0 0 1 6.71 16.18L4.72 17.54"
    "L2.46 15.28L3.82 13.29A7 7 0 0 1 3.31 12.05L0.94 11.60L0.94 8.40L3.31 7.95A7 7 0 0 1 3.82 6.71L2.46 4.72"
    "L4.72 2.46L6.71 3.82A7 7 0 0 1 7.95 3.31Z"
    "M13 10A3 3 0 1 0 7 10A3 3 0 1 0 13 10Z";

}  // namespace

ui::Node gear_icon() {
    // Width, height and viewBox are all 20, so one path unit is one pixel.
    return ui::svg_el("svg")
        .attr("width", "20")
        .attr("height", "20")
        .attr("viewBox", "0 0 20 20")
        .attr("fill", "currentColor")
        .add(ui::svg_el("path").attr("fill-rule", "evenodd").attr("d", GEAR_PATH));
}

ui::Node HeaderRow(const HeaderRowProps& props) {
    // The callback and the signal are copied out of props, so the click lambdas keep their own
    // copies instead of a reference to props.
    auto on_back = props.on_back;
    auto show_settings = props.show_settings;
    // The native path is passed through utf8_lossy before it is shown as text.
    const std::string subtitle = platform::utf8_lossy(generate::screenshots_dir_of(props.project_dir).native());
    // The gear's handler reads show_settings with peek and sets the opposite value.
    return ui::el("div")
        .cls("header-row")
        .add(ui::el("div")
                 .cls("header-left")
                 .add(ui::el("button")
                          .cls("btn btn-icon btn-back")
                          .attr("title", std::string(BACK_TITLE))
                          .add(BACK_TEXT)
                          .on_click([on_back] { on_back(); }),
                      ui::el("div").add(ui::el("h1").add(generate::last_component_text(props.project_dir)),
                                        ui::el("p").cls("subtitle").add(subtitle))),
             ui::el("button")
                 .cls("btn btn-icon")
                 .attr("title", std::string(SETTINGS_TITLE))
                 .add(gear_icon())
                 .on_click([show_settings] { show_settings.set(!show_settings.peek()); }));
}

}  // namespace kv::project_screen
