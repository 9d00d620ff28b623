#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "http/response.hpp"
#include "platform/secret_scrubber.hpp"

namespace kv::http {

// The value of the charset parameter of a Content-Type, unquoted; nothing when absent.
std::optional<std::string> charset_of(std::string_view content_type);

// The bytes decoded by the named character set (UTF-8 when none is named or the
// name is unknown), undecodable bytes replaced by U+FFFD; the result is UTF-8.
std::string decode_text(std::span<const std::uint8_t> bytes, std::string_view content_type);

// The whole body as text by the answer's Content-Type; empty when the body broke off.
std::string body_text_or_empty(const Response& response);

// The body as a message quotes it: its text, scrubbed of the secrets given and
// bounded (platform::SecretScrubber::quote); empty when it broke off; "(the
// answer is larger than …)" when it was too large to be read.
std::string quoted_body(const Response& response, const platform::SecretScrubber* secrets = nullptr);

}  // namespace kv::http
