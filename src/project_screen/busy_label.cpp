/*
 * Fills a run button with a spinner span and the busy text while running, otherwise with the plain
 * label.
 */
#include "project_screen/busy_label.hpp"

#include <string>

namespace kv::project_screen {

void add_busy_label(ui::Node& button, bool running, std::string_view spinner_classes, std::string_view busy_text,
                    std::string_view label) {
    if (running) {
        button.add(ui::el("span").cls(std::string(spinner_classes)), busy_text);
    } else {
        button.add(label);
    }
}

}  // namespace kv::project_screen
