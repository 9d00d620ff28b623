#pragma once

#include <nlohmann/json_fwd.hpp>

#include <expected>

#include "http/error.hpp"
#include "http/response.hpp"
#include "platform/secret_scrubber.hpp"

namespace kv::http {

// Nesting deeper than this is refused: a quoted answer is written back
// recursively, and a hostile one could run the thread out of stack.
inline constexpr int MAX_JSON_DEPTH = 128;

// An answer refused for its status: "HTTP 403 Forbidden: {body}", the body
// quoted as quoted_body() does.
Error status_error(const Response& response, const platform::SecretScrubber* secrets = nullptr);

// The answer when its status is 200 to 299, else its status_error; a failed
// exchange passes through. One step of an upload reads:
//   auto done = http::require_success(http::send(request, options));
std::expected<Response, Error> require_success(std::expected<Response, Error> answer,
                                               const platform::SecretScrubber* secrets = nullptr);

// The body as JSON, whatever the status. A body that broke off or was too
// large gives its own error; one that is not JSON (or nests too deep) gives a
// Decode error "error decoding response body: {platform::json_error_text}". A
// failed exchange passes through:
//   auto document = http::json_body(http::send(request, options));
std::expected<nlohmann::json, Error> json_body(const Response& response);
std::expected<nlohmann::json, Error> json_body(const std::expected<Response, Error>& answer);

}  // namespace kv::http
