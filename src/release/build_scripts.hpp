#pragma once

// The four build scripts of a project: their values, rendering and writing.

#include <array>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv::release {

// Copied from the project and the settings when a build starts, untrimmed.
struct BuildScriptInputs {
    std::string app_name;
    std::string project_slug;
    std::string ios_bundle_id;
    std::string android_bundle_id;
    std::string apple_identity;
    std::string provisioning_profile;  // a file path
    std::string ios_short_version;

    friend bool operator==(const BuildScriptInputs&, const BuildScriptInputs&) = default;
};

inline constexpr std::string_view IOS_SCRIPT = "build_ios_distribution.sh";
inline constexpr std::string_view ANDROID_RELEASE_SCRIPT = "build_android_release.sh";
inline constexpr std::string_view ANDROID_ASSEMBLE_SCRIPT = "build_android.sh";
inline constexpr std::string_view APK_SCRIPT = "build_apk.sh";

// The files in the order they are rendered and written.
inline constexpr std::array<std::string_view, 4> BUILD_SCRIPT_FILES = {IOS_SCRIPT, ANDROID_RELEASE_SCRIPT,
                                                                       ANDROID_ASSEMBLE_SCRIPT, APK_SCRIPT};

// The slug whose release builds sign with the key from ANDROID_KEYSTORE_PATH.
inline constexpr std::string_view SPECIAL_KEYSTORE_SLUG = "pelto";
inline constexpr std::string_view SPECIAL_KEYSTORE_PATH = "$ANDROID_KEYSTORE_PATH";
inline constexpr std::string_view SPECIAL_KEY_ALIAS = "upload";
inline constexpr std::string_view DEFAULT_KEYSTORE_PATH = "$HOME/code/dioxus/keystores/quendary-release.keystore";

// "com.example." and the slug with its first character upper-cased (full
// Unicode mapping: "ß" gives "SS"): the package dx generates, which the
// Android scripts replace.
std::string old_package(std::string_view project_slug);

// The release script's signing values. keystore_path is a text the script
// expands at run time.
struct ReleaseKeystore {
    std::string keystore_path;
    std::string key_alias;
    friend bool operator==(const ReleaseKeystore&, const ReleaseKeystore&) = default;
};
ReleaseKeystore release_keystore(std::string_view project_slug);

// One value a template may name. A fixed value is our own text, which may
// stand raw (unquoted) for bash to expand.
struct TemplateValue {
    std::string_view name;
    std::string text;
    bool fixed = false;
};

// The template with every marker replaced (build_templates.hpp describes the
// markers). A marker naming no given value, an unknown step, or a raw marker
// of a typed value is an error naming it.
std::expected<std::string, std::string> render_template(std::string_view text, std::span<const TemplateValue> values);

struct RenderedScript {
    std::string_view file_name;
    std::string text;
};

// The four scripts in BUILD_SCRIPT_FILES order.
std::vector<RenderedScript> render_build_scripts(const BuildScriptInputs& inputs);

// Renders the four scripts and writes each into the project folder: a new
// file beside it, then renamed over it, so a crash or a full disk never leaves
// a half-written script and a link planted at its name is replaced, not
// followed. A replaced script keeps its permission bits; a new one gets
// 0666 less the umask (no executable bit: they are run through bash). The
// names of the files written, in order; one that could not be written is
// left out without a message. No folder is created. A script changed since it
// was last written is first kept as "<name>.bak" (script_backup.hpp), and
// `warnings` gets one line about it.
std::vector<std::string> write_build_scripts(const std::filesystem::path& project_dir, const BuildScriptInputs& inputs,
                                             std::vector<std::string>* warnings = nullptr);

struct WrittenScripts {
    std::vector<std::string> names;     // written, in order
    std::vector<std::string> warnings;  // "⚠️" lines about changed scripts
};

// The blocking job the build task runs: write_build_scripts.
WrittenScripts write_build_scripts_job(const std::filesystem::path& project_dir, const BuildScriptInputs& inputs);

}  // namespace kv::release
