#include "store/project_file.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

#include "platform/utf8.hpp"
#include "store/constants.hpp"
#include "store/json_tree.hpp"
#include "store/quoted_path.hpp"
#include "store/safe_save.hpp"

namespace kv::store {
namespace {

using Json = nlohmann::ordered_json;
template <typename T>
using Result = std::expected<T, std::string>;

constexpr std::string_view INVALID_PATH_ERROR = "path contains invalid UTF-8 characters";
constexpr std::string_view PAIR_EXPECTED = "a tuple of size 2";

// ---- writing ----

struct PathChecker {
    bool ok = true;
    std::string operator()(const std::filesystem::path& path) {
        if (!platform::is_valid_utf8(path.native())) ok = false;
        return path.native();
    }
};

Json string_array(const std::vector<std::string>& items) {
    Json out = Json::array();
    for (const auto& item : items) out.push_back(item);
    return out;
}

Json path_array(const std::vector<std::filesystem::path>& paths, PathChecker& check) {
    Json out = Json::array();
    for (const auto& path : paths) out.push_back(check(path));
    return out;
}

Json pair(std::string first, std::string second) {
    Json out = Json::array();
    out.push_back(std::move(first));
    out.push_back(std::move(second));
    return out;
}

Json text_array(const std::vector<ScreenshotText>& texts) {
    Json out = Json::array();
    for (const auto& text : texts) out.push_back(pair(text.title, text.subtitle));
    return out;
}

Json flag_array(const std::vector<bool>& flags) {
    Json out = Json::array();
    for (bool flag : flags) out.push_back(flag);
    return out;
}

// ---- reading ----

Result<std::string> read_text(const JsonNode& node, std::string_view expected = "a string") {
    if (node.kind != JsonNode::Kind::String) return std::unexpected(invalid_type(node, expected));
    return node.text;
}

Result<std::filesystem::path> read_path(const JsonNode& node) {
    auto text = read_text(node, "path string");
    if (!text) return std::unexpected(text.error());
    return std::filesystem::path(std::move(*text));
}

Result<bool> read_flag(const JsonNode& node) {
    if (node.kind != JsonNode::Kind::Boolean) return std::unexpected(invalid_type(node, "a boolean"));
    return node.boolean;
}

template <typename T>
Result<std::vector<T>> read_list(const JsonNode& node, const std::function<Result<T>(const JsonNode&)>& element) {
    if (node.kind != JsonNode::Kind::Array) return std::unexpected(invalid_type(node, "a sequence"));
    std::vector<T> out;
    out.reserve(node.items.size());
    for (const auto& item : node.items) {
        auto value = element(item);
        if (!value) return std::unexpected(value.error());
        out.push_back(std::move(*value));
    }
    return out;
}

template <typename T>
Result<std::map<std::string, std::vector<T>>> read_map(const JsonNode& node,
                                                       const std::function<Result<T>(const JsonNode&)>& element) {
    if (node.kind != JsonNode::Kind::Object) return std::unexpected(invalid_type(node, "a map"));
    std::map<std::string, std::vector<T>> out;
    for (const auto& [key, value] : node.members) {
        auto list = read_list<T>(value, element);
        if (!list) return std::unexpected(list.error());
        out.insert_or_assign(key, std::move(*list));  // a repeated language: the later wins
    }
    return out;
}

Result<std::pair<std::string, std::string>> read_pair(const JsonNode& node, std::string_view second_expected) {
    if (node.kind != JsonNode::Kind::Array) return std::unexpected(invalid_type(node, PAIR_EXPECTED));
    if (node.items.size() != 2) {
        return std::unexpected(fmt::format("invalid length {}, expected {}", node.items.size(), PAIR_EXPECTED));
    }
    auto first = read_text(node.items[0]);
    if (!first) return std::unexpected(first.error());
    auto second = read_text(node.items[1], second_expected);
    if (!second) return std::unexpected(second.error());
    return std::pair{std::move(*first), std::move(*second)};
}

Result<ScreenshotText> read_screenshot_text(const JsonNode& node) {
    auto pair = read_pair(node, "a string");
    if (!pair) return std::unexpected(pair.error());
    return ScreenshotText{std::move(pair->first), std::move(pair->second)};
}

Result<OutputEntry> read_output_entry(const JsonNode& node) {
    auto pair = read_pair(node, "path string");
    if (!pair) return std::unexpected(pair.error());
    return OutputEntry{std::move(pair->first), std::filesystem::path(std::move(pair->second))};
}

std::string unknown_variant(std::string_view value) {
    return fmt::format("unknown variant `{}`, expected one of `desktop`, `ios`, `android`, `ios_android`", value);
}

Result<PlatformType> read_platform_type(const JsonNode& node) {
    if (node.kind == JsonNode::Kind::String) {
        if (auto type = platform_type_from_file_string(node.text)) return *type;
        return std::unexpected(unknown_variant(node.text));
    }
    // The externally tagged form of a unit variant: {"ios": null}.
    if (node.kind == JsonNode::Kind::Object && node.members.size() == 1) {
        const auto& [key, value] = node.members.front();
        auto type = platform_type_from_file_string(key);
        if (!type) return std::unexpected(unknown_variant(key));
        if (value.kind != JsonNode::Kind::Null) return std::unexpected(invalid_type(value, "unit"));
        return *type;
    }
    return std::unexpected(invalid_type(node, "enum PlatformType"));
}

// Assigns `field` from `node` or returns the reader's error.
template <typename T, typename Reader>
Result<void> assign(T& field, const JsonNode& node, Reader reader) {
    auto value = reader(node);
    if (!value) return std::unexpected(value.error());
    field = std::move(*value);
    return {};
}

using FieldReader = Result<void> (*)(ProjectState&, const JsonNode&);

struct Field {
    std::string_view name;
    FieldReader read;
};

Result<std::vector<std::filesystem::path>> read_path_list(const JsonNode& n) {
    return read_list<std::filesystem::path>(n, read_path);
}
Result<std::vector<std::string>> read_text_list(const JsonNode& n) {
    return read_list<std::string>(n, [](const JsonNode& item) { return read_text(item); });
}
Result<std::vector<bool>> read_flag_list(const JsonNode& n) { return read_list<bool>(n, read_flag); }
Result<std::vector<ScreenshotText>> read_caption_list(const JsonNode& n) {
    return read_list<ScreenshotText>(n, read_screenshot_text);
}
Result<std::string> read_plain_text(const JsonNode& n) { return read_text(n); }
Result<std::optional<std::filesystem::path>> read_optional_path(const JsonNode& n) {
    if (n.kind == JsonNode::Kind::Null) return std::optional<std::filesystem::path>{};
    auto path = read_path(n);
    if (!path) return std::unexpected(path.error());
    return std::optional<std::filesystem::path>{std::move(*path)};
}

// Declaration order of ProjectState: the array form's positions.
const std::array<Field, 24> FIELDS = {{
    {"source_paths", [](ProjectState& s, const JsonNode& n) { return assign(s.source_paths, n, read_path_list); }},
    {"locale_sources",
     [](ProjectState& s, const JsonNode& n) {
         return assign(s.locale_sources, n,
                       [](const JsonNode& m) { return read_map<std::filesystem::path>(m, read_path); });
     }},
    {"manual_texts", [](ProjectState& s, const JsonNode& n) { return assign(s.manual_texts, n, read_caption_list); }},
    {"locale_texts",
     [](ProjectState& s, const JsonNode& n) {
         return assign(s.locale_texts, n,
                       [](const JsonNode& m) { return read_map<ScreenshotText>(m, read_screenshot_text); });
     }},
    {"primary_color", [](ProjectState& s, const JsonNode& n) { return assign(s.primary_color, n, read_plain_text); }},
    {"secondary_color",
     [](ProjectState& s, const JsonNode& n) { return assign(s.secondary_color, n, read_plain_text); }},
    {"theme_prompt", [](ProjectState& s, const JsonNode& n) { return assign(s.theme_prompt, n, read_plain_text); }},
    {"theme_history", [](ProjectState& s, const JsonNode& n) { return assign(s.theme_history, n, read_text_list); }},
    {"locale", [](ProjectState& s, const JsonNode& n) { return assign(s.locale, n, read_plain_text); }},
    {"locales", [](ProjectState& s, const JsonNode& n) { return assign(s.locales, n, read_text_list); }},
    {"generated_urls", [](ProjectState& s, const JsonNode& n) { return assign(s.generated_urls, n, read_text_list); }},
    {"output_paths",
     [](ProjectState& s, const JsonNode& n) {
         return assign(s.output_paths, n,
                       [](const JsonNode& m) { return read_list<OutputEntry>(m, read_output_entry); });
     }},
    {"logo_path", [](ProjectState& s, const JsonNode& n) { return assign(s.logo_path, n, read_optional_path); }},
    {"app_name", [](ProjectState& s, const JsonNode& n) { return assign(s.app_name, n, read_plain_text); }},
    {"project_slug", [](ProjectState& s, const JsonNode& n) { return assign(s.project_slug, n, read_plain_text); }},
    {"bundle_id", [](ProjectState& s, const JsonNode& n) { return assign(s.bundle_id, n, read_plain_text); }},
    {"ios_bundle_id", [](ProjectState& s, const JsonNode& n) { return assign(s.ios_bundle_id, n, read_plain_text); }},
    {"android_bundle_id",
     [](ProjectState& s, const JsonNode& n) { return assign(s.android_bundle_id, n, read_plain_text); }},
    {"platform_type",
     [](ProjectState& s, const JsonNode& n) { return assign(s.platform_type, n, read_platform_type); }},
    {"export_ios", [](ProjectState& s, const JsonNode& n) { return assign(s.export_ios, n, read_flag); }},
    {"export_android", [](ProjectState& s, const JsonNode& n) { return assign(s.export_android, n, read_flag); }},
    {"ios_targets", [](ProjectState& s, const JsonNode& n) { return assign(s.ios_targets, n, read_flag_list); }},
    {"android_targets",
     [](ProjectState& s, const JsonNode& n) { return assign(s.android_targets, n, read_flag_list); }},
    {"desktop_targets",
     [](ProjectState& s, const JsonNode& n) { return assign(s.desktop_targets, n, read_flag_list); }},
}};

// The record a file that names no member reads as.
ProjectState absent_state() {
    // Only the colours differ from a new project: an old file without them reads as empty.
    ProjectState state = default_project_state();
    state.primary_color.clear();
    state.secondary_color.clear();
    return state;
}

bool is_project_file_usable(std::string_view text) {
    return platform::is_valid_utf8(text) && deserialize_project_state(text).has_value();
}

}  // namespace

std::filesystem::path project_file_path(const std::filesystem::path& project_dir) {
    return project_dir / PROJECT_FILE_NAME;
}

std::expected<std::string, std::string> serialize_project_state(const ProjectState& state) {
    PathChecker check;
    Json root = Json::object();
    root["source_paths"] = path_array(state.source_paths, check);
    Json sources = Json::object();
    for (const auto& [locale, paths] : state.locale_sources) sources[locale] = path_array(paths, check);
    root["locale_sources"] = std::move(sources);
    root["manual_texts"] = text_array(state.manual_texts);
    Json texts = Json::object();
    for (const auto& [locale, captions] : state.locale_texts) texts[locale] = text_array(captions);
    root["locale_texts"] = std::move(texts);
    root["primary_color"] = state.primary_color;
    root["secondary_color"] = state.secondary_color;
    root["theme_prompt"] = state.theme_prompt;
    root["theme_history"] = string_array(state.theme_history);
    root["locale"] = state.locale;
    root["locales"] = string_array(state.locales);
    root["generated_urls"] = string_array(state.generated_urls);
    Json outputs = Json::array();
    for (const auto& entry : state.output_paths) outputs.push_back(pair(entry.label, check(entry.path)));
    root["output_paths"] = std::move(outputs);
    root["logo_path"] = state.logo_path ? Json(check(*state.logo_path)) : Json(nullptr);
    root["app_name"] = state.app_name;
    root["project_slug"] = state.project_slug;
    // bundle_id is read for migration only and never written back.
    root["ios_bundle_id"] = state.ios_bundle_id;
    root["android_bundle_id"] = state.android_bundle_id;
    root["platform_type"] = std::string(platform_type_file_string(state.platform_type));
    root["export_ios"] = state.export_ios;
    root["export_android"] = state.export_android;
    root["ios_targets"] = flag_array(state.ios_targets);
    root["android_targets"] = flag_array(state.android_targets);
    root["desktop_targets"] = flag_array(state.desktop_targets);
    if (!check.ok) return std::unexpected(std::string(INVALID_PATH_ERROR));
    // Texts come from valid UTF-8 sources; replacing keeps a stray byte from throwing.
    return root.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::expected<ProjectState, std::string> deserialize_project_state(std::string_view text) {
    auto tree = parse_json_tree(text);
    if (!tree) return std::unexpected(tree.error());
    ProjectState state = absent_state();

    if (tree->kind == JsonNode::Kind::Object) {
        std::array<bool, FIELDS.size()> met{};
        for (const auto& [key, value] : tree->members) {
            std::size_t index = 0;
            while (index < FIELDS.size() && FIELDS[index].name != key) ++index;
            if (index == FIELDS.size()) continue;  // an unknown member is dropped
            if (met[index]) return std::unexpected(fmt::format("duplicate field `{}`", key));
            met[index] = true;
            if (auto result = FIELDS[index].read(state, value); !result) {
                return std::unexpected(result.error());
            }
        }
        return state;
    }
    if (tree->kind == JsonNode::Kind::Array) {
        if (tree->items.size() > FIELDS.size()) {
            return std::unexpected(
                fmt::format("invalid length {}, expected fewer elements in array", tree->items.size()));
        }
        for (std::size_t index = 0; index < tree->items.size(); ++index) {
            if (auto result = FIELDS[index].read(state, tree->items[index]); !result) {
                return std::unexpected(result.error());
            }
        }
        return state;
    }
    return std::unexpected(invalid_type(*tree, "struct ProjectState"));
}

void save_project_state(const std::filesystem::path& project_dir, const ProjectState& state) {
    auto text = serialize_project_state(state);
    if (!text) {
        fmt::print(stderr, "{}Failed to serialize project state: {}\n", LOG_PREFIX, text.error());
        return;
    }
    const auto path = project_file_path(project_dir);
    auto saved = save_file_safely(path, *text, SaveMode{0666, true}, is_project_file_usable);
    if (!saved) {
        fmt::print(stderr, "{}Failed to save project state to {}: {}\n", LOG_PREFIX, quote_path(path), saved.error());
    }
}

}  // namespace kv::store
