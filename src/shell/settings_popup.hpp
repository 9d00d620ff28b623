#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/provisioning_profiles.hpp"
#include "shell/screen_props.hpp"
#include "ui/callback.hpp"
#include "ui/node.hpp"
#include "ui/task.hpp"

namespace kv::shell {

struct SettingsPopupProps {
    ui::Callback<> on_close;
    bool operator==(const SettingsPopupProps&) const = default;
};

// The settings panel over a dimmed backdrop. Every change writes its one
// field of the settings context and saves the whole record at once; the
// backdrop and "✕" call on_close (the host then stops rendering it). Lists
// the signing identities and provisioning profiles once per mount, offering
// drop-downs when any are found, free text fields otherwise.
ui::Node SettingsPopup(const SettingsPopupProps& props);

// The App's settings file from the context, or the store's own.
SettingsFile use_settings_file();

// An optional "+" and ASCII digits only, within 32 bits; nothing otherwise.
std::optional<std::uint32_t> parse_inference_steps(std::string_view text);

// The Inference Steps handler: a parsed number is clamped to 10..50, written
// and saved; an unparsable text writes and saves nothing.
void on_inference_steps_input(const SettingsSignal& settings, const SettingsFile& file, std::string_view text);

// The options of the two drop-downs; the first "choose" option only while the
// stored value is empty.
std::vector<ui::Node> identity_options(const std::vector<std::string>& identities, const std::string& apple_identity);
std::vector<ui::Node> profile_options(const std::vector<ProvisioningProfile>& profiles,
                                      const std::string& provisioning_profile);

// The open-file dialog of "Browse…": a picked file's path becomes the profile.
ui::Task<> choose_provisioning_profile(SettingsSignal settings, SettingsFile file);

}  // namespace kv::shell
