#pragma once

#include <expected>

#include "http/error.hpp"
#include "http/options.hpp"
#include "http/request.hpp"
#include "http/response.hpp"

namespace kv::http {

// One exchange on a connection of its own (a fresh handle, nothing reused), with
// TLS verification on, http and https only, redirects followed without
// credentials (nor, to another origin, any header or body: redirected_request).
// Blocks the calling thread. Any status is an answer; the error is Transport,
// Cancelled or TimedOut, and its message never quotes header values. A body
// that broke off, or was larger than Options::max_body_bytes, leaves the
// answer with its body_error.
std::expected<Response, Error> send(const Request& request, const Options& options = {});

}  // namespace kv::http
