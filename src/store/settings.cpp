/*
 * Reads and writes the user settings file as JSON. Saving protects fal_key first, serializes the
 * record with its keys in a fixed order and hands the text to save_file_safely, which uses
 * deserialize_settings to judge the old file. Loading reads the file, accepts either an object
 * keyed by field name or an array in FIELD_NAMES order, remembers the version read as usable, then
 * unprotects fal_key. Any read or parse failure yields default_settings().
 */
#include "store/settings.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/known_folders.hpp"
#include "platform/utf8.hpp"
#include "store/json_reader.hpp"
#include "store/key_protection.hpp"
#include "store/safe_save.hpp"

namespace kv::store {
namespace {

using Json = nlohmann::ordered_json;
template <typename T>
using Result = std::expected<T, std::string>;

// A field's index in FIELD_NAMES is also its position in the array form and its case in
// read_field, so the three must change together.
constexpr std::size_t FIELD_COUNT = 7;
constexpr std::string_view ARRAY_EXPECTED = "struct Settings with 7 elements";
constexpr std::array<std::string_view, FIELD_COUNT> FIELD_NAMES = {
    "fal_key",        "phone_style",          "inference_steps",  "recent_projects",
    "apple_identity", "provisioning_profile", "ios_short_version"};

using Kind = JsonReader::Kind;
using Number = JsonReader::Number;

Result<std::string> read_text(JsonReader& r) {
    auto kind = r.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::String) return std::unexpected(r.invalid_type("a string"));
    return r.string();
}

// Only integers within u32 pass: 4294967296 fails as out of range, a number the reader gives in
// float form fails as a float, and a negative one fails as a value error.
Result<std::uint32_t> read_steps(JsonReader& r) {
    auto kind = r.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::Number) return std::unexpected(r.invalid_type("u32"));
    auto number = r.number();
    if (!number) return std::unexpected(number.error());
    switch (number->form) {
        case Number::Form::Unsigned:
            if (number->unsigned_value <= std::numeric_limits<std::uint32_t>::max()) {
                return static_cast<std::uint32_t>(number->unsigned_value);
            }
            return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", number->unsigned_value));
        case Number::Form::Negative:
            if (number->negative == 0) return 0u;  // "-0"
            return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", number->negative));
        case Number::Form::Float:
            break;
    }
    return std::unexpected(fmt::format("invalid type: floating point `{}`, expected u32", number->literal));
}

// Each element must be a string; the first one that is not fails the whole list rather than being
// skipped.
Result<std::vector<std::filesystem::path>> read_paths(JsonReader& r) {
    auto kind = r.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::Array) return std::unexpected(r.invalid_type("a sequence"));
    if (auto begun = r.begin_array(); !begun) return std::unexpected(begun.error());
    std::vector<std::filesystem::path> out;
    for (;;) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return out;
        auto item_kind = r.peek();
        if (!item_kind) return std::unexpected(item_kind.error());
        if (*item_kind != Kind::String) return std::unexpected(r.invalid_type("path string"));
        auto text = r.string();
        if (!text) return std::unexpected(text.error());
        out.emplace_back(std::move(*text));
    }
}

// Both callers pass an index below FIELD_COUNT, so the default case serves only index 6. A failed
// read returns before assigning, leaving the field as it was.
Result<void> read_field(std::size_t index, JsonReader& r, Settings& settings) {
    auto assign = [](auto& field, auto value) -> Result<void> {
        if (!value) return std::unexpected(value.error());
        field = std::move(*value);
        return {};
    };
    switch (index) {
        case 0:
            return assign(settings.fal_key, read_text(r));
        case 1:
            return assign(settings.phone_style, read_text(r));
        case 2:
            return assign(settings.inference_steps, read_steps(r));
        case 3:
            return assign(settings.recent_projects, read_paths(r));
        case 4:
            return assign(settings.apple_identity, read_text(r));
        case 5:
            return assign(settings.provisioning_profile, read_text(r));
        default:
            return assign(settings.ios_short_version, read_text(r));
    }
}

// Unknown keys are skipped along with their values, a repeated known key is an error, and fields
// not present keep the member defaults; only fal_key and inference_steps must appear.
Result<void> read_object_form(JsonReader& r, Settings& settings) {
    if (auto begun = r.begin_object(); !begun) return begun;
    std::array<bool, FIELD_COUNT> met{};
    std::string key;
    for (;;) {
        auto more = r.next_key(key);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        std::size_t index = 0;
        while (index < FIELD_COUNT && FIELD_NAMES[index] != key) ++index;
        if (index == FIELD_COUNT) {
            if (auto skipped = r.skip(); !skipped) return skipped;
            continue;
        }
        if (met[index]) return std::unexpected(fmt::format("duplicate field `{}`", key));
        met[index] = true;
        if (auto read = read_field(index, r, settings); !read) return read;
    }
    for (std::size_t required : {std::size_t{0}, std::size_t{2}}) {
        if (!met[required]) return std::unexpected(fmt::format("missing field `{}`", FIELD_NAMES[required]));
    }
    return {};
}

// Fields are read by position, so a trailing run of them may be left out and keeps its defaults.
Result<void> read_array_form(JsonReader& r, Settings& settings) {
    if (auto begun = r.begin_array(); !begun) return begun;
    std::size_t size = 0;
    for (;; ++size) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        // An eighth element fails the parse, but the rest is skipped first so that the message
        // reports the full length, for example 9 for a nine-element array.
        if (size == FIELD_COUNT) {
            std::size_t total = size;
            do {
                if (auto skipped = r.skip(); !skipped) return skipped;
                ++total;
                more = r.next_element();
                if (!more) return std::unexpected(more.error());
            } while (*more);
            return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", total));
        }
        if (auto read = read_field(size, r, settings); !read) return read;
    }
    // fal_key (position 0) and inference_steps (position 2) have no default.
    if (size < 3) {
        return std::unexpected(fmt::format("invalid length {}, expected {}", size == 0 ? 0 : 2, ARRAY_EXPECTED));
    }
    return {};
}

// save_file_safely calls this on the file about to be replaced: text that parses is overwritten
// without a backup. fal_key is not unprotected here, so the key file plays no part in the check.
bool is_settings_file_usable(std::string_view text) { return deserialize_settings(text).has_value(); }

}  // namespace

// Starts from the member defaults and takes fal_key from the environment variable named by
// FAL_KEY_ENV; a value that is not valid UTF-8 is ignored and the key stays empty.
Settings default_settings() {
    Settings settings;
    const char* env = std::getenv(std::string(FAL_KEY_ENV).c_str());
    if (env != nullptr && platform::is_valid_utf8(env)) settings.fal_key = env;
    return settings;
}

std::filesystem::path settings_path() {
    // Falls back to the current directory when no roaming folder is known; a failure to create the
    // folder is ignored, so a path is returned either way.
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
    auto read = read_store_file(settings_file, MAX_SETTINGS_FILE_BYTES);
    // A missing, oversized or non-regular file gives the defaults, as does text that does not
    // parse.
    if (!read) return default_settings();
    auto settings = deserialize_settings(read->text);
    if (!settings) return default_settings();
    // Remembering the stamp of this read lets the next save skip reading and parsing again a file
    // already known to be good.
    remember_usable_file(settings_file, read->stamp);
    settings->fal_key = unprotect_key(settings->fal_key, settings_key_path(settings_file));
    return std::move(*settings);
}

bool save_settings_to(const std::filesystem::path& settings_file, const Settings& settings) {
    // Never fall back to writing the key in clear.
    auto stored_key = protect_key(settings.fal_key, settings_key_path(settings_file));
    // When protection fails, nothing is written and false is returned, so the old file stays as it
    // was.
    if (!stored_key) return false;
    const std::string text = serialize_settings(settings, *stored_key);
    // Mode 0600 with exact_mode set, since the file holds the protected key.
    const platform::ReplaceOptions options{.mode = 0600, .exact_mode = true};
    return save_file_safely(settings_file, text, options, MAX_SETTINGS_FILE_BYTES, is_settings_file_usable).has_value();
}

std::string serialize_settings(const Settings& settings, std::string_view stored_fal_key) {
    Json recent = Json::array();
    for (const auto& path : settings.recent_projects) {
        // A name that is not UTF-8 cannot be written; dropping it keeps later saves working.
        if (platform::is_valid_utf8(path.native())) recent.push_back(path.native());
    }
    // ordered_json keeps insertion order, so keys are written in FIELD_NAMES order, which is also
    // the order of the array form.
    Json root = Json::object();
    root["fal_key"] = std::string(stored_fal_key);
    root["phone_style"] = settings.phone_style;
    root["inference_steps"] = settings.inference_steps;
    root["recent_projects"] = std::move(recent);
    root["apple_identity"] = settings.apple_identity;
    root["provisioning_profile"] = settings.provisioning_profile;
    root["ios_short_version"] = settings.ios_short_version;
    // Two-space indent, non-ASCII written as it is, and invalid UTF-8 in any string field replaced
    // rather than thrown on, so serialization does not fail on such text.
    return root.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::expected<Settings, std::string> deserialize_settings(std::string_view text) {
    JsonReader reader(text);
    auto kind = reader.peek();
    if (!kind) return std::unexpected(kind.error());
    // Member defaults stand for every field the text leaves out.
    Settings settings;
    Result<void> read;
    if (*kind == Kind::Object) {
        read = read_object_form(reader, settings);
    } else if (*kind == Kind::Array) {
        read = read_array_form(reader, settings);
    } else {
        return std::unexpected(reader.invalid_type("struct Settings"));
    }
    if (!read) return std::unexpected(read.error());
    // The reader's finish check must pass as well before the record is returned.
    if (auto finished = reader.finish(); !finished) return std::unexpected(finished.error());
    return settings;
}

}  // namespace kv::store
