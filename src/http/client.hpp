#pragma once

#include <expected>

#include "http/error.hpp"
#include "http/options.hpp"
#include "http/request.hpp"
#include "http/response.hpp"

namespace kv::http {

// One exchange on a connection of its own (a fresh handle, nothing reused), with
// TLS verification on, http and https only, redirects followed without
// credentials. Blocks the calling thread. Any status is an answer; the error is
// Transport, Cancelled or TimedOut, and its message never quotes header values.
std::expected<Response, Error> send(const Request& request, const Options& options = {});

}  // namespace kv::http
