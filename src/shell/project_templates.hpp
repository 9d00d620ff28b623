#pragma once

// The files of a new project. A template names its values in braces ({name},
// {slug}, {bundle_id}, {features}, {platform_word}); every other brace is
// literal text. The text builders escape each value for the place it goes, so
// any App Name, slug or bundle id reads back unchanged: a TOML basic string, XML
// character data, a Rust string literal that is also a format string.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/project_state.hpp"

namespace kv::shell {

inline constexpr std::string_view CARGO_TOML_TEMPLATE =
    "[package]\n"
    "name = \"{slug}\"\n"
    "version = \"0.1.0\"\n"
    "edition = \"2021\"\n"
    "\n"
    "[dependencies]\n"
    "dioxus = { version = \"0.6\", features = {features} }\n";

inline constexpr std::string_view DIOXUS_TOML_TEMPLATE =
    "[application]\n"
    "name = \"{slug}\"\n"
    "default_platform = \"{platform_word}\"\n"
    "\n"
    "[web.app]\n"
    "title = \"{name}\"\n"
    "\n"
    "[web.resource]\n"
    "style = []\n"
    "script = []\n"
    "\n"
    "[bundle]\n"
    "identifier = \"{bundle_id}\"\n"
    "publisher = \"Quendary\"\n"
    "icon = [\"assets/icon.png\"]\n"
    "name = \"{name}\"\n";

inline constexpr std::string_view MAIN_RS_TEMPLATE =
    "use dioxus::prelude::*;\n"
    "\n"
    "fn main() {\n"
    "    dioxus::launch(App);\n"
    "}\n"
    "\n"
    "#[component]\n"
    "fn App() -> Element {\n"
    "    rsx! {\n"
    "        div {\n"
    "            h1 { \"{name}\" }\n"
    "            p { \"Hello, world!\" }\n"
    "        }\n"
    "    }\n"
    "}\n";

inline constexpr std::string_view ENTITLEMENTS_TEMPLATE =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\"\n"
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>application-identifier</key>\n"
    "\t<string>{bundle_id}</string>\n"
    "\t<key>get-task-allow</key>\n"
    "\t<false/>\n"
    "</dict>\n"
    "</plist>\n";

inline constexpr std::string_view PROJECT_GITIGNORE = "/target\nkorvalinth.json\n.env\n";
inline constexpr std::string_view BUILD_NUMBER_TXT = "1\n";

// The Cargo.toml feature list of each platform, indexed by the enum's number
// (desktop, ios, android, ios_android).
inline constexpr std::array<std::string_view, 4> FEATURES_BY_PLATFORM = {R"(["desktop"])", R"(["mobile"])",
                                                                         R"(["mobile"])", R"(["mobile", "router"])"};
std::string_view features_by_platform(store::PlatformType platform);
// "desktop" for the desktop platform, "mobile" for the others.
std::string_view platform_word(store::PlatformType platform);

// The template with each {placeholder} of `values` replaced in one pass, so a
// value that itself holds a placeholder's text stays as it is.
std::string fill_template(std::string_view text, const std::vector<std::pair<std::string_view, std::string>>& values);

// What goes between the quotes of a TOML basic string.
std::string toml_string_content(std::string_view text);
// XML character data; characters XML cannot hold become U+FFFD.
std::string xml_text(std::string_view text);
// What goes between the quotes of a Rust string literal read as a format
// string (braces doubled); controls and the text-direction characters rustc
// refuses raw become \u{..} escapes.
std::string rust_format_string_content(std::string_view text);

std::string cargo_toml(std::string_view slug, store::PlatformType platform);
std::string dioxus_toml(std::string_view name, std::string_view slug, std::string_view bundle_id,
                        store::PlatformType platform);
std::string main_rs(std::string_view name);
std::string entitlements_plist(std::string_view bundle_id);

}  // namespace kv::shell
