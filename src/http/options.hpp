#pragma once

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>

namespace kv::http {

// A request that never answers would leave a status at "Uploading" or
// "Generating" forever. Connecting (name lookup, TCP and TLS) gets 30 s; after
// that a transfer fails only when nothing at all moved either way for 5 minutes,
// so a slow upload or a long generation on the server side still finishes.
inline constexpr std::chrono::milliseconds CONNECT_TIMEOUT{30'000};
inline constexpr std::chrono::milliseconds STALL_TIMEOUT{300'000};

// An answer's body is read into memory, so a larger one ends the exchange (at
// its Content-Length, or once that many bytes came). The services' JSON
// answers are kilobytes; a download that needs more asks for it.
inline constexpr std::size_t MAX_ANSWER_BYTES = std::size_t{4} << 20;

struct Options {
    std::chrono::milliseconds connect_timeout = CONNECT_TIMEOUT;
    std::chrono::milliseconds stall_timeout = STALL_TIMEOUT;
    std::size_t max_body_bytes = MAX_ANSWER_BYTES;
    // The owning task requests a stop when it is dropped; the exchange then ends
    // at once with an error.
    std::stop_token stop;
    // A PEM file of certificates trusted in place of the system's; empty in
    // the program. Tests trust their loopback servers' certificate this way.
    std::string ca_file;
};

}  // namespace kv::http
