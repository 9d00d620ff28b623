/*
 * Turns an exchange's outcome into what callers read: status_error quotes the status and the
 * scrubbed body, require_success turns a status outside 200 to 299 into that error, and json_body
 * parses the body with a nesting limit. Failed exchanges pass through both helpers unchanged.
 */
#include "http/read_answer.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <string_view>

#include "http/body_text.hpp"
#include "http/status_text.hpp"
#include "platform/json_error_text.hpp"

namespace kv::http {
namespace {

Error decode_error(std::string_view why) {
    return Error{ErrorKind::Decode, fmt::format("error decoding response body: {}", why)};
}

}  // namespace

// The status is kept in the error so callers can branch on it without parsing the message.
Error status_error(const Response& response, const platform::SecretScrubber* secrets) {
    return Error{ErrorKind::Status,
                 fmt::format("HTTP {}: {}", status_text(response.status), quoted_body(response, secrets)),
                 response.status};
}

std::expected<Response, Error> require_success(std::expected<Response, Error> answer,
                                               const platform::SecretScrubber* secrets) {
    // Only a completed exchange with a status outside 200 to 299 is turned into an error; a
    // success whose body broke off passes through with its body_error.
    if (answer && !is_success(answer->status)) return std::unexpected(status_error(*answer, secrets));
    return answer;
}

std::expected<nlohmann::json, Error> json_body(const std::expected<Response, Error>& answer) {
    if (!answer) return std::unexpected(answer.error());
    return json_body(*answer);
}

std::expected<nlohmann::json, Error> json_body(const Response& response) {
    // A body that broke off or was too large is never parsed; its own error is returned as is.
    if (response.body_error) return std::unexpected(*response.body_error);
    bool too_deep = false;
    // The flag sticks once set, so every later event is refused as well; the parse result is then
    // dropped for a Decode error.
    const nlohmann::json::parser_callback_t limit_depth = [&too_deep](int depth, nlohmann::json::parse_event_t,
                                                                      nlohmann::json&) {
        if (depth > MAX_JSON_DEPTH) too_deep = true;
        return !too_deep;
    };
    try {
        nlohmann::json value = nlohmann::json::parse(response.body.begin(), response.body.end(), limit_depth);
        // Input nested past MAX_JSON_DEPTH levels gives "error decoding response body: nested
        // deeper than 128 levels".
        if (too_deep) return std::unexpected(decode_error(fmt::format("nested deeper than {} levels", MAX_JSON_DEPTH)));
        return value;
    } catch (const nlohmann::json::exception& e) {
        // A body that is not JSON, an empty one included, lands here as a Decode error.
        return std::unexpected(decode_error(platform::json_error_text(e.what())));
    }
}

}  // namespace kv::http
