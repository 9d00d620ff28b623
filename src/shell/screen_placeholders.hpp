#pragma once

#include "ui/node.hpp"

namespace kv::shell {

struct ProjectPickerProps;
struct ProjectViewProps;

// Stand-ins until the project picker and the project screen take their place:
// a folder field with an open button and the recent projects; the open
// folder with a back button.
ui::Node PickerPlaceholder(const ProjectPickerProps& props);
ui::Node ProjectPlaceholder(const ProjectViewProps& props);

}  // namespace kv::shell
