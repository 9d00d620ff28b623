/*
 * Finds the provisioning profiles installed for the user and turns each into a name and path for a
 * picker. The folder listing keeps files whose extension is exactly PROFILE_EXTENSION, reads each
 * one, takes the display name from the first Name entry in its text or else from the file stem,
 * and orders the results with profile_sort_less. load_provisioning_profiles runs the whole listing
 * on the blocking pool and sets its signal once with the result.
 */
#include "shell/provisioning_profiles.hpp"

#include <algorithm>
#include <system_error>

#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/utf8.hpp"
#include "shell/constants.hpp"
#include "shell/unicode_text.hpp"

namespace kv::shell {

namespace fs = std::filesystem;

namespace {

// The text after the last '.' of the file name, when a '.' follows its first character.
std::optional<std::string> extension_of(const fs::path& file) {
    const std::string name = file.filename().string();
    const auto dot = name.rfind('.');
    // A dot at index 0 marks a hidden name, not an extension: ".mobileprovision" yields nothing
    // and is skipped by the listing.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

std::string stem_of(const fs::path& file) {
    const std::string name = file.filename().string();
    const auto dot = name.rfind('.');
    return platform::utf8_lossy(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
}

// A plain text search, not an XML parse: it takes the first "<key>Name</key>" and then the first
// <string>…</string> after it, even if other elements lie between them.
std::optional<std::string> name_entry(std::string_view text) {
    constexpr std::string_view KEY = "<key>Name</key>";
    constexpr std::string_view OPEN = "<string>";
    constexpr std::string_view CLOSE = "</string>";
    const auto key = text.find(KEY);
    if (key == std::string_view::npos) return std::nullopt;
    const auto open = text.find(OPEN, key + KEY.size());
    if (open == std::string_view::npos) return std::nullopt;
    const auto begin = open + OPEN.size();
    const auto close = text.find(CLOSE, begin);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(trim_white_space(text.substr(begin, close - begin)));
}

bool preferred(std::string_view name) {
    const std::string lower = lowercase_full(name);
    return lower.find("distribution") != std::string::npos || lower.find("appstore") != std::string::npos;
}

}  // namespace

std::optional<ProvisioningProfile> read_provisioning_profile(const fs::path& file) {
    auto bytes = platform::read_regular_file(file, MAX_PROFILE_FILE_BYTES);
    if (!bytes) return std::nullopt;
    // Lossy decoding lets the text search run over the whole file even where its bytes are not
    // UTF-8.
    const std::string text = platform::utf8_lossy(*bytes);
    ProvisioningProfile profile;
    if (auto name = name_entry(text)) {
        profile.name = std::move(*name);
    } else {
        profile.name = file.has_filename() ? stem_of(file) : std::string{};
    }
    profile.path = platform::utf8_lossy(file.string());
    return profile;
}

bool profile_sort_less(std::string_view a, std::string_view b) {
    const bool pa = preferred(a);
    const bool pb = preferred(b);
    // A single preferred name sorts first ("iOS AppStore" before "Alpha Dev"); two preferred or
    // two plain names fall back to byte order, where "Zed" precedes "app" because uppercase bytes
    // are lower.
    if (pa != pb) return pa;
    // string_view compares as unsigned bytes (char_traits<char>::compare is memcmp).
    return a.compare(b) < 0;
}

std::vector<ProvisioningProfile> list_provisioning_profiles_in(const fs::path& folder) {
    std::vector<ProvisioningProfile> profiles;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // increment(ec) reports errors instead of throwing; any error ends the loop and keeps the
    // profiles gathered so far.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        const auto extension = extension_of(entry);
        if (!extension || *extension != PROFILE_EXTENSION) continue;
        if (auto profile = read_provisioning_profile(entry)) profiles.push_back(std::move(*profile));
    }
    // A stable sort keeps directory order among profiles with equal names.
    std::stable_sort(profiles.begin(), profiles.end(), [](const ProvisioningProfile& x, const ProvisioningProfile& y) {
        return profile_sort_less(x.name, y.name);
    });
    return profiles;
}

std::vector<ProvisioningProfile> list_provisioning_profiles() {
    const fs::path home = platform::home_dir().value_or(fs::path{});
    return list_provisioning_profiles_in(home / PROFILES_SUBFOLDER);
}

ui::Task<> load_provisioning_profiles(ui::Signal<std::vector<ProvisioningProfile>> profiles) {
    auto job = [] { return list_provisioning_profiles(); };
    auto listed = co_await ui::blocking(job);
    // A job that yields no result still sets the signal, to an empty list, so readers stop waiting
    // on it.
    profiles.set(listed ? std::move(*listed) : std::vector<ProvisioningProfile>{});
}

}  // namespace kv::shell
