/*
 * Splits a path's text at its last separator and renders the folder and the name as two spans
 * under one title.
 */
#include "project_screen/path_label.hpp"

namespace kv::project_screen {

PathParts split_path_text(std::string_view text) {
    // The name starts after the last separator that has something after it.
    const std::size_t end = text.find_last_not_of('/');
    if (end == std::string_view::npos) return {{}, std::string(text)};
    // E.g. "/a/b/" cuts at the second "/", giving "/a/" and "b/"; "", "///" or "abc" give no
    // folder and the whole text as the name.
    const std::size_t cut = text.rfind('/', end);
    if (cut == std::string_view::npos) return {{}, std::string(text)};
    return {std::string(text.substr(0, cut + 1)), std::string(text.substr(cut + 1))};
}

ui::Node path_label(std::string_view classes, const std::string& text) {
    PathParts parts = split_path_text(text);
    return ui::el("span")
        .cls(std::string(classes))
        .attr("title", text)
        .add(parts.folder.empty() ? ui::none() : ui::el("span").cls("path-folder").add(std::move(parts.folder)),
             ui::el("span").cls("path-name").add(std::move(parts.name)));
}

}  // namespace kv::project_screen
