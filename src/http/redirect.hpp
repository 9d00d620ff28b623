#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "http/request.hpp"

namespace kv::http {

inline constexpr int MAX_REDIRECTS = 10;

bool is_redirect_status(int status);

bool is_http_address(std::string_view url);

// The request that follows a redirect to `location` (already absolute). It never
// carries credentials; 301, 302 and 303 turn into a GET without a body, 307 and
// 308 repeat method and body. Addresses other than http and https are refused.
std::expected<Request, std::string> redirected_request(const Request& previous, int status, std::string location);

}  // namespace kv::http
