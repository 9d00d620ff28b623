#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/signal.hpp"
#include "ui/task.hpp"

namespace kv::shell {

// One installed profile: the name shown and the path stored.
struct ProvisioningProfile {
    std::string name;
    std::string path;  // undecodable bytes as U+FFFD
    bool operator==(const ProvisioningProfile&) const = default;
};

// The profile's Name entry (trimmed), else the file name without its
// extension. Nothing when the file cannot be read as a regular file.
std::optional<ProvisioningProfile> read_provisioning_profile(const std::filesystem::path& file);

// Names holding "distribution" or "appstore" in any letter case come first;
// otherwise byte order.
bool profile_sort_less(std::string_view a, std::string_view b);

// The "*.mobileprovision" files of folder (exact extension), sorted stably
// with profile_sort_less; empty when the folder cannot be listed.
std::vector<ProvisioningProfile> list_provisioning_profiles_in(const std::filesystem::path& folder);

// The same for "Library/MobileDevice/Provisioning Profiles" under the home
// folder. Blocking: run it on the blocking pool.
std::vector<ProvisioningProfile> list_provisioning_profiles();

// Lists on the blocking pool and sets `profiles` once (empty when the job failed).
ui::Task<> load_provisioning_profiles(ui::Signal<std::vector<ProvisioningProfile>> profiles);

}  // namespace kv::shell
