#include "store/settings.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/known_folders.hpp"
#include "platform/utf8.hpp"
#include "store/json_tree.hpp"
#include "store/key_protection.hpp"
#include "store/safe_save.hpp"

namespace kv::store {
namespace {

using Json = nlohmann::ordered_json;
template <typename T>
using Result = std::expected<T, std::string>;

constexpr std::size_t FIELD_COUNT = 7;
constexpr std::string_view ARRAY_EXPECTED = "struct Settings with 7 elements";
constexpr std::array<std::string_view, FIELD_COUNT> FIELD_NAMES = {
    "fal_key",        "phone_style",          "inference_steps",  "recent_projects",
    "apple_identity", "provisioning_profile", "ios_short_version"};

Result<std::string> read_text(const JsonNode& node) {
    if (node.kind != JsonNode::Kind::String) return std::unexpected(invalid_type(node, "a string"));
    return node.text;
}

Result<std::uint32_t> read_steps(const JsonNode& node) {
    if (node.kind == JsonNode::Kind::Unsigned) {
        if (node.unsigned_value <= std::numeric_limits<std::uint32_t>::max()) {
            return static_cast<std::uint32_t>(node.unsigned_value);
        }
        return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", node.unsigned_value));
    }
    if (node.kind == JsonNode::Kind::Negative) {
        if (node.negative == 0) return 0u;  // "-0"
        return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", node.negative));
    }
    return std::unexpected(invalid_type(node, "u32"));
}

Result<std::vector<std::filesystem::path>> read_paths(const JsonNode& node) {
    if (node.kind != JsonNode::Kind::Array) return std::unexpected(invalid_type(node, "a sequence"));
    std::vector<std::filesystem::path> out;
    for (const auto& item : node.items) {
        if (item.kind != JsonNode::Kind::String) {
            return std::unexpected(invalid_type(item, "path string"));
        }
        out.emplace_back(item.text);
    }
    return out;
}

Result<void> read_field(std::size_t index, const JsonNode& node, Settings& settings) {
    auto assign = [](auto& field, auto value) -> Result<void> {
        if (!value) return std::unexpected(value.error());
        field = std::move(*value);
        return {};
    };
    switch (index) {
        case 0:
            return assign(settings.fal_key, read_text(node));
        case 1:
            return assign(settings.phone_style, read_text(node));
        case 2:
            return assign(settings.inference_steps, read_steps(node));
        case 3:
            return assign(settings.recent_projects, read_paths(node));
        case 4:
            return assign(settings.apple_identity, read_text(node));
        case 5:
            return assign(settings.provisioning_profile, read_text(node));
        default:
            return assign(settings.ios_short_version, read_text(node));
    }
}

bool is_settings_file_usable(std::string_view text) {
    return platform::is_valid_utf8(text) && deserialize_settings(text).has_value();
}

}  // namespace

Settings default_settings() {
    Settings settings;
    const char* env = std::getenv(std::string(FAL_KEY_ENV).c_str());
    if (env != nullptr && platform::is_valid_utf8(env)) settings.fal_key = env;
    return settings;
}

std::filesystem::path settings_path() {
    std::filesystem::path base = platform::roaming_app_data_dir().value_or(".");
    std::filesystem::path dir = base / SETTINGS_DIR_NAME;
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir / SETTINGS_FILE_NAME;
}

std::filesystem::path settings_key_path(const std::filesystem::path& settings_file) {
    return settings_file.parent_path() / SETTINGS_KEY_FILE_NAME;
}

Settings load_settings() { return load_settings_from(settings_path()); }

void save_settings(const Settings& settings) { save_settings_to(settings_path(), settings); }

Settings load_settings_from(const std::filesystem::path& settings_file) {
    auto text = read_whole_file(settings_file);
    if (!text || !platform::is_valid_utf8(*text)) return default_settings();
    auto settings = deserialize_settings(*text);
    if (!settings) return default_settings();
    settings->fal_key = unprotect_key(settings->fal_key, settings_key_path(settings_file));
    return std::move(*settings);
}

bool save_settings_to(const std::filesystem::path& settings_file, const Settings& settings) {
    // Never fall back to writing the key in clear.
    auto stored_key = protect_key(settings.fal_key, settings_key_path(settings_file));
    if (!stored_key) return false;
    const std::string text = serialize_settings(settings, *stored_key);
    return save_file_safely(settings_file, text, SaveMode{0600, false}, is_settings_file_usable).has_value();
}

std::string serialize_settings(const Settings& settings, std::string_view stored_fal_key) {
    Json recent = Json::array();
    for (const auto& path : settings.recent_projects) {
        // A name that is not UTF-8 cannot be written; dropping it keeps later saves working.
        if (platform::is_valid_utf8(path.native())) recent.push_back(path.native());
    }
    Json root = Json::object();
    root["fal_key"] = std::string(stored_fal_key);
    root["phone_style"] = settings.phone_style;
    root["inference_steps"] = settings.inference_steps;
    root["recent_projects"] = std::move(recent);
    root["apple_identity"] = settings.apple_identity;
    root["provisioning_profile"] = settings.provisioning_profile;
    root["ios_short_version"] = settings.ios_short_version;
    return root.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::expected<Settings, std::string> deserialize_settings(std::string_view text) {
    auto tree = parse_json_tree(text);
    if (!tree) return std::unexpected(tree.error());
    Settings settings;

    if (tree->kind == JsonNode::Kind::Object) {
        std::array<bool, FIELD_COUNT> met{};
        for (const auto& [key, value] : tree->members) {
            std::size_t index = 0;
            while (index < FIELD_COUNT && FIELD_NAMES[index] != key) ++index;
            if (index == FIELD_COUNT) continue;
            if (met[index]) return std::unexpected(fmt::format("duplicate field `{}`", key));
            met[index] = true;
            if (auto result = read_field(index, value, settings); !result) {
                return std::unexpected(result.error());
            }
        }
        for (std::size_t required : {std::size_t{0}, std::size_t{2}}) {
            if (!met[required]) {
                return std::unexpected(fmt::format("missing field `{}`", FIELD_NAMES[required]));
            }
        }
        return settings;
    }
    if (tree->kind == JsonNode::Kind::Array) {
        const std::size_t size = tree->items.size();
        if (size > FIELD_COUNT) {
            return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", size));
        }
        for (std::size_t index = 0; index < size; ++index) {
            if (auto result = read_field(index, tree->items[index], settings); !result) {
                return std::unexpected(result.error());
            }
        }
        // fal_key (position 0) and inference_steps (position 2) have no default.
        if (size < 3) {
            return std::unexpected(fmt::format("invalid length {}, expected {}", size == 0 ? 0 : 2, ARRAY_EXPECTED));
        }
        return settings;
    }
    return std::unexpected(invalid_type(*tree, "struct Settings"));
}

}  // namespace kv::store
