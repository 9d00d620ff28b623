#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "http/response.hpp"

namespace kv::http {

// The value of the charset parameter of a Content-Type, unquoted; nothing when absent.
std::optional<std::string> charset_of(std::string_view content_type);

// The bytes decoded by the named character set (UTF-8 when none is named or the
// name is unknown), undecodable bytes replaced by U+FFFD; the result is UTF-8.
std::string decode_text(std::span<const std::uint8_t> bytes, std::string_view content_type);

// The whole body as text by the answer's Content-Type; empty when the body broke off.
std::string body_text_or_empty(const Response& response);

}  // namespace kv::http
