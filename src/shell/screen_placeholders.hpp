#pragma once

#include "ui/node.hpp"

namespace kv::shell {

struct ProjectViewProps;

// A stand-in until the project screen takes its place: the open folder with a
// back button.
ui::Node ProjectPlaceholder(const ProjectViewProps& props);

}  // namespace kv::shell
