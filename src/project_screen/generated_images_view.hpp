#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "project_screen/screen_state.hpp"
#include "ui/node.hpp"

namespace kv::project_screen {

struct GeneratedImagesProps {
    ProjectSignal project;
    ui::Signal<std::uint64_t> preview_version;
    bool operator==(const GeneratedImagesProps&) const = default;
};

// The Generated Images tab: the empty text, or a "preview-grid" with one
// item per entry of generated_urls, numbered "Screen 1" on over all languages.
ui::Node GeneratedImagesView(const GeneratedImagesProps& props);

// The preview items. The page keeps a decoded image by its address, and a
// run writes its files under the same names again, so each address carries
// "?v={version}" (the local image service ignores the query).
std::vector<ui::Node> preview_items(const std::vector<std::string>& urls, std::uint64_t version);

// A number no earlier preview address of this process used: taken when a
// screen opens and whenever one of its runs starts.
std::uint64_t next_preview_version();

}  // namespace kv::project_screen
