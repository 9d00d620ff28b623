#pragma once

#include <string_view>

#include "ui/node.hpp"

namespace kv::project_screen {

// A run button's content: a spinner of the given classes and the busy text
// while its own run goes, else its label.
void add_busy_label(ui::Node& button, bool running, std::string_view spinner_classes, std::string_view busy_text,
                    std::string_view label);

}  // namespace kv::project_screen
