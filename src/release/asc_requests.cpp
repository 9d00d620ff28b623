/*
 * Builds the App Store Connect requests and JSON bodies of the upload, and reads the values the
 * upload needs out of the parsed answers. Request builders join the base with a path and attach a
 * body from the matching body builder; every body nests its attributes and relationships under
 * "data" and goes through compact_json. The readers never throw on an odd answer: a missing member
 * or one that is not text yields nothing, and list readers skip such elements.
 * read_upload_operation checks one reserved part against the file size before upload_part_request
 * turns it into a PUT.
 */
#include "release/asc_requests.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/quoted_text.hpp"
#include "release/json_members.hpp"
#include "release/percent_encode.hpp"
#include "release/upload_constants.hpp"

namespace kv::release {
namespace {

using nlohmann::json;

// Plain concatenation with no separator added; each path passed here begins with "/", so the base
// is used exactly as given.
std::string path_of(std::string_view base, std::string_view path) { return fmt::format("{}{}", base, path); }

// Headers and body stay empty; json_request adds a body and the session adds the Authorization
// header later.
http::Request request(http::Method method, std::string url) {
    http::Request r;
    r.method = method;
    r.url = std::move(url);
    return r;
}

// The body text is attached through http::with_json_body as it is, already serialized by one of
// the body builders below.
http::Request json_request(http::Method method, std::string url, const std::string& body) {
    return http::with_json_body(request(method, std::move(url)), body);
}

// An element without an attributes object yields nothing, so the list readers below pass over it
// instead of failing.
std::optional<std::string> attribute_text(const json& element, std::string_view key) {
    const json* attributes = member(element, "attributes");
    return attributes ? text_member(*attributes, key) : std::nullopt;
}

// A non-negative integer member, else nothing.
std::optional<std::uint64_t> unsigned_member(const json& value, std::string_view key) {
    const json* m = member(value, key);
    // nlohmann stores a parsed non-negative integer as unsigned, so 5 passes while -5, 5.0 or "5"
    // yield nothing and the caller's default applies.
    if (!m || !m->is_number_unsigned()) return std::nullopt;
    return m->get<std::uint64_t>();
}

// Exact, case-sensitive match against the listed states; any state not listed counts as not
// editable.
bool is_editable(std::string_view state) {
    return std::find(EDITABLE_VERSION_STATES.begin(), EDITABLE_VERSION_STATES.end(), state) !=
           EDITABLE_VERSION_STATES.end();
}

}  // namespace

// Indent -1 gives one line; ensure_ascii false keeps UTF-8 as it is; the replace handler puts
// U+FFFD in place of invalid UTF-8 instead of throwing.
std::string compact_json(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Without a scrubber the text is only bounded, not scrubbed.
std::string quoted_json(const json& value, const platform::SecretScrubber* secrets) {
    const std::string text = compact_json(value);
    return secrets ? secrets->quote(text) : platform::bounded_quote(text);
}

// Only the bundle id value is encoded; the bracketed query keys are literal. The fields filter
// keeps the answer to ids and bundle ids, which is all first_app_id reads.
http::Request find_app_request(std::string_view base, std::string_view bundle_id) {
    return request(http::Method::Get, path_of(base, fmt::format("/v1/apps?filter[bundleId]={}&fields[apps]=bundleId",
                                                                percent_encode(bundle_id))));
}

// sort=-createdDate lists the newest first, so the fallback in editable_version_id picks the
// newest listed version; versions past the first 20 are never seen.
http::Request list_versions_request(std::string_view base, std::string_view app_id) {
    return request(
        http::Method::Get,
        path_of(base, fmt::format("/v1/apps/{}/appStoreVersions?sort=-createdDate&limit=20", percent_encode(app_id))));
}

http::Request create_version_request(std::string_view base, std::string_view app_id, std::string_view version) {
    return json_request(http::Method::Post, path_of(base, "/v1/appStoreVersions"),
                        create_version_body(app_id, version));
}

// The locale field is requested because localization_ids_from keys its map by it; at most 50
// localizations are read.
http::Request list_localizations_request(std::string_view base, std::string_view version_id) {
    return request(http::Method::Get, path_of(base, fmt::format("/v1/appStoreVersions/{}/appStoreVersionLocalizations"
                                                                "?fields[appStoreVersionLocalizations]=locale&limit=50",
                                                                percent_encode(version_id))));
}

// The localization id appears both in the path and in the body's data.id.
http::Request set_name_request(std::string_view base, std::string_view localization_id, std::string_view name) {
    return json_request(
        http::Method::Patch,
        path_of(base, fmt::format("/v1/appStoreVersionLocalizations/{}", percent_encode(localization_id))),
        set_name_body(localization_id, name));
}

// screenshotDisplayType is requested so screenshot_set_id_for can match on it; only the first 40
// sets are listed.
http::Request list_screenshot_sets_request(std::string_view base, std::string_view localization_id) {
    return request(http::Method::Get,
                   path_of(base, fmt::format("/v1/appStoreVersionLocalizations/{}/appScreenshotSets"
                                             "?fields[appScreenshotSets]=screenshotDisplayType&limit=40",
                                             percent_encode(localization_id))));
}

http::Request create_screenshot_set_request(std::string_view base, std::string_view localization_id,
                                            std::string_view display_type) {
    return json_request(http::Method::Post, path_of(base, "/v1/appScreenshotSets"),
                        create_screenshot_set_body(localization_id, display_type));
}

http::Request list_screenshots_request(std::string_view base, std::string_view set_id) {
    return request(http::Method::Get,
                   path_of(base, fmt::format("/v1/appScreenshotSets/{}/appScreenshots?fields[appScreenshots]=fileName"
                                             "&limit=50",
                                             percent_encode(set_id))));
}

// A DELETE carries no body.
http::Request delete_screenshot_request(std::string_view base, std::string_view screenshot_id) {
    return request(http::Method::Delete,
                   path_of(base, fmt::format("/v1/appScreenshots/{}", percent_encode(screenshot_id))));
}

// The size written into the body is the one read_upload_operation later checks each part against,
// so both must come from the same file read.
http::Request reserve_screenshot_request(std::string_view base, std::string_view set_id, std::string_view file_name,
                                         std::uint64_t file_size) {
    return json_request(http::Method::Post, path_of(base, "/v1/appScreenshots"),
                        reserve_screenshot_body(set_id, file_name, file_size));
}

// The commit is a PATCH of the reserved screenshot setting uploaded to true.
http::Request commit_screenshot_request(std::string_view base, std::string_view screenshot_id) {
    return json_request(http::Method::Patch,
                        path_of(base, fmt::format("/v1/appScreenshots/{}", percent_encode(screenshot_id))),
                        commit_screenshot_body(screenshot_id));
}

std::string create_version_body(std::string_view app_id, std::string_view version) {
    json body;
    body["data"]["type"] = "appStoreVersions";
    // The platform is always IOS; no other platform is created here.
    body["data"]["attributes"]["platform"] = "IOS";
    body["data"]["attributes"]["versionString"] = version;
    // An initializer list of key/value pairs becomes a JSON object, here {"id":…,"type":"apps"}.
    body["data"]["relationships"]["app"]["data"] = {{"id", app_id}, {"type", "apps"}};
    return compact_json(body);
}

std::string set_name_body(std::string_view localization_id, std::string_view name) {
    json body;
    body["data"]["type"] = "appStoreVersionLocalizations";
    body["data"]["id"] = localization_id;
    body["data"]["attributes"]["name"] = name;
    return compact_json(body);
}

std::string create_screenshot_set_body(std::string_view localization_id, std::string_view display_type) {
    json body;
    body["data"]["type"] = "appScreenshotSets";
    body["data"]["attributes"]["screenshotDisplayType"] = display_type;
    body["data"]["relationships"]["appStoreVersionLocalization"]["data"] = {{"id", localization_id},
                                                                            {"type", "appStoreVersionLocalizations"}};
    return compact_json(body);
}

std::string reserve_screenshot_body(std::string_view set_id, std::string_view file_name, std::uint64_t file_size) {
    json body;
    body["data"]["type"] = "appScreenshots";
    body["data"]["attributes"]["fileName"] = file_name;
    // Written as a JSON unsigned number, not as text.
    body["data"]["attributes"]["fileSize"] = file_size;
    body["data"]["relationships"]["appScreenshotSet"]["data"] = {{"id", set_id}, {"type", "appScreenshotSets"}};
    return compact_json(body);
}

std::string commit_screenshot_body(std::string_view screenshot_id) {
    json body;
    body["data"]["type"] = "appScreenshots";
    body["data"]["id"] = screenshot_id;
    body["data"]["attributes"]["uploaded"] = true;
    return compact_json(body);
}

// Used on single-resource answers where data is one object.
std::optional<std::string> data_id(const json& body) {
    const json* data = member(body, "data");
    return data ? text_member(*data, "id") : std::nullopt;
}

std::optional<std::string> first_app_id(const json& body) {
    const json* data = list_member(body, "data");
    // A missing or empty list yields nothing, which find_app_id reports as an app not found.
    if (!data || data->empty()) return std::nullopt;
    return text_member(data->front(), "id");
}

std::optional<std::string> editable_version_id(const json& body) {
    const json* data = list_member(body, "data");
    // An empty list yields nothing, so the caller goes on to create a version.
    if (!data || data->empty()) return std::nullopt;
    for (const auto& version : *data) {
        auto state = attribute_text(version, "appStoreState");
        // A version without a text appStoreState is passed over like a non-editable one.
        if (!state || !is_editable(*state)) continue;
        // An editable version whose id is not text does not end the search; the next editable one
        // may still match.
        if (auto id = text_member(version, "id")) return id;
    }
    // Example: [A not editable with id "a", B editable with id "b"] gives "b"; [A not editable
    // with id "a"] alone gives "a", even though A is not editable.
    return text_member(data->front(), "id");
}

std::vector<std::string> collect_error_codes(const json& errors) {
    std::vector<std::string> codes;
    // A non-array errors value gives no codes, so asks_for_second_lookup is false.
    if (!errors.is_array()) return codes;
    for (const auto& error : errors) {
        if (auto code = text_member(error, "code")) codes.push_back(std::move(*code));
    }
    return codes;
}

// A case-sensitive substring test on each code, so "X.INVALID.Y" counts; an empty list gives
// false.
bool asks_for_second_lookup(const std::vector<std::string>& codes) {
    return std::any_of(codes.begin(), codes.end(), [](const std::string& code) {
        return code.find("DUPLICATE") != std::string::npos || code.find("INVALID") != std::string::npos;
    });
}

LocalizationIds localization_ids_from(const json& body) {
    LocalizationIds ids;
    const json* data = list_member(body, "data");
    // No data list gives an empty map, not an error; the caller then finds no localization for any
    // locale.
    if (!data) return ids;
    for (const auto& element : *data) {
        auto id = text_member(element, "id");
        auto locale = attribute_text(element, "locale");
        if (id && locale) ids[*locale] = *id;
    }
    return ids;
}

std::optional<std::string> screenshot_set_id_for(const json& body, std::string_view display_type) {
    const json* data = list_member(body, "data");
    if (!data) return std::nullopt;
    for (const auto& set : *data) {
        // An optional compared with a string is unequal when empty, so a set without a text
        // display type never matches.
        if (attribute_text(set, "screenshotDisplayType") != display_type) continue;
        if (auto id = text_member(set, "id")) return id;
    }
    return std::nullopt;
}

// Ids that are not text are dropped, keeping the order of the rest.
std::vector<std::string> listed_ids(const json& body) {
    std::vector<std::string> ids;
    const json* data = list_member(body, "data");
    if (!data) return ids;
    for (const auto& element : *data) {
        if (auto id = text_member(element, "id")) ids.push_back(std::move(*id));
    }
    return ids;
}

std::expected<UploadOperation, std::string> read_upload_operation(const json& operation, std::uint64_t file_size) {
    UploadOperation out;
    auto url = text_member(operation, "url");
    if (!url) return std::unexpected(std::string("Upload operation missing url"));
    out.url = std::move(*url);
    out.offset = unsigned_member(operation, "offset").value_or(0);
    out.length = unsigned_member(operation, "length").value_or(file_size);
    // Checked before adding, since the sum could wrap: offset 2^64-1 with length 2 would wrap to 1
    // and pass the size test below.
    const bool overflows = out.offset > std::numeric_limits<std::uint64_t>::max() - out.length;
    // Example with file_size 1000: offset 800 and length 300 reach 1100 and are refused; no offset
    // and no length give 0 and 1000, the whole file.
    if (overflows || out.offset + out.length > file_size) {
        return std::unexpected(
            fmt::format("Chunk out of range: offset={} length={} file_size={}", out.offset, out.length, file_size));
    }
    // No requestHeaders list means a part sent with no headers; a header missing its name or value
    // is left out.
    if (const json* headers = list_member(operation, "requestHeaders")) {
        for (const auto& header : *headers) {
            auto name = text_member(header, "name");
            auto value = text_member(header, "value");
            if (name && value) out.headers.push_back({std::move(*name), std::move(*value)});
        }
    }
    return out;
}

// The address is the operation's url alone, not joined to the base, and its headers replace any on
// the bare request.
http::Request upload_part_request(const UploadOperation& operation, http::Bytes part) {
    http::Request r = request(http::Method::Put, operation.url);
    r.headers = operation.headers;
    r.body = std::move(part);
    return r;
}

}  // namespace kv::release
