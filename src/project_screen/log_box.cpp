/*
 * Renders one log list as a labelled, scrolling box. look_of maps each LogList to its label, its
 * scroll classes and its line builder. Each builder styles a line with log_line_class for its own
 * list. LogBox reads the lines and passes them, with that builder, to the append-rows hook's
 * render, and shows nothing while the list is empty.
 */
#include "project_screen/log_box.hpp"

#include <string_view>

#include "project_screen/constants.hpp"
#include "project_screen/shown_text.hpp"
#include "ui/append_rows.hpp"

namespace kv::project_screen {
namespace {

ui::Node log_line(LogList list, const std::string& line) {
    return ui::el("p").cls(std::string(log_line_class(list, line))).add(shown_text(line));
}

struct BoxLook {
    std::string_view label;
    std::string_view scroll_classes;
    // This is a plain function pointer, so it holds one of the three named line builders defined
    // below.
    ui::Node (*make_line)(const std::string&);
};

// Build breaks out of the switch, so Build, and any value matching no case, gets the build label
// and scroll classes.
BoxLook look_of(LogList list) {
    switch (list) {
        case LogList::AppStoreConnect:
            return {ASC_LOG_LABEL, PUBLISH_LOG_SCROLL, &app_store_log_line};
        case LogList::GooglePlay:
            return {PLAY_LOG_LABEL, PUBLISH_LOG_SCROLL, &google_play_log_line};
        case LogList::Build:
            break;
    }
    return {BUILD_LOG_LABEL, BUILD_LOG_SCROLL, &build_log_line};
}

}  // namespace

ui::Node build_log_line(const std::string& line) { return log_line(LogList::Build, line); }
ui::Node app_store_log_line(const std::string& line) { return log_line(LogList::AppStoreConnect, line); }
ui::Node google_play_log_line(const std::string& line) { return log_line(LogList::GooglePlay, line); }

ui::Node LogBox(const LogBoxProps& props) {
    // The hook is called before the empty check, so it runs on every render, whether the list is
    // empty or not.
    auto& rows = ui::use_append_rows<std::string>();
    const LogLines& lines = props.log.read();
    if (lines.empty()) return ui::none();
    const BoxLook look = look_of(props.list);
    return ui::el("div")
        .cls("publish-log")
        .add(ui::el("p").cls("publish-log-label").add(look.label),
             ui::el("div").cls(std::string(look.scroll_classes)).add(rows.render(lines, look.make_line)));
}

}  // namespace kv::project_screen
