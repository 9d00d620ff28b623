#pragma once

#include <filesystem>

#include "ui/callback.hpp"
#include "ui/node.hpp"
#include "ui/signal.hpp"

namespace kv::project_screen {

struct HeaderRowProps {
    std::filesystem::path project_dir;
    ui::Callback<> on_back;
    ui::Signal<bool> show_settings;
    bool operator==(const HeaderRowProps&) const = default;
};

// The back button, the folder's name over the iOS screenshots folder, and
// the gear that opens and closes the settings popup.
ui::Node HeaderRow(const HeaderRowProps& props);

// The gear: a toothed wheel around (10, 10) with a round hole of radius 3.
ui::Node gear_icon();

}  // namespace kv::project_screen
