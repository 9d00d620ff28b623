#pragma once

// The settings popup as the project screen hosts it. Until the shell's
// SettingsPopup is in this tree, a small popup of the same frame stands in
// for it: the backdrop and the close button call on_close.

#include "ui/callback.hpp"
#include "ui/node.hpp"

namespace kv::project_screen {

struct SettingsPopupProps {
    ui::Callback<> on_close;
    bool operator==(const SettingsPopupProps&) const = default;
};

ui::Node SettingsPopup(const SettingsPopupProps& props);

}  // namespace kv::project_screen
