#pragma once

#include <string>
#include <string_view>

namespace kv::http {

// The standard reason phrase of a status code; empty when the code has none.
std::string_view reason_phrase(int code);

// "422 Unprocessable Entity", or "599 <unknown status code>".
std::string status_text(int code);

inline bool is_success(int code) { return code >= 200 && code <= 299; }

}  // namespace kv::http
