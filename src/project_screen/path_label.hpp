#pragma once

// A path shown as its file name with its folder, so that the stylesheet can
// give the name a line of its own and shorten the folder from the left; the
// two texts together are the whole path text, so the element's text stays
// the path.

#include <string>
#include <string_view>

#include "ui/node.hpp"

namespace kv::project_screen {

struct PathParts {
    std::string folder;  // up to and including the separator before the name; may be empty
    std::string name;    // the last component (with any trailing separators)
    bool operator==(const PathParts&) const = default;
};

PathParts split_path_text(std::string_view text);

// A span of `classes` holding a "path-folder" span (left out when the folder
// is empty) and a "path-name" span; `title` is the whole text.
ui::Node path_label(std::string_view classes, const std::string& text);

}  // namespace kv::project_screen
