#pragma once

// The App Store Connect requests of an upload and how their answers are read:
// pure functions, no I/O. Every path segment and query value taken from the
// project or the service is percent-encoded. Bodies are compact JSON with the
// members of every object in ascending byte order of their keys.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.hpp"
#include "platform/secret_scrubber.hpp"

namespace kv::release {

// Locale code to localization id; a locale listed twice keeps the later id.
using LocalizationIds = std::map<std::string, std::string>;

// A JSON value written back: compact, keys in ascending order.
std::string compact_json(const nlohmann::json& value);
// The same, as a message quotes an answer: scrubbed of the secrets given, then
// bounded (platform::SecretScrubber::quote).
std::string quoted_json(const nlohmann::json& value, const platform::SecretScrubber* secrets = nullptr);

// Q1 to Q5 (sign-in, app, version, localizations) and R1 to R7 (screenshot
// sets and assets), without the Authorization header the session adds.
http::Request find_app_request(std::string_view base, std::string_view bundle_id);
http::Request list_versions_request(std::string_view base, std::string_view app_id);
http::Request create_version_request(std::string_view base, std::string_view app_id, std::string_view version);
http::Request list_localizations_request(std::string_view base, std::string_view version_id);
http::Request set_name_request(std::string_view base, std::string_view localization_id, std::string_view name);
http::Request list_screenshot_sets_request(std::string_view base, std::string_view localization_id);
http::Request create_screenshot_set_request(std::string_view base, std::string_view localization_id,
                                            std::string_view display_type);
http::Request list_screenshots_request(std::string_view base, std::string_view set_id);
http::Request delete_screenshot_request(std::string_view base, std::string_view screenshot_id);
http::Request reserve_screenshot_request(std::string_view base, std::string_view set_id, std::string_view file_name,
                                         std::uint64_t file_size);
http::Request commit_screenshot_request(std::string_view base, std::string_view screenshot_id);

std::string create_version_body(std::string_view app_id, std::string_view version);
std::string set_name_body(std::string_view localization_id, std::string_view name);
std::string create_screenshot_set_body(std::string_view localization_id, std::string_view display_type);
std::string reserve_screenshot_body(std::string_view set_id, std::string_view file_name, std::uint64_t file_size);
std::string commit_screenshot_body(std::string_view screenshot_id);

// `data`.`id` when it is a text (Q3, R2, R5).
std::optional<std::string> data_id(const nlohmann::json& body);
// The `id` of the first element of `data`, when it is a text (Q1).
std::optional<std::string> first_app_id(const nlohmann::json& body);
// Q2: the first listed version in an editable state with a text id; else the
// first listed version when its id is a text; else nothing.
std::optional<std::string> editable_version_id(const nlohmann::json& body);
// The text `code` members of the elements of an `errors` list, in order.
std::vector<std::string> collect_error_codes(const nlohmann::json& errors);
// A refused creation whose codes hold "DUPLICATE" or "INVALID" is looked up once more.
bool asks_for_second_lookup(const std::vector<std::string>& codes);
// Q4: every element with a text id and a text `attributes`.`locale`.
LocalizationIds localization_ids_from(const nlohmann::json& body);
// R1: the first set of that display type with a text id.
std::optional<std::string> screenshot_set_id_for(const nlohmann::json& body, std::string_view display_type);
// R3: the text ids of the listed screenshots, in order.
std::vector<std::string> listed_ids(const nlohmann::json& body);

// One part of a reserved upload, as the reserve answer describes it.
struct UploadOperation {
    std::string url;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::vector<http::Header> headers;  // exactly these go with the part
};
// "Upload operation missing url", or "Chunk out of range: offset={o}
// length={l} file_size={s}" for a part that does not lie inside the file. A
// missing or non-integer offset is 0, a missing length the whole file size.
std::expected<UploadOperation, std::string> read_upload_operation(const nlohmann::json& operation,
                                                                  std::uint64_t file_size);
// R6: the part's bytes, PUT to the operation's own address with its own headers.
http::Request upload_part_request(const UploadOperation& operation, http::Bytes part);

}  // namespace kv::release
