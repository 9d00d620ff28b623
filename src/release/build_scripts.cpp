/*
 * Renders the four build scripts from their templates and writes them into the project folder.
 * render_template copies the template text. It replaces each well-formed {name|step|...} marker
 * through expand_marker, which runs the named value through the listed escaping steps, and copies
 * a brace that starts no marker as it is. render_build_scripts supplies the values, including the
 * derived old package and keystore. write_build_scripts writes each script that keep_edited_script
 * allows and records a digest for each one written.
 */
#include "release/build_scripts.hpp"

#include <fmt/format.h>

#include <optional>

#include "platform/files.hpp"
#include "platform/utf8.hpp"
#include "release/build_escape.hpp"
#include "release/build_templates.hpp"
#include "release/build_text.hpp"
#include "release/script_backup.hpp"

namespace kv::release {
namespace {

// The contexts a chain of steps may end in; any other last step is followed
// by double quoting.
bool is_outer(EscapeStep step) {
    // For example, {app_name|xml} ends in XmlAttribute and so is double-quoted after it, while
    // {app_name|sq} is left as the step made it.
    return step == EscapeStep::DoubleQuoted || step == EscapeStep::SingleQuoted || step == EscapeStep::Comment;
}

// Only lowercase ASCII and underscore, so {HOME} is not a marker and is copied as it is.
bool is_marker_char(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }

// A marker at text[pos] ("{" name ("|" step)* "}"): its length, or nothing.
std::optional<std::size_t> marker_length(std::string_view text, std::size_t pos) {
    std::size_t i = pos + 1;
    // A word must follow the opening brace and each bar, so {}, {|a}, {a|} and {a||b} are all
    // rejected.
    bool need_word = true;
    while (i < text.size()) {
        const char c = text[i];
        if (is_marker_char(c)) {
            need_word = false;
        } else if (c == '|' && !need_word) {
            need_word = true;
        } else if (c == '}' && !need_word) {
            // The length counts both braces: {a|dq} gives 6.
            return i + 1 - pos;
        } else {
            return std::nullopt;
        }
        ++i;
    }
    // No closing brace before the end of the text means no marker.
    return std::nullopt;
}

std::expected<std::string, std::string> expand_marker(std::string_view marker, std::span<const TemplateValue> values) {
    std::string_view inner = marker.substr(1, marker.size() - 2);
    const std::size_t bar = inner.find('|');
    const std::string_view name = inner.substr(0, bar);
    const TemplateValue* value = nullptr;
    for (const auto& v : values) {
        // There is no break, so the last value with the name wins.
        if (v.name == name) value = &v;
    }
    if (!value) return std::unexpected(fmt::format("no value for the marker {}", marker));
    // A bare {name} gives the value double-quoted.
    if (bar == std::string_view::npos) return double_quoted(value->text);

    std::string_view rest = inner.substr(bar + 1);
    if (rest == "raw") {
        // Raw is allowed only for values marked fixed; keystore_path is the one value given true
        // here.
        if (!value->fixed) return std::unexpected(fmt::format("{} is typed text and cannot stand raw", marker));
        return value->text;
    }
    std::string text = value->text;
    EscapeStep last = EscapeStep::DoubleQuoted;
    // Steps run left to right, innermost context first. For example,
    // {app_name|xml|sed_replacement} applies xml_attribute, then sed_replacement, and then
    // double_quoted, because sed_replacement is not an outer step.
    while (!rest.empty()) {
        const std::size_t next = rest.find('|');
        const std::string_view step_name = rest.substr(0, next);
        // With no bar left, rest becomes empty and the loop ends; marker_length has already ruled
        // out an empty step name.
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        const auto step = escape_step_named(step_name);
        if (!step) return std::unexpected(fmt::format("unknown step \"{}\" in the marker {}", step_name, marker));
        text = escape(text, *step);
        last = *step;
    }
    if (!is_outer(last)) text = double_quoted(text);
    return text;
}

}  // namespace

// For example, the slug myApp gives com.example.MyApp. An empty slug, or one whose first byte
// starts no well-formed character, gives just com.example. The rest of the slug is decoded
// lossily.
std::string old_package(std::string_view project_slug) {
    std::string result = "com.example.";
    const platform::Utf8Sequence first = platform::utf8_sequence_at(project_slug, 0);
    if (first.length == 0) return result;
    result += unicode_upper(project_slug.substr(0, first.length));
    result += platform::utf8_lossy(project_slug.substr(first.length));
    return result;
}

ReleaseKeystore release_keystore(std::string_view project_slug) {
    std::string lower = unicode_lower(project_slug);
    // The slug is compared after lowercasing, so any letter case of SPECIAL_KEYSTORE_SLUG matches;
    // any other slug gets the default path, with its lowercased self as the alias.
    if (lower == SPECIAL_KEYSTORE_SLUG) {
        return {std::string(SPECIAL_KEYSTORE_PATH), std::string(SPECIAL_KEY_ALIAS)};
    }
    return {std::string(DEFAULT_KEYSTORE_PATH), std::move(lower)};
}

std::expected<std::string, std::string> render_template(std::string_view text, std::span<const TemplateValue> values) {
    std::string out;
    out.reserve(text.size() + 1024);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t brace = text.find('{', pos);
        if (brace == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, brace - pos));
        const auto length = marker_length(text, brace);
        if (!length) {
            // The brace is copied and scanning resumes just after it, so {{name}} gives a brace,
            // the expanded name, then a brace.
            out += '{';
            pos = brace + 1;
            continue;
        }
        auto expanded = expand_marker(text.substr(brace, *length), values);
        // The first failing marker ends rendering, and the partial output is discarded.
        if (!expanded) return std::unexpected(std::move(expanded.error()));
        out += *expanded;
        pos = brace + *length;
    }
    return out;
}

std::vector<RenderedScript> render_build_scripts(const BuildScriptInputs& inputs) {
    const ReleaseKeystore keystore = release_keystore(inputs.project_slug);
    const std::vector<TemplateValue> values = {
        {"app_name", inputs.app_name},
        {"project_slug", inputs.project_slug},
        {"ios_bundle_id", inputs.ios_bundle_id},
        {"android_bundle_id", inputs.android_bundle_id},
        {"apple_identity", inputs.apple_identity},
        {"provisioning_profile", inputs.provisioning_profile},
        {"ios_short_version", inputs.ios_short_version},
        {"old_package", old_package(inputs.project_slug)},
        {"keystore_path", keystore.keystore_path, true},
        {"key_alias", keystore.key_alias},
    };
    // The order must match BUILD_SCRIPT_FILES, because index i pairs each template with its file
    // name.
    const std::array<std::string_view, 4> templates = {IOS_DISTRIBUTION_TEMPLATE, ANDROID_RELEASE_TEMPLATE,
                                                       ANDROID_ASSEMBLE_TEMPLATE, APK_DEBUG_TEMPLATE};
    std::vector<RenderedScript> scripts;
    for (std::size_t i = 0; i < templates.size(); ++i) {
        auto text = render_template(templates[i], values);
        // The templates are ours; the tests render each one.
        scripts.push_back({BUILD_SCRIPT_FILES[i], text ? std::move(*text) : std::string()});
    }
    return scripts;
}

std::vector<std::string> write_build_scripts(const std::filesystem::path& project_dir, const BuildScriptInputs& inputs,
                                             std::vector<std::string>* warnings) {
    const std::vector<RenderedScript> scripts = render_build_scripts(inputs);
    const platform::ReplaceOptions options{.mode = 0666, .exact_mode = false, .keep_existing_mode = true};
    // The digests are read once, updated in memory as scripts are written, and saved once at the
    // end.
    ScriptDigests digests = read_script_digests(project_dir);
    std::vector<std::string> written;
    // Every script through the one folder opened: its path is not looked up again.
    auto folder = platform::open_folder_below(project_dir, {}, false);
    // If the folder cannot be opened, nothing is written and no warning is added.
    if (!folder) return written;
    for (const auto& script : scripts) {
        // Empty text means the render failed, so that script is not written.
        if (script.text.empty()) continue;
        KeptEdit kept = keep_edited_script(project_dir, script.file_name, script.text, digests);
        if (kept.warning && warnings) warnings->push_back(std::move(*kept.warning));
        if (!kept.may_write) continue;
        // A failed replace leaves the script out of the written list and keeps its old digest.
        if (platform::replace_file_in(*folder, std::string(script.file_name), script.text, options)) {
            written.emplace_back(script.file_name);
            digests.insert_or_assign(std::string(script.file_name), sha256_hex(script.text));
        }
    }
    // The digest file is rewritten only when at least one script was written.
    if (!written.empty()) write_script_digests(project_dir, digests);
    return written;
}

// Returns the written names and the warnings together as one job result.
WrittenScripts write_build_scripts_job(const std::filesystem::path& project_dir, const BuildScriptInputs& inputs) {
    WrittenScripts out;
    out.names = write_build_scripts(project_dir, inputs, &out.warnings);
    return out;
}

}  // namespace kv::release
