#pragma once

#include <expected>
#include <string>

#include "http/options.hpp"
#include "http/request.hpp"
#include "http/response.hpp"

namespace kv::http {

inline constexpr std::string_view CANCELLED_ERROR = "request cancelled";

// One exchange on a connection of its own (a fresh handle, nothing reused), with
// TLS verification on, http and https only, redirects followed without
// credentials. Blocks the calling thread; the error is a display text that never
// quotes header values.
std::expected<Response, std::string> send(const Request& request, const Options& options = {});

}  // namespace kv::http
