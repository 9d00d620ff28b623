#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "http/request.hpp"

namespace kv::http {

inline constexpr int MAX_REDIRECTS = 10;

bool is_redirect_status(int status);

bool is_http_address(std::string_view url);

// "host" or "host:port" of an http(s) address, as written, the host in lower case.
std::string authority_of(std::string_view url);

// Scheme, host and port (the scheme's default when none is written) are the same.
bool same_origin(std::string_view a, std::string_view b);

// The request that follows a redirect to `location` (already absolute). It never
// carries credentials; 301, 302 and 303 turn into a GET without a body, 307 and
// 308 repeat method and body. To another origin it carries none of the
// caller's headers and no body: a 307 or 308 with a body, and any redirect of a
// request with a secret body, is refused with a text naming the host. Addresses
// other than http and https are refused.
std::expected<Request, std::string> redirected_request(const Request& previous, int status, std::string location);

}  // namespace kv::http
