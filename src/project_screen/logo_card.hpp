#pragma once

#include <cstdint>
#include <filesystem>

#include "project_screen/card_props.hpp"
#include "ui/node.hpp"
#include "ui/signal.hpp"
#include "ui/task.hpp"

namespace kv::project_screen {

// The inside of "2. App Logo (optional)": the logo preview and its buttons.
// Rendered below the card's heading, inside its frame (card_frames.hpp).
ui::Node LogoBody(const CardProps& props);

// The "Choose Logo…" dialog, then the copy into the project's "assets" folder
// (the chosen file itself when the copy fails), then logo_path := that, saved.
// A cancelled dialog changes nothing. Each copy moves preview_version on, so
// a logo replaced under the same name is shown anew rather than from the
// page's image cache.
ui::Task<> choose_logo(std::filesystem::path project_dir, ProjectSignal project,
                       ui::Signal<std::uint64_t> preview_version);

// The preview's address: local_image_address of the path, with "?v={version}"
// once a copy was made on this screen (the local image service ignores it).
std::string logo_preview_address(const std::filesystem::path& logo, std::uint64_t version);

}  // namespace kv::project_screen
